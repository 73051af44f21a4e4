// Placeholder until the pen commands land.
#include "internal.h"

namespace worldplot {
void PlotterMoveTo(DevicePoint) {}
void PlotterLineTo(DevicePoint, int16_t) {}
void PlotterRect(DevicePort, int16_t) {}
}  // namespace worldplot
