#include <errno.h>  // program_invocation_short_name

#include "io/program_name.h"

namespace platform::fdio {

const char* ProgramName() { return program_invocation_short_name; }

}  // namespace platform::fdio
