// The program's name: the C library's, which it keeps from the command the
// process was started with (program_invocation_short_name in glibc and musl,
// getprogname in the BSDs and macOS); else the command's first word as
// glibc hands it to the program's start-up functions.
#include <errno.h>   // program_invocation_short_name
#include <stdlib.h>  // getprogname

#include "io/program_name.h"
#include "posix_features.h"

namespace platform::fdio {

#if WORLDPLOT_HAVE_PROGRAM_INVOCATION_SHORT_NAME

const char* ProgramName() { return program_invocation_short_name; }

#elif WORLDPLOT_HAVE_GETPROGNAME

const char* ProgramName() {
  const char* name = ::getprogname();
  return name ? name : "";
}

#else

namespace {

const char* name = "";

// glibc calls each function of the .init_array section with the program's
// argument count, arguments and environment, before main.
void NoteName(int count, char** arguments, char**) {
  if (count < 1 || arguments == nullptr || arguments[0] == nullptr) return;
  name = arguments[0];
  for (const char* c = arguments[0]; *c != '\0'; ++c) {
    if (*c == '/') name = c + 1;
  }
}

[[gnu::used, gnu::section(".init_array")]] void (*const noteName)(int, char**, char**) = NoteName;

}  // namespace

const char* ProgramName() { return name; }

#endif

}  // namespace platform::fdio
