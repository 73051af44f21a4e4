// The write loop and the descriptor plumbing on Windows, through the C
// runtime's descriptors. Every stream is binary: a plot stream, a picture or
// a record has its line ends as they were written, on standard output too.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "io/fd_io.h"
#include "io/text_windows.h"

namespace platform::fdio {
namespace {

// Set once, when the platform is loaded and before main: the standard
// streams take bytes as they are, with no CR put before each LF.
struct BinaryStreams {
  BinaryStreams() {
    for (int fd = 0; fd <= 2; ++fd) (void)::_setmode(fd, _O_BINARY);
  }
} binaryStreams;

bool (*sideCloser)(int) = nullptr;

int CloseDescriptor(int fd) {
  if (sideCloser != nullptr && sideCloser(fd)) return 0;
  return ::_close(fd);
}

int (*closer)(int) = CloseDescriptor;

}  // namespace

int WriteAll(int fd, const void* bytes, std::size_t count) {
  // _write takes an unsigned count and returns an int.
  const auto write = [](int to, const char* next, std::size_t left) {
    return ::_write(to, next, left > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned>(left));
  };
  return WriteAllWith(write, fd, bytes, count);
}

int MoveAboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  // Copies take the lowest free numbers: each one at 2 or below is held
  // until a copy lands above them, so that none is taken twice.
  int held[3] = {-1, -1, -1};
  int count = 0;
  int moved = ::_dup(fd);
  while (moved >= 0 && moved <= 2 && count < 3) {
    held[count++] = moved;
    moved = ::_dup(fd);
  }
  const int err = errno;
  for (int i = 0; i < count; ++i) ::_close(held[i]);
  ::_close(fd);
  errno = err;
  return moved;
}

int CloseWritten(int fd) { return closer(fd); }

void UseCloser(int (*replacement)(int fd)) { closer = replacement ? replacement : CloseDescriptor; }

void UseSideCloser(bool (*replacement)(int fd)) { sideCloser = replacement; }

}  // namespace platform::fdio
