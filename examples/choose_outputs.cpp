// A program that picks its outputs in code: a PNG and a record of every
// graphics call for the screen, a plot file for the plotter, and its own
// answer to a plot file that cannot be opened (it goes on without the
// plotter instead of ending):
//   choose_outputs [DIRECTORY [PLOTFILE]]   (the current directory and
//                                          DIRECTORY/grid.plt by default)
// It draws a unit grid, a diagonal clipped to the window, and labels.
#include <worldplot/worldplot.h>

#include <cstdio>
#include <string>

namespace {

void NoPlotter(const worldplot::RunErrorReport& report) {
  std::printf("no plot file: runtime error %d at %04X:%04X\n", report.Number, report.Unit, report.Step);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace worldplot;
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";
  const std::string plotFile = argc > 2 ? argv[2] : dir + "grid.plt";
  ChooseDisplay("png:" + dir + "grid.png,record:" + dir + "grid.txt");
  SetRunErrorHandler(NoPlotter);

  PlotInit();
  PlotterOn = true;
  SelectPlotTarget(plotFile);  // on failure NoPlotter runs and PlotterOn is false
  ScaleCm = Extended(2);
  World.Xmin = Extended(-1);
  World.Ymin = Extended(-1);
  StartPlot();  // PlotterBegin, the screen, the world window and the maps

  DrawFrame();
  for (int i = 0; i <= 12; ++i) {
    WorldClippedLine({Extended(i), Extended(-1)}, {Extended(i), Extended(9)}, 7);
    WorldClippedLine({Extended(-1), Extended(i)}, {Extended(13), Extended(i)}, 7);
  }
  // From far outside to far outside: only the part inside the window is drawn.
  WorldClippedLine({Extended(-10), Extended(-10)}, {Extended(30), Extended(30)}, 12);
  WorldText({Extended(0), Extended(0)}, "(0, 0)", 15);
  WorldText({Extended(5), Extended(5)}, "(5, 5)", 15);
  EndPlot();
  std::printf("drew %sgrid.png and %sgrid.txt", dir.c_str(), dir.c_str());
  if (PlotterOn) std::printf(" and %s", plotFile.c_str());
  std::printf("\n");
  return 0;
}
