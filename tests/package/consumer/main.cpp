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
  // The texts are kept: a view of a temporary's text would outlive it.
  const auto right = NumberText(World.Xmax);
  const auto top = NumberText(World.Ymax);
  std::printf("%.*s|%.*s\n", static_cast<int>(right.View().size()), right.View().data(),
              static_cast<int>(top.View().size()), top.View().data());
  ClosePlot();
  return 0;
}
