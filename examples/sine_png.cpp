// The sine page into a PNG, with no window and no key wait:
//   sine_png [PICTURE]      (sine.png by default)
// GRAPH_DISPLAY, where it is set, still decides where the picture goes.
#include <cstdio>
#include <string>

#include "sine_page.h"

int main(int argc, char** argv) {
  const std::string picture = argc > 1 ? argv[1] : "sine.png";
  worldplot::ChooseDisplay("png:" + picture);
  worldplot::PlotInit();
  DrawSinePage();
  worldplot::EndPlot();  // the PNG is written as graphics close
  std::printf("drew y = sin x into %s\n", picture.c_str());
  return 0;
}
