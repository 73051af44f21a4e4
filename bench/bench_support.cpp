#include "bench_support.h"

#include <random>

#include "internal.h"
#include "oval/programs.h"
#include "platform/graphics.h"
#include "test_hooks.h"

namespace benchsupport {

using worldplot::Extended;
using worldplot::WorldPoint;

void OpenOvalbothPlot() {
  worldplot::ResetPlotStateForTest();
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("png:/dev/null");
  worldplot::PlotterOn = false;
  worldplot::ScaleCm = Extended(1);
  worldplot::World.Xmin = Extended(-19);
  worldplot::World.Ymin = Extended(-9);
  worldplot::OpenGraphicsDefault("");
  worldplot::SetWorldFromScale(worldplot::ScaleCm);
  worldplot::SetScreenPort();
  worldplot::SetPlotterPort();
  worldplot::ComputeMaps();
}

void DrawOvalbothPicture() {
  worldplot::ResetPlotStateForTest();
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("png:/dev/null");
  worldplot::PlotInit();
  worldplot::SelectPlotDevice(1);
  worldplot::PlotterOn = false;
  worldplot::ScaleCm = ovalboth::Program.ScaleCm;
  worldplot::World.Xmin = ovalboth::Program.Xmin;
  worldplot::World.Ymin = ovalboth::Program.Ymin;
  oval::SetupPlot(ovalboth::Program);
  oval::DrawOval(ovalboth::Program);
  oval::ShowLegend(ovalboth::Program);
}

void ClosePlotQuietly() {
  platform::testing::ResetGraphics();
  worldplot::ResetPlotStateForTest();
}

std::vector<WorldPoint> RandomWorldPoints(std::size_t count) {
  std::mt19937_64 random(20240601);
  // Uniform over the world window on a grid of 2^32 steps a side.
  constexpr Extended TwoToMinus32 = worldplot::FromBits(0x3FDF, 0x8000000000000000);
  const worldplot::WorldRect& w = worldplot::World;
  const auto between = [&](Extended lo, Extended hi) {
    return lo + (hi - lo) * (Extended(static_cast<int64_t>(random() >> 32)) * TwoToMinus32);
  };
  std::vector<WorldPoint> points(count);
  for (WorldPoint& p : points) {
    const Extended x = between(w.Xmin, w.Xmax);
    p = {x, between(w.Ymin, w.Ymax)};
  }
  return points;
}

std::vector<WorldPoint> OvalPoints() {
  // ovalboth's oval: Alpha 3, Beta 2, C 7, E 1, 200 steps over a full turn;
  // the outer branch, then the inner one.
  const Extended alpha(3), beta(2), c(7), e(1), two(2), four(4);
  const int n = 200;
  const Extended h = alpha * alpha - beta * beta;
  const Extended a = alpha * two * c / h;
  const Extended b = e * -four * beta * beta / h;
  const Extended d2 = (c * c - four * e * e * beta * beta) / h;
  const Extended dt = worldplot::FromBits(0x4001, 0xC90FDAA22168C235) / Extended(n);  // 2 pi / n
  std::vector<WorldPoint> points;
  for (int sign : {1, -1}) {
    Extended r = worldplot::ExtendedZero;
    for (int i = 0; i <= n; ++i) {
      const Extended t = Extended(i) * dt;
      const Extended w = (worldplot::Cos(t) * b + a) / two;
      const Extended disc = w * w - d2;
      if (disc > worldplot::ExtendedZero) r = w + Extended(sign) * worldplot::Sqrt(disc);
      points.push_back({worldplot::Cos(t) * r, worldplot::Sin(t) * r});
    }
  }
  return points;
}

}  // namespace benchsupport
