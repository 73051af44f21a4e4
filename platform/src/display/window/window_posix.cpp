// The window's POSIX side: libraries through dlopen, standard error put
// aside with dup2, the clock, the X server's probe over a socket, and the
// key wait's sleep (SleepPoll) on the display connection.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// libdbus takes an address of a kind it does not know as a bus that cannot
// be reached, at once; an empty compose file has no sequences.
LeanStart::LeanStart() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus_ = ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0) == 0;
  if (!std::getenv("XCOMPOSEFILE")) compose_ = ::setenv("XCOMPOSEFILE", "/dev/null", 0) == 0;
  if (!std::getenv("LP_NUM_THREADS")) threads_ = ::setenv("LP_NUM_THREADS", "2", 0) == 0;
}

LeanStart::~LeanStart() {
  if (bus_) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (compose_) ::unsetenv("XCOMPOSEFILE");
  if (threads_) ::unsetenv("LP_NUM_THREADS");
}

void Prefault(void* buffer, std::size_t bytes) {
#if WORLDPLOT_HAVE_MADV_POPULATE_WRITE
  // madvise wants the page's start; the pages around the buffer are the buffer's mapping too.
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(buffer) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(start), bytes + (reinterpret_cast<uintptr_t>(buffer) - start), MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)bytes;
#endif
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

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int n = 0;
  while ((n = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return n != 0;
}

namespace {

// Milliseconds left until `until` (a NowNs time), never below 0.
int MsLeft(long until) {
  const long left = (until - NowNs()) / 1'000'000L;
  return left > 0 ? static_cast<int>(left) : 0;
}

// A socket of `family`, non-blocking, not inherited by the programs the run starts.
int OpenSocket(int family, int type, int protocol) {
  const int fd = ::socket(family, type, protocol);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Connects fd to the address before `until`; false when it is refused or the time runs out.
bool ConnectBy(int fd, const sockaddr* address, socklen_t length, long until) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, MsLeft(until)) <= 0) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The local socket of X server `display`: Linux's abstract name first, then
// the file, as libxcb tries them; -1 when neither takes the connection.
int ConnectLocal(int display, long until) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path + offset, path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = OpenSocket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (ConnectBy(fd, reinterpret_cast<const sockaddr*>(&address), length, until)) return fd;
    ::close(fd);
  }
  return -1;
}

// X server `display` on `host` over TCP; -1 when no address of the host takes the connection.
int ConnectTcp(const std::string& host, int display, long until) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = OpenSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && !ConnectBy(fd, a->ai_addr, a->ai_addrlen, until)) {
      ::close(fd);
      fd = -1;
    }
    if (MsLeft(until) == 0) break;
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

void CloseProbe(int connection) {
  if (connection >= 0) ::close(connection);
}

Answer ProbeXServer(const std::string& host, int display, bool localOnly, int deadlineMs, int& kept) {
  kept = -1;
  const long until = NowNs() + static_cast<long>(deadlineMs) * 1'000'000L;
  int fd = -1;
  if (host.empty() || host == "unix") {
    fd = ConnectLocal(display, until);
    if (fd < 0 && !localOnly) fd = ConnectTcp("localhost", display, until);
  } else {
    fd = ConnectTcp(host, display, until);
  }
  if (fd < 0) return MsLeft(until) == 0 ? Answer::Silent : Answer::Unreachable;
  // The connection setup: this machine's byte order ('l' little, 'B' big),
  // protocol 11.0, no authorisation name or data. Any reply, a refusal too,
  // shows that the server answers.
  const uint16_t one = 1;
  unsigned char low = 0;
  std::memcpy(&low, &one, 1);
  unsigned char setup[12] = {static_cast<unsigned char>(low ? 'l' : 'B'), 0};
  const uint16_t major = 11;
  std::memcpy(setup + 2, &major, sizeof major);
  Answer answer = Answer::Silent;
  if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
    if (WaitReadable(fd, MsLeft(until))) answer = Answer::Answered;
  } else if (errno != EAGAIN) {
    answer = Answer::Unreachable;
  }
  if (answer == Answer::Answered)
    kept = fd;
  else
    ::close(fd);
  return answer;
}

}  // namespace platform::window
