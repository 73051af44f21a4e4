// The preview of a run: the plot stream captured through the library's plot
// tap and, at the plot's end, read and written as an SVG picture.
#pragma once

#include "oval/oval.h"

namespace oval {

// Sets the plot tap for options.Preview. The preview's file is written when
// ClosePlot has sent the plot's last bytes; if it cannot be, the run ends with
// "PROGRAM: cannot write the preview to FILE: REASON" and exit code 1.
void StartPreview(const RunOptions& options);

}  // namespace oval
