// Library start and the world window derived from the scale.
#include "internal.h"

namespace worldplot {

namespace {

// Half the height of the drawing area in cm, and its height-to-width ratio
// 791/1086, each the extended value nearest to it.
constexpr Extended HalfHeightCm = FromBits(0x4002, 0x9D9999999999999A);  // 9.85
constexpr Extended HeightToWidth = FromBits(0x3FFE, 0xBA75DD1CC23D4A05);

// The world window's sizes for a scale. One extended operation per step, in
// this order: the last bits of the sizes decide the tie when the world is
// fitted into the plotter port.
void WorldSizes(Extended scale, Extended& width, Extended& height) {
  Extended a = HalfHeightCm / (scale * HeightToWidth);
  Extended b = HalfHeightCm / scale;
  width = a * Extended(2);
  height = b * Extended(2);
}

// The drawing as it lies on A4 in an orientation: the sheet's extents.
void A4Drawing(uint8_t orientation, int16_t& width, int16_t& height) {
  const PaperSheet& a4 = PaperSheets[0];
  width = orientation == 0 ? a4.ExtentLong : a4.ExtentShort;
  height = orientation == 0 ? a4.ExtentShort : a4.ExtentLong;
}

// The chosen sheet's plotter area in an orientation, as PlotterSetup sets it.
void SheetArea(uint8_t orientation, int16_t& maxX, int16_t& maxY) {
  const PaperSheet& paper = ChosenPaper();
  maxX = orientation == 0 ? paper.ExtentLong : paper.ExtentShort;
  maxY = orientation == 0 ? paper.ExtentShort : paper.ExtentLong;
}

// The port SetPlotterPort gives a plotter area of maxX by maxY in an
// orientation: the A4 drawing at the area's top left where it fits, so that
// it keeps its scale and the legend its place above it; else all of it.
DevicePort PlannedPort(uint8_t orientation, int16_t maxX, int16_t maxY) {
  int16_t width = 0;
  int16_t height = 0;
  A4Drawing(orientation, width, height);
  if (orientation > 1 || width > maxX || height > maxY) return {0, 0, maxX, maxY};
  return {0, static_cast<int16_t>(maxY - height), width, maxY};
}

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
  WorldSizes(scale, WorldWidth, WorldHeight);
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
  PlotterPort = PlannedPort(Orientation, PlotterMaxX, PlotterMaxY);
}

bool PlotterKeepsScale() {
  int16_t width = 0;
  int16_t height = 0;
  A4Drawing(Orientation, width, height);
  int16_t maxX = 0;
  int16_t maxY = 0;
  SheetArea(Orientation, maxX, maxY);
  return width <= maxX && height <= maxY;
}

Extended PlotterCmPerUnit(Extended scale) {
  const ExtendedScope scope;
  int16_t maxX = 0;
  int16_t maxY = 0;
  SheetArea(Orientation, maxX, maxY);
  const DevicePort port = PlannedPort(Orientation, maxX, maxY);
  Extended width = ExtendedZero;
  Extended height = ExtendedZero;
  WorldSizes(scale, width, height);
  // The plotter map's factor, as the fitting chooses it: by the height
  // where the port is the wider, else by the width. 400 units make a cm.
  const Extended w = Extended(port.X2 - port.X1);
  const Extended h = Extended(port.Y2 - port.Y1);
  const Extended factor = w / h >= width / height ? h / height : w / width;
  return factor / Extended(400);
}

}  // namespace worldplot
