// Coordinate axes through the origin and tick marks stepping outward from it.
#include "internal.h"
#include "locations.h"

namespace worldplot {

namespace {

// A segment drawn on the screen and, when the plotter is on, on the plotter,
// each end clamped into the World: a move to the first end, a line to the
// second in PenColor.
void Segment(WorldPoint a, WorldPoint b) {
  WorldMoveTo(a);
  WorldLineTo(b, PenColor);
}

// A pass also ends when its position stops moving toward the bound (a zero,
// negative or NaN step) and after this many ticks, so that no step can keep
// it going for ever.
constexpr long MaxTicksPerPass = 65536;

enum class Axis { X, Y };

// One pass of ticks at t = 0, step, 2*step, ... by repeated addition (or
// subtraction when `down`), while t stays strictly inside `bound`.
void TickPass(Axis axis, bool down, Extended step, Extended half, Extended bound) {
  Extended t = ExtendedZero;
  for (long ticks = 0; ticks < MaxTicksPerPass; ++ticks) {
    if (down ? !(t > bound) : !(t < bound)) return;
    if (axis == Axis::X) {
      Segment({t, -half}, {t, half});
    } else {
      Segment({-half, t}, {half, t});
    }
    const Extended next = down ? t - step : t + step;
    if (down ? !(next < t) : !(next > t)) return;
    t = next;
  }
}

}  // namespace

void DrawAxes() {
  const CallGuard guard("DrawAxes");
  if (guard.Refused()) return;
  if (PlotterOn) PlotWrite("PW0.1", {loc::DrawAxes, 1});
  PenColor = 8;
  Segment({World.Xmin, ExtendedZero}, {World.Xmax, ExtendedZero});
  Segment({ExtendedZero, World.Ymin}, {ExtendedZero, World.Ymax});
  if (PlotterOn) PlotWrite("PW", {loc::DrawAxes, 2});
}

void DrawTicks(Real48 tickSize, Real48 minorStep, Real48 majorStep) {
  const CallGuard guard("DrawTicks");
  if (guard.Refused()) return;
  const ExtendedScope scope;
  if (PlotterOn) PlotWrite("PW0.1", {loc::DrawTicks, 1});
  const Extended eps = ToReal48(FromBits(0x3FF5, 0x83126E978D4FDF3B)).Value;  // 0.001
  const Extended third = ToReal48(Extended(1) / Extended(3)).Value;
  const Extended minorHalf = ToReal48(tickSize.Value * third).Value;
  const Extended major = tickSize.Value;
  PenColor = 7;

  TickPass(Axis::X, false, majorStep.Value, major, World.Xmax - eps);
  TickPass(Axis::X, false, minorStep.Value, minorHalf, World.Xmax - eps);
  TickPass(Axis::X, true, majorStep.Value, major, World.Xmin + eps);
  TickPass(Axis::X, true, minorStep.Value, minorHalf, World.Xmin + eps);
  TickPass(Axis::Y, false, majorStep.Value, major, World.Ymax - eps);
  TickPass(Axis::Y, false, minorStep.Value, minorHalf, World.Ymax - eps);
  TickPass(Axis::Y, true, majorStep.Value, major, World.Ymin + eps);
  // The last pass keeps a margin of a minor half-length, not eps.
  TickPass(Axis::Y, true, minorStep.Value, minorHalf, World.Ymin + minorHalf);

  if (PlotterOn) PlotWrite("PW", {loc::DrawTicks, 2});
  PenColor = 15;
}

}  // namespace worldplot
