// ovalboth's main sequence with the plotter on and the plot channel chosen at
// the prompt (kind 2): the name comes as the first line of standard input,
// and the key wait reads what follows it. The fault table points the channel
// at missing directories, full devices, gone readers and absent ports.
#include "ovalboth/ovalboth.h"

int main() {
  using namespace worldplot;
  PlotInit();
  SelectPlotDevice(2);
  PlotterOn = true;
  ScaleCm = ovalboth::Program.ScaleCm;
  World.Xmin = ovalboth::Program.Xmin;
  World.Ymin = ovalboth::Program.Ymin;
  ovalboth::SetupPlot();
  ovalboth::DrawOval();
  ovalboth::ShowLegend();
  ClosePlot();
  return 0;
}
