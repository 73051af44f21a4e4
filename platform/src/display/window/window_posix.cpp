// The window's POSIX side: libraries through dlopen, standard error put
// aside with dup2, the clock, and the key wait's sleep (SleepPoll) on the
// display connection.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "display/window/window_system.h"
#include "posix_features.h"

namespace platform::window {

void* OpenLibrary(const char* name, Loading loading) {
  switch (loading) {
    case Loading::Now:
      return dlopen(name, RTLD_NOW | RTLD_LOCAL);
    case Loading::Lazy:
      return dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    case Loading::AlreadyThere:
      return dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  }
  return nullptr;
}

void CloseLibrary(void* library) { dlclose(library); }

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

bool LibraryFileOf(const void* symbol, std::string& file) {
#if WORLDPLOT_HAVE_DLADDR
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return false;
  file = info.dli_fname;
  return true;
#else
  (void)symbol;
  (void)file;
  return false;
#endif
}

QuietErrors::QuietErrors() {
  std::fflush(stderr);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  if (null >= 0) ::close(null);
}

QuietErrors::~QuietErrors() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

// A few nanoseconds per call, which is all the rate limit of FrameChanged
// needs; a plain monotonic clock where the system has no coarse one.
long NowNs() {
#if WORLDPLOT_HAVE_CLOCK_MONOTONIC_COARSE
  constexpr clockid_t Coarse = CLOCK_MONOTONIC_COARSE;
#elif WORLDPLOT_HAVE_CLOCK_MONOTONIC_FAST
  constexpr clockid_t Coarse = CLOCK_MONOTONIC_FAST;
#else
  constexpr clockid_t Coarse = CLOCK_MONOTONIC;
#endif
  timespec t{};
  clock_gettime(Coarse, &t);
  return static_cast<long>(t.tv_sec) * 1'000'000'000L + t.tv_nsec;
}

// The ending signals are let in only inside the sleep, so one that comes
// just before it ends it at once.
void WaitForConnection(int connection, int timeoutMs) {
  const endsignals::SleepMask sleeping;
  if (!endsignals::Pending()) {
    pollfd fd{connection, POLLIN, 0};
    timespec slice{timeoutMs / 1000, timeoutMs % 1000 * 1'000'000L};
    endsignals::SleepPoll(&fd, 1, &slice, &sleeping);
  }
}

}  // namespace platform::window
