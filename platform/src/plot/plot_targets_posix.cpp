// The plot room's writes, output queue and clock on POSIX.
#include "posix_features.h"

#if WORLDPLOT_HAVE_SIOCOUTQ
#include <linux/sockios.h>
#endif
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "plot/plot_posix.h"
#include "plot/plot_system.h"

namespace platform::plotsystem {
namespace {

timespec Span(int milliseconds) {
  return {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
}

}  // namespace

namespace {
bool endWaits = true;  // EndWaitsOnSignals
}  // namespace

void EndWaitsOnSignals(bool on) { endWaits = on; }

int SleepOn(int fd, short events, int timeoutMs, short& revents) {
  // The ending signals are held back until the sleep itself: one that came
  // before it is seen here, one that comes during it wakes it.
  revents = 0;
  const endsignals::SleepMask sleeping;
  if (endWaits && endsignals::Pending() != 0) {
    errno = EINTR;
    return -1;
  }
  pollfd wait{fd, events, 0};
  const timespec limit = Span(timeoutMs < 0 ? 0 : timeoutMs);
  const int ready = endsignals::SleepPoll(&wait, fd < 0 ? 0 : 1, &limit, &sleeping);
  if (ready > 0) revents = wait.revents;
  return ready;
}

int WriteSome(int fd, const void* bytes, std::size_t count, std::size_t& taken) {
  taken = 0;
  const ssize_t n = ::write(fd, bytes, count);
  if (n < 0) return errno;
  taken = static_cast<std::size_t>(n);
  return 0;
}

int WaitWritable(int fd, int timeoutMs, bool& ready) {
  short revents = 0;
  const int woken = SleepOn(fd, POLLOUT, timeoutMs, revents);
  ready = woken > 0;
  return woken < 0 && errno != EINTR ? errno : 0;
}

#if WORLDPLOT_HAVE_SOCKET_TIOCOUTQ

bool QueuedOutput(int fd, int& queued) {
  // TIOCOUTQ: on a terminal the bytes not yet sent, on a socket those not
  // yet acknowledged. A FIFO's are those its reader has not read, which
  // FIONREAD gives on either end, also once the reader has gone.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return ::ioctl(fd, FIONREAD, &queued) == 0;
  return ::ioctl(fd, TIOCOUTQ, &queued) == 0;
}

#else

namespace {

// A socket's bytes not yet acknowledged, where the system tells them: POSIX
// has no word for it.
bool SocketQueue(int fd, int& queued) {
#if WORLDPLOT_HAVE_SO_NWRITE
  socklen_t size = sizeof queued;
  return ::getsockopt(fd, SOL_SOCKET, SO_NWRITE, &queued, &size) == 0;
#elif WORLDPLOT_HAVE_FIONWRITE
  return ::ioctl(fd, FIONWRITE, &queued) == 0;
#elif WORLDPLOT_HAVE_SIOCOUTQ
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0;
#else
  (void)fd;
  (void)queued;
  return false;
#endif
}

}  // namespace

bool QueuedOutput(int fd, int& queued) {
  // TIOCOUTQ: on a terminal the bytes not yet sent; a socket is asked in
  // its own terms, a FIFO for what its reader has not read (FIONREAD, on
  // the systems that tell it on the writing end).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return SocketQueue(fd, queued);
  if (S_ISFIFO(st.st_mode)) return ::ioctl(fd, FIONREAD, &queued) == 0;
  return ::ioctl(fd, TIOCOUTQ, &queued) == 0;
}

#endif

long long NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Pause(int milliseconds) {
  short revents = 0;
  (void)SleepOn(-1, 0, milliseconds, revents);
}

void PauseWhole(int milliseconds) {
  timespec pause = Span(milliseconds);
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace platform::plotsystem
