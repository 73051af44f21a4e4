// The window's keys as the key operations give them: opens the window over a
// black frame and writes the code of each of COUNT keys it reads, one
// number a line, on standard output.
//
//   window_keys.exe COUNT
#include <cstdio>
#include <cstdlib>

#include "display/window/window.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!platform::window::Open("window_keys")) {
    std::fprintf(stderr, "window_keys: %s\n", platform::window::Failure().c_str());
    return 1;
  }
  for (int i = std::atoi(argv[1]); i > 0; --i) {
    std::printf("%d\n", static_cast<unsigned char>(platform::window::ReadKey()));
    std::fflush(stdout);
  }
  platform::window::Close();
  return 0;
}
