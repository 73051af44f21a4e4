// The test hooks, over the platform's internal headers.
#include "platform_testing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "display/display.h"
#include "display/graphics_state.h"
#include "io/fd_io.h"
#include "plot/plot_targets.h"
#include "screen/screen.h"

namespace platform::testing {
namespace {

struct Script {
  std::string keys;
  std::size_t read;
};
Script script;

bool ScriptKeyPressed() { return script.read < script.keys.size(); }
char ScriptReadKey() { return script.read < script.keys.size() ? script.keys[script.read++] : keys::EndOfInput; }

constexpr keyboard::KeySource ScriptSource = {ScriptKeyPressed, ScriptReadKey};

int closeError = 0;

int FailingClose(int fd) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int closed = ::close(fd);
  if (!regular || closed != 0) return closed;
  errno = closeError;
  return -1;
}

}  // namespace

void UseAdapters(std::string_view adapterList) { display::UseList(adapterList); }

void ResetGraphics() {
  graphics::Reset();
  keyboard::UseKeySource(nullptr);
  script = {};
}

void ScriptKeys(std::string_view keys) {
  script = {std::string(keys), 0};
  keyboard::UseKeySource(&ScriptSource);
}

std::size_t ScriptKeysRead() { return script.read; }

std::string WrittenSoFar(std::string_view file) {
  const int fd = display::DescriptorOf(file);
  const std::string path = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string(file);
  std::string bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
    std::fclose(in);
  }
  return bytes;
}

uint8_t PixelAt(int x, int y) {
  if (x < 0 || x >= screen::Width || y < 0 || y >= screen::Height) return 0;
  return screen::Frame[y][x];
}

void SetPortDevices(std::span<const char* const> printer, std::span<const char* const> serial) {
  plottarget::SetPortDevices(printer, serial);
}

void FailClosesOfWrittenFiles(int error) {
  closeError = error;
  fdio::UseCloser(error != 0 ? FailingClose : nullptr);
}

}  // namespace platform::testing
