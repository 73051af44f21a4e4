// A client of the installed package: ovalboth's world, its frame drawn on the
// screen, the right and top world limits printed.
#include <worldplot/worldplot.h>

#include <cstdio>

int main() {
  using namespace worldplot;
  PlotInit();
  PlotterOn = false;
  ScaleCm = 1;
  World.Xmin = -19;
  World.Ymin = -9;
  PlotterBegin();
  OpenGraphicsDefault("");
  SetWorldFromScale(ScaleCm);
  SetScreenPort();
  SetPlotterPort();
  ComputeMaps();
  DrawFrame();
  const auto right = NumberText(World.Xmax).View();
  const auto top = NumberText(World.Ymax).View();
  std::printf("%.*s|%.*s\n", static_cast<int>(right.size()), right.data(), static_cast<int>(top.size()), top.data());
  ClosePlot();
  return 0;
}
