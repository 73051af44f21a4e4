// The tracer's hook for the points it draws to; the extended-value dump sets
// it to print every point. Not installed.
#pragma once

#include "worldplot/worldplot.h"

namespace oval {

// When set, TraceOval hands it every point it draws to, before the move or line.
inline void (*PointTraced)(worldplot::Extended X, worldplot::Extended Y) = nullptr;

}  // namespace oval
