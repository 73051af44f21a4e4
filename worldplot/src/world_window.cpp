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
  SelectPlotDevice(1);
  PlotterOn = false;
  Orientation = 0;
}

void SetWorldFromScale(Extended scale) {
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

void SetScreenPort() { ScreenPort = {0, 479, 639, 0}; }

void SetPlotterPort() { PlotterPort = {0, 0, PlotterMaxX, PlotterMaxY}; }

}  // namespace worldplot
