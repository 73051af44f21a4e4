// Graphics start and end of a plot, and the key wait between them.
#include <vector>

#include "internal.h"
#include "locations.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace worldplot {

namespace {

// The screen's sizes, which the platform answers with graphics open or not.
void TakeScreenSizes() {
  MaxX = platform::GetMaxX();
  MaxY = platform::GetMaxY();
  uint16_t xAsp = 0;
  uint16_t yAsp = 0;
  platform::GetAspectRatio(xAsp, yAsp);
  AspectRatio = static_cast<Extended>(xAsp) / static_cast<Extended>(yAsp);
}

}  // namespace

void OpenGraphics(int16_t driver, int16_t mode, std::string_view path) {
  const CallGuard guard("OpenGraphics");
  if (guard.Refused()) return;
  const ExtendedScope scope;
  // A counting pass starts no screen: only the sizes the drawing reads.
  if (PlotCounting()) return TakeScreenSizes();
  HoldForPlot();
  GraphDriver = driver;
  GraphMode = mode;
  DriverPath.Assign(path);
  // Detection overwrites both numbers, so the arguments never reach InitGraph.
  platform::DetectGraph(GraphDriver, GraphMode);
  platform::InitGraph(GraphDriver, GraphMode, DriverPath.View());
  // The result of the start is not examined: after a failed start the first
  // call below that needs graphics (GetMaxColor) ends the program.
  TakeScreenSizes();
  MaxColor = platform::GetMaxColor();
  platform::ClearDevice();
  // Graphics are open (a failed start has ended the program above): a
  // command-line target gets what was written before.
  StartPlotStream();
}

void OpenGraphicsDefault(std::string_view path) {
  const CallGuard guard("OpenGraphicsDefault");
  if (guard.Refused()) return;
  OpenGraphics(0, 0, path);
}

void WaitKey() {
  const CallGuard guard("WaitKey");
  if (guard.Refused()) return;
  // Keys typed while the picture was drawn are dropped, both characters of a
  // two-character key included. The wait for the next key then blocks in the
  // platform instead of polling.
  while (platform::KeyPressed()) platform::ReadKey();
  platform::ReadKey();
}

namespace {

void PlotterEnd() {
  if (!PlotterOn) return;
  PlotterSelectPen(0, {loc::ClosePlot, 1});
  PlotWrite(
      "\x1b"
      "E",
      {loc::ClosePlot, 2});
  // The plot is complete before the wait: whatever ends the wait, a key or
  // a signal, finds nothing left in the block buffer.
  FlushPlotChannel({loc::ClosePlot, 3});
  TapEnd();
}

}  // namespace

void ChooseDisplay(std::string_view adapters) {
  const CallGuard guard("ChooseDisplay");
  if (guard.Refused()) return;
  platform::SetDisplayDefault(adapters, "ChooseDisplay");
}

std::span<const DisplayWord> DisplayWords() {
  static const std::vector<DisplayWord> words = [] {
    std::vector<DisplayWord> all;
    for (const platform::DisplayWord& w : platform::DisplayWords()) all.push_back({w.Word, w.Meaning, w.Default});
    return all;
  }();
  return words;
}

void StartPlot() {
  const CallGuard guard("StartPlot");
  if (guard.Refused()) return;
  PlotterBegin();
  OpenGraphicsDefault("");
  SetWorldFromScale(ScaleCm);
  SetScreenPort();
  SetPlotterPort();
  ComputeMaps();
}

void EndPlot() {
  const CallGuard guard("EndPlot");
  if (guard.Refused()) return;
  PlotterEnd();
  platform::CloseGraph();
  // Another thread may make the next plot once this call returns.
  EndHoldForPlot();
}

void ClosePlot() {
  const CallGuard guard("ClosePlot");
  if (guard.Refused()) return;
  PlotterEnd();
  platform::SetColor(8);
  const int16_t right = static_cast<int16_t>(MaxX - 10);
  const int16_t left = static_cast<int16_t>(MaxX - 30);
  const int16_t bottom = static_cast<int16_t>(MaxY - 10);
  const int16_t top = static_cast<int16_t>(MaxY - 30);
  platform::Line(right, bottom, right, top);
  platform::Line(right, top, left, top);
  platform::Line(left, top, left, bottom);
  platform::Line(left, bottom, right, bottom);
  platform::Line(right, bottom, left, top);
  platform::Line(left, bottom, right, top);
  WaitKey();
  platform::CloseGraph();
  // Another thread may make the next plot once this call returns.
  EndHoldForPlot();
}

}  // namespace worldplot
