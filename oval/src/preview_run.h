// The preview of a run: the plot stream captured through the library's plot
// tap and, at the plot's end, read and written as an SVG picture.
#pragma once

#include "oval/oval.h"

namespace oval {

// Opens options.Preview ("-": standard output) and sets the plot tap for it.
// The preview is written when ClosePlot has sent the plot's last bytes, and
// put in place with the run's other files; if the file cannot be opened at
// the start or written at the end, the run ends with "PROGRAM: cannot write
// the preview to FILE: REASON" and exit code 1.
void StartPreview(const RunOptions& options);

}  // namespace oval
