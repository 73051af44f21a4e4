// A program's main sequence with the plotter on and the plot channel chosen
// at the prompt (kind 2): the name comes as the first line of standard input,
// and the key wait reads what follows it. ovalboth's sequence on the rotated
// page, or the one of the program and orientation given as arguments
// ("ovalone", "portrait"). The fault table points the channel at missing
// directories, full devices, gone readers and absent ports; the command-line
// tests compare their streams with this run's.
#include <cstring>

#include "ovalboth/ovalboth.h"
#include "ovalone/ovalone.h"

int main(int argc, char** argv) {
  using namespace worldplot;
  const oval::Variant& program = argc > 1 && std::strcmp(argv[1], "ovalone") == 0 ? ovalone::Program : ovalboth::Program;
  PlotInit();
  SelectPlotDevice(2);
  PlotterOn = true;
  if (argc > 2 && std::strcmp(argv[2], "portrait") == 0) Orientation = 1;
  ScaleCm = program.ScaleCm;
  World.Xmin = program.Xmin;
  World.Ymin = program.Ymin;
  oval::SetupPlot(program);
  oval::DrawOval(program);
  oval::ShowLegend(program);
  ClosePlot();
  return 0;
}
