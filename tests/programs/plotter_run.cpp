// ovalboth's main sequence with the plotter on and the plot channel chosen at
// the prompt (kind 2): the name comes as the first line of standard input,
// and the key wait reads what follows it. The fault table points the channel
// at missing directories, full devices, gone readers and absent ports.
#include "oval/programs.h"

int main() { return oval::RunSequence(ovalboth::Program, {.PlotterOn = true, .DeviceKind = 2, .Orientation = 0}); }
