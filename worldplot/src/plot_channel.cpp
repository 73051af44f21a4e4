// Placeholder until the plot channel lands.
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "platform/console.h"

namespace worldplot {

void CloseChannelForTest() {}
void SelectPlotDevice(int16_t) {}
void PlotterReset() {}
void PlotterSetup() {}
void PlotterBegin() {}
void PlotWrite(std::string_view, Location) {}
void PlotWriteText(std::string_view text) { PlotWrite(text, {0x0100, 1}); }
[[noreturn]] void RunError(int code, Location) { std::exit(code); }

}  // namespace worldplot

namespace worldplot {
PlotOp& PlotOp::Text(std::string_view) { return *this; }
PlotOp& PlotOp::Byte(char) { return *this; }
PlotOp& PlotOp::Int(int32_t) { return *this; }
}  // namespace worldplot
