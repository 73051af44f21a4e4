#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "io/fd_io.h"

namespace platform::fdio {
namespace {

// Set once, when the platform is loaded and before main: every write of the
// process (console, plot targets, pictures) must fail with an error number
// that reaches its caller's check. This object is linked whenever anything
// writes, since WriteAll lives in the same file.
struct IgnoreWriteSignals {
  IgnoreWriteSignals() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
  }
} ignoreWriteSignals;

int (*closer)(int) = ::close;

}  // namespace

int WriteAll(int fd, const void* bytes, std::size_t count) {
  return WriteAllWith([](int to, const char* next, std::size_t left) { return ::write(to, next, left); }, fd, bytes,
                      count);
}

int MoveAboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

int CloseWritten(int fd) { return closer(fd); }

void UseCloser(int (*replacement)(int fd)) { closer = replacement ? replacement : ::close; }

}  // namespace platform::fdio
