// The window's keys as the key operations give them: opens the window over a
// black frame and writes the code of each of COUNT keys it reads, one
// number a line, on standard output.
//
//   window_keys.exe COUNT
//
// The numbers go through the platform's own write loop, whose streams are
// binary: each line ends in LF alone, as the script compares them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/window/window.h"
#include "io/fd_io.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!platform::window::Open("window_keys")) {
    std::fprintf(stderr, "window_keys: %s\n", platform::window::Failure().c_str());
    return 1;
  }
  for (int i = std::atoi(argv[1]); i > 0; --i) {
    const std::string line = std::to_string(static_cast<unsigned char>(platform::window::ReadKey())) + "\n";
    if (platform::fdio::WriteAll(1, line.data(), line.size()) != 0) return 1;
  }
  platform::window::Close();
  return 0;
}
