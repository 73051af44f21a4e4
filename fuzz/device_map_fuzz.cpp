// ComputeMaps and WorldToDevice with any world, ports and aspect ratio: no
// undefined conversion or overflow, and for a world that fits (positive
// sizes and ports, offsets within 32 bits) every point lands in its port,
// give or take the unit or two that the truncations may add.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "internal.h"
#include "worldplot_testing.h"

using namespace worldplot;

namespace {

// Only values for which the port claim is made: positive, finite, and small
// enough that the 32-bit offsets hold them exactly.
bool Moderate(Extended v) { return std::isfinite(v) && std::fabs(v) < 1e8L; }

bool Fits(const DevicePort& port, bool screen, const DeviceMap& map) {
  // The fitting takes width and height as 16-bit differences and the area's
  // corners as 16-bit sums: only a port whose sides are at most 32767 long is
  // the rectangle it seems.
  const int w = port.X2 - port.X1;
  const int h = screen ? port.Y1 - port.Y2 : port.Y2 - port.Y1;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  // A border point may map up to two units outside the port; at the ends of
  // the 16-bit range that would wrap around.
  for (int corner : {port.X1, port.Y1, port.X2, port.Y2})
    if (corner < -32766 || corner > 32765) return false;
  if (!(WorldWidth > 0 && WorldHeight > 0 && Moderate(WorldWidth) && Moderate(WorldHeight))) return false;
  if (!(Moderate(World.Xmin) && Moderate(World.Ymin))) return false;
  if (screen && !(AspectRatio > 0 && Moderate(AspectRatio) && AspectRatio > 1e-6L)) return false;
  // Offsets and factors within the range where the map's sums are exact to a pixel.
  for (Extended v : {map.FactorX, map.FactorY, map.OffsetX, map.OffsetY, map.FactorX * World.Xmin,
                     map.FactorY * World.Ymin, map.FactorX * World.Xmax, map.FactorY * World.Ymax})
    if (!Moderate(v)) return false;
  return true;
}

bool InPort(DevicePoint p, const DevicePort& port, bool screen) {
  const int left = port.X1, right = port.X2;
  const int low = screen ? port.Y2 : port.Y1, high = screen ? port.Y1 : port.Y2;
  // The truncated offset may put the border one unit outside; where device
  // coordinates are negative, truncation toward zero moves one more.
  const int slack = std::min({left, low}) < 0 ? 2 : 1;
  return p.X >= left - slack && p.X <= right + slack && p.Y >= low - slack && p.Y <= high + slack;
}

[[noreturn]] void Fail(const char* device, WorldPoint point, DevicePoint got) {
  std::fprintf(stderr,
               "%s point (%La, %La) -> (%d, %d)\n  World %La %La %La %La, size %La x %La, aspect %La\n"
               "  ScreenPort %d %d %d %d, ScreenArea %d %d %d %d, ScreenMap %La %La %La %La\n"
               "  PlotterPort %d %d %d %d, PlotterArea %d %d %d %d, PlotterMap %La %La %La %La\n",
               device, point.X, point.Y, got.X, got.Y, World.Xmin, World.Ymin, World.Xmax, World.Ymax, WorldWidth,
               WorldHeight, AspectRatio, ScreenPort.X1, ScreenPort.Y1, ScreenPort.X2, ScreenPort.Y2, ScreenArea.X1,
               ScreenArea.Y1, ScreenArea.X2, ScreenArea.Y2, ScreenMap.OffsetX, ScreenMap.OffsetY, ScreenMap.FactorX,
               ScreenMap.FactorY, PlotterPort.X1, PlotterPort.Y1, PlotterPort.X2, PlotterPort.Y2, PlotterArea.X1,
               PlotterArea.Y1, PlotterArea.X2, PlotterArea.Y2, PlotterMap.OffsetX, PlotterMap.OffsetY,
               PlotterMap.FactorX, PlotterMap.FactorY);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  worldplot::testing::ResetPlotState();
  PlotterOn = in.Flag();
  World.Xmin = in.Value();
  World.Ymin = in.Value();
  WorldWidth = in.Value();
  WorldHeight = in.Value();
  AspectRatio = in.Value();
  if (in.Flag()) {
    SetScreenPort();
  } else {
    ScreenPort = {in.Int16(), in.Int16(), in.Int16(), in.Int16()};
  }
  PlotterPort = {in.Int16(), in.Int16(), in.Int16(), in.Int16()};
  const DevicePoint untouched{in.Int16(), in.Int16()};

  ComputeMaps();
  const bool screenFits = Fits(ScreenPort, true, ScreenMap);
  const bool plotterFits = PlotterOn && Fits(PlotterPort, false, PlotterMap);

  // The World's corners and the fuzzer's own points, NaN and far-away ones included.
  WorldPoint points[8] = {
      {World.Xmin, World.Ymin}, {World.Xmax, World.Ymax}, {World.Xmin, World.Ymax}, {World.Xmax, World.Ymin}};
  for (int i = 4; i < 8; ++i) points[i] = {in.Value(), in.Value()};
  for (const WorldPoint& point : points) {
    DevicePoint screen{};
    DevicePoint plotter = untouched;
    WorldToDevice(point, screen, plotter);
    if (!PlotterOn && (plotter.X != untouched.X || plotter.Y != untouched.Y)) std::abort();
    if (std::isnan(point.X) || std::isnan(point.Y)) continue;  // maps to 0 by contract, not into the port
    if (screenFits && !InPort(screen, ScreenPort, true)) Fail("screen", point, screen);
    if (plotterFits && !InPort(plotter, PlotterPort, false)) Fail("plotter", point, plotter);
  }
  return 0;
}
