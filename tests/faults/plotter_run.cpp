// A program's main sequence with the plotter on and the plot channel chosen
// at the prompt (kind 2): the name comes as the first line of standard input,
// and the key wait reads what follows it. ovalboth on the rotated page, or
// the program and orientation given as arguments ("ovalone", "portrait").
// The fault table points the channel at missing directories, full devices,
// gone readers and absent ports; the command-line tests compare their streams
// with this run's.
#include <cstring>

#include "oval/programs.h"

int main(int argc, char** argv) {
  const bool one = argc > 1 && std::strcmp(argv[1], "ovalone") == 0;
  const bool portrait = argc > 2 && std::strcmp(argv[2], "portrait") == 0;
  return oval::RunSequence(one ? ovalone::Program : ovalboth::Program,
                           {.PlotterOn = true, .DeviceKind = 2, .Orientation = static_cast<uint8_t>(portrait ? 1 : 0)});
}
