#include "bench_support.h"

#include <cmath>
#include <random>

#include "internal.h"
#include "ovalboth/ovalboth.h"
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
  worldplot::ScaleCm = 1.0L;
  worldplot::World.Xmin = -19.0L;
  worldplot::World.Ymin = -9.0L;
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
  ovalboth::SetupPlot();
  ovalboth::DrawOval();
  ovalboth::ShowLegend();
}

void ClosePlotQuietly() {
  platform::testing::ResetGraphics();
  worldplot::ResetPlotStateForTest();
}

std::vector<WorldPoint> RandomWorldPoints(std::size_t count) {
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> x(static_cast<double>(worldplot::World.Xmin),
                                           static_cast<double>(worldplot::World.Xmax));
  std::uniform_real_distribution<double> y(static_cast<double>(worldplot::World.Ymin),
                                           static_cast<double>(worldplot::World.Ymax));
  std::vector<WorldPoint> points(count);
  for (WorldPoint& p : points) p = {x(random), y(random)};
  return points;
}

std::vector<WorldPoint> OvalPoints() {
  // ovalboth's oval: Alpha 3, Beta 2, C 7, E 1, 200 steps over a full turn;
  // the outer branch, then the inner one.
  const Extended alpha = 3, beta = 2, c = 7, e = 1;
  const int n = 200;
  const Extended h = alpha * alpha - beta * beta;
  const Extended a = alpha * 2 * c / h;
  const Extended b = e * -4 * beta * beta / h;
  const Extended d2 = (c * c - 4 * e * e * beta * beta) / h;
  const Extended dt = 0xC.90FDAA22168C235p-1L / n;
  std::vector<WorldPoint> points;
  for (int sign : {1, -1}) {
    Extended r = 0;
    for (int i = 0; i <= n; ++i) {
      const Extended t = i * dt;
      const Extended w = (std::cos(t) * b + a) / 2;
      const Extended disc = w * w - d2;
      if (disc > 0) r = w + static_cast<Extended>(sign) * std::sqrt(disc);
      points.push_back({std::cos(t) * r, std::sin(t) * r});
    }
  }
  return points;
}

}  // namespace benchsupport
