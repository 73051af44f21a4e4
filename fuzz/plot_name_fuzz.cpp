// The names typed at the plot file prompt: any bytes, as the line input hands
// them over (at most 126 of them), kept to the channel's 79 characters and
// classified. Opening is left out on purpose: any name may be a real file.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "platform/plot_port.h"

namespace {

[[noreturn]] void Fail(const char* why, std::string_view name) {
  std::fprintf(stderr, "plot name \"%.*s\": %s\n", static_cast<int>(name.size()), name.data(), why);
  std::abort();
}

bool IsPort(std::string_view name, std::string_view port) {
  if (name.size() != port.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != port[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size < 126 ? size : 126);
  worldplot::ShortString<255> fileName{};
  fileName.Assign(typed);
  worldplot::ShortString<79> channelName{};
  channelName.Assign(fileName.View());
  const std::string_view name = channelName.View();
  if (name != typed.substr(0, 79)) Fail("not the first 79 characters", name);

  using platform::PlotTarget;
  const PlotTarget target = platform::ClassifyPlotName(name);
  const PlotTarget expected = name.empty()                                  ? PlotTarget::StandardOutput
                              : IsPort(name, "LPT1") || IsPort(name, "PRN") ? PlotTarget::Printer
                              : IsPort(name, "COM1") || IsPort(name, "AUX") ? PlotTarget::Serial
                                                                            : PlotTarget::Path;
  if (target != expected) Fail("classified wrongly", name);
  return 0;
}
