// What the benchmarks share: a plot set up the way the programs set it up,
// with the frame kept in memory, and the points they draw.
#pragma once

#include <vector>

#include "worldplot/worldplot.h"

namespace benchsupport {

// Plot state reset, graphics open on a PNG adapter to /dev/null (the frame
// stays in memory; nothing is written until graphics close) and the World,
// ports and maps of ovalboth, plotter off.
void OpenOvalbothPlot();
// ovalboth's main sequence up to its key wait, on a PNG adapter to /dev/null:
// set-up (frame, axes, ticks), the oval and the legend; graphics left open.
void DrawOvalbothPicture();
// Graphics closed without writing the picture; plot state back to zero.
void ClosePlotQuietly();

// `count` points spread uniformly over the World, from a fixed seed: drawn
// one after the other they give segments of about 265 pixels on average.
std::vector<worldplot::WorldPoint> RandomWorldPoints(std::size_t count);

// The points ovalboth's tracer draws its two branches through: each branch a
// move to the first point and 201 short lines.
std::vector<worldplot::WorldPoint> OvalPoints();

}  // namespace benchsupport
