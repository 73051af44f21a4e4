// The same sine page sent to a plot file as HP-GL/2, and shown where
// GRAPH_DISPLAY (or the desktop) says, ending with the end marker and a key:
//   sine_plot [PLOTFILE]    (sine.plt by default; "-" for standard output)
#include <cstdio>
#include <string_view>

#include "sine_page.h"

int main(int argc, char** argv) {
  const std::string_view plotFile = argc > 1 ? argv[1] : "sine.plt";
  worldplot::PlotInit();
  worldplot::SelectPlotTarget(plotFile == "-" ? "" : plotFile);  // "" is standard output
  worldplot::PlotterOn = true;
  DrawSinePage();
  worldplot::ClosePlot();
  std::fprintf(stderr, "sent y = sin x to %.*s\n", static_cast<int>(plotFile.size()), plotFile.data());
  return 0;
}
