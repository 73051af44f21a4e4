// Library start and the world window derived from the scale.
#include "internal.h"

namespace worldplot {

namespace {
// Half the height of the drawing area in cm, and its height-to-width ratio
// 791/1086, each the extended value nearest to it.
constexpr Extended HalfHeightCm = FromBits(0x4002, 0x9D9999999999999A);  // 9.85
constexpr Extended HeightToWidth = FromBits(0x3FFE, 0xBA75DD1CC23D4A05);
}  // namespace

void PlotInit() {
  const CallGuard guard("PlotInit");
  if (guard.Refused()) return;
  // The plot is this thread's from here to its end (EndPlot, ClosePlot).
  HoldForPlot();
  SelectPlotDevice(1);
  PlotterOn = false;
  Orientation = 0;
}

void SetWorldFromScale(Extended scale) {
  const CallGuard guard("SetWorldFromScale");
  if (guard.Refused()) return;
  const ExtendedScope scope;
  // One extended operation per step, in this order: the last bits of the
  // sizes decide the tie when the world is fitted into the plotter port.
  Extended a = HalfHeightCm / (scale * HeightToWidth);
  Extended b = HalfHeightCm / scale;
  WorldWidth = a * Extended(2);
  WorldHeight = b * Extended(2);
  World.Xmax = WorldWidth + World.Xmin;
  World.Ymax = WorldHeight + World.Ymin;
}

void SetScreenPort() {
  const CallGuard guard("SetScreenPort");
  if (guard.Refused()) return;
  ScreenPort = {0, 479, 639, 0};
}

void SetPlotterPort() {
  const CallGuard guard("SetPlotterPort");
  if (guard.Refused()) return;
  PlotterPort = {0, 0, PlotterMaxX, PlotterMaxY};
}

}  // namespace worldplot
