// Fitting the world window into the screen and plotter ports, and mapping
// world points to device coordinates.
//
// Every expression keeps the order of its operations: the results must match
// the extended-precision reference to the last bit, and the truncations
// (toward zero, never rounding or flooring) decide whole pixels.
#include "internal.h"

namespace worldplot {

namespace {

// 32-bit signed sum and difference with two's-complement wrap, so that
// saturated truncations of degenerate maps stay defined.
int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

enum class Device { Screen, Plotter };

// The fitting shared by both devices. The screen corrects by the pixel aspect
// ratio and counts rows downwards; the plotter has square units and y upwards.
void Fit(Device device, const DevicePort& port, DevicePort& area, DeviceMap& map) {
  const ExtendedScope scope;
  World.Xmax = WorldWidth + World.Xmin;
  World.Ymax = WorldHeight + World.Ymin;

  const bool screen = device == Device::Screen;
  const Extended w = Extended(Low16(Sub32(port.X2, port.X1)));
  const Extended h = Extended(screen ? Low16(Sub32(port.Y1, port.Y2)) : Low16(Sub32(port.Y2, port.Y1)));

  const Extended portSide = screen ? (w / h) * AspectRatio : w / h;
  const Extended worldSide = WorldWidth / WorldHeight;

  Extended factorX;
  Extended factorY;
  if (portSide >= worldSide) {
    // The World fills the port's height; equal sides belong here.
    factorY = h / WorldHeight;
    factorX = screen ? factorY / AspectRatio : factorY;
    const int32_t s = TruncToInt32InScope((w - factorX * WorldWidth) / Extended(2));
    area = {Low16(Add32(port.X1, s)), port.Y1, Low16(Sub32(port.X2, s)), port.Y2};
  } else {
    // The World fills the port's width; the margin goes above and below.
    factorX = w / WorldWidth;
    factorY = screen ? factorX * AspectRatio : factorX;
    const int32_t s = TruncToInt32InScope((h - factorY * WorldHeight) / Extended(2));
    if (screen) {
      area = {port.X1, Low16(Sub32(port.Y1, s)), port.X2, Low16(Add32(port.Y2, s))};
    } else {
      area = {port.X1, Low16(Add32(port.Y1, s)), port.X2, Low16(Sub32(port.Y2, s))};
    }
  }

  const int32_t offsetX = Add32(area.X1, TruncToInt32InScope(-World.Xmin * factorX));
  const int32_t shiftY = TruncToInt32InScope(-World.Ymin * factorY);
  const int32_t offsetY = screen ? Sub32(area.Y1, shiftY) : Add32(area.Y1, shiftY);
  map = {static_cast<Extended>(offsetX), static_cast<Extended>(offsetY), factorX, factorY};
}

}  // namespace

void ComputeScreenMap() {
  const CallGuard guard("ComputeScreenMap");
  if (guard.Refused()) return;
  Fit(Device::Screen, ScreenPort, ScreenArea, ScreenMap);
}

void ComputePlotterMap() {
  const CallGuard guard("ComputePlotterMap");
  if (guard.Refused()) return;
  Fit(Device::Plotter, PlotterPort, PlotterArea, PlotterMap);
}

void ComputeMaps() {
  const CallGuard guard("ComputeMaps");
  if (guard.Refused()) return;
  ComputeScreenMap();
  if (PlotterOn) ComputePlotterMap();
}

void WorldToDevice(WorldPoint point, DevicePoint& screenPoint, DevicePoint& plotterPoint) {
  const CallGuard guard("WorldToDevice");
  if (guard.Refused()) return;
  MapToDevice(point, screenPoint, plotterPoint);
}

void MapToDevice(WorldPoint point, DevicePoint& screenPoint, DevicePoint& plotterPoint) {
  const ExtendedScope scope;
  Extended x = point.X;
  Extended y = point.Y;
  if (World.Xmin > x) x = World.Xmin;
  if (World.Xmax < x) x = World.Xmax;
  if (World.Ymin > y) y = World.Ymin;
  if (World.Ymax < y) y = World.Ymax;

  screenPoint.X = Low16(TruncToInt32InScope((ScreenMap.FactorX * x + ScreenMap.OffsetX) + ExtendedHalf));
  screenPoint.Y = Low16(TruncToInt32InScope((ScreenMap.OffsetY - ScreenMap.FactorY * y) + ExtendedHalf));
  if (PlotterOn) {
    // The plotter takes the truncated value with nothing added.
    plotterPoint.X = Low16(TruncToInt32InScope(PlotterMap.FactorX * x + PlotterMap.OffsetX));
    plotterPoint.Y = Low16(TruncToInt32InScope(PlotterMap.FactorY * y + PlotterMap.OffsetY));
  }
}

}  // namespace worldplot
