// The console's POSIX side: standard error, and the key input read through
// poll and read.
#include "console/console_posix.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "console/console_system.h"
#include "console/end_signals.h"
#include "io/fd_io.h"
#include "platform/error_numbers.h"

namespace platform::consolesystem {

int WriteStandardError(std::string_view bytes) {
  const int failure = fdio::WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
  if (failure == 0) return 0;
  // Only a disk file can be full; on a pipe, a terminal or a device every
  // failure is the device's write fault.
  struct stat st {};
  const bool diskFile = ::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (diskFile && (failure == ENOSPC || failure == EDQUOT || failure == EFBIG)) return error::DiskFull;
  return error::WriteFault;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

int StandardErrorColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

KeyWait WaitForKeyInput(int timeoutMs, const endsignals::SleepMask* sleeping) {
  pollfd p{endsignals::KeyInput(), POLLIN, 0};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready;
  for (;;) {
    const timespec limit = endsignals::TimeLeft(deadline);
    ready = endsignals::SleepPoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, sleeping);
    // A window size change wakes only the wait that sleeps for it, under
    // the sleep mask; a short wait for the rest of a sequence goes on.
    if (ready >= 0 || errno != EINTR || sleeping || endsignals::Pending() != 0) break;
  }
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? KeyWait::Nothing : KeyWait::Ended;
  if (ready == 0) return KeyWait::Nothing;
  if ((p.revents & POLLNVAL) != 0) return KeyWait::Ended;
  return KeyWait::Ready;
}

long ReadKeyInput(unsigned char* bytes, std::size_t room) {
  const ssize_t n = ::read(endsignals::KeyInput(), bytes, room);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return -1;
}

int ReadLineByte(bool& ended) {
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = ::read(STDIN_FILENO, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // A terminal's Ctrl-D ends only this line; a pipe or file is done.
      if (!::isatty(STDIN_FILENO)) ended = true;
      return -1;
    }
    if (errno == EBADF) {  // no standard input: nothing to read
      ended = true;
      return -1;
    }
    return -2;
  }
}

}  // namespace platform::consolesystem
