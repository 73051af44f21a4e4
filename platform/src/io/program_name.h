// The name the program was started as, for the lines it writes on standard
// error ("ovalboth: ...") and for its window's title. Not installed.
#pragma once

namespace platform::fdio {

// The last part of the command the process was started with; never null.
const char* ProgramName();

}  // namespace platform::fdio
