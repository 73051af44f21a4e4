// The plot room's serial line on POSIX: a terminal device in raw mode, its
// earlier modes kept and put back.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "plot/plot_posix.h"
#include "plot/plot_system.h"
#include "posix_features.h"

namespace platform::plotsystem {
namespace {

bool SpeedCode(uint32_t speed, speed_t& code) {
  struct Row {
    uint32_t bits;
    speed_t code;
  };
  static constexpr Row Rows[] = {{300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
                                 {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const Row& row : Rows) {
    if (row.bits == speed) {
      code = row.code;
      return true;
    }
  }
  return false;
}

// The modes each serial line had before it was set up, put back when it is
// closed and at exit, whichever way the run ends.
struct Saved {
  int fd;
  termios modes;
};
constexpr std::size_t MaxSaved = 4;
Saved saved[MaxSaved] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};
bool restoreAtExitSet = false;

void Restore(Saved& slot) {
  if (slot.fd < 0) return;
  // What is still queued would go out at the old speed: it is dropped.
  int queued = 0;
  if (QueuedOutput(slot.fd, queued) && queued > 0) DropOutput(slot.fd);
  (void)::tcsetattr(slot.fd, TCSANOW, &slot.modes);
  slot.fd = -1;
}

void RestoreAll() {
  for (Saved& slot : saved) Restore(slot);
}

void Save(int fd, const termios& modes) {
  if (!restoreAtExitSet) {
    restoreAtExitSet = true;
    std::atexit(RestoreAll);
  }
  for (Saved& slot : saved) {
    if (slot.fd < 0) {
      slot = {fd, modes};
      return;
    }
  }
}

// The terminal the program runs in: its controlling terminal (also as
// /dev/tty), or the terminal of one of its standard streams.
bool IsOwnTerminal(int fd) {
  if (::tcgetsid(fd) == ::getsid(0)) return true;
  struct stat target {};
  if (::fstat(fd, &target) != 0) return false;
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (::isatty(standard) && ::fstat(standard, &st) == 0 && st.st_rdev == target.st_rdev) return true;
  }
  return false;
}

// Raw mode: bytes as they come, no signals, no translation of either way.
void MakeRaw(termios& mode) {
#if WORLDPLOT_HAVE_CFMAKERAW
  ::cfmakeraw(&mode);
#else
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
#endif
}

}  // namespace

int OpenLine(const char* path) { return ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); }

bool NodeExists(const char* path) { return ::access(path, F_OK) == 0; }

LineSetUp SetUpLine(int fd, uint32_t speed, SerialFlow flow, int& err) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return LineSetUp::NotALine;
  if (IsOwnTerminal(fd)) return LineSetUp::OwnTerminal;
  const termios before = mode;
  speed_t code = B9600;
  if (!SpeedCode(speed, code)) return LineSetUp::NoSuchSpeed;
#if WORLDPLOT_HAVE_CRTSCTS
  constexpr tcflag_t Handshake = CRTSCTS;
#else
  // POSIX names no hardware handshake.
  constexpr tcflag_t Handshake = 0;
  if (flow == SerialFlow::Rts) return LineSetUp::NoHandshake;
#endif
  MakeRaw(mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | Handshake);
  mode.c_cflag |= CS8 | CREAD | CLOCAL;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (flow == SerialFlow::Xon) mode.c_iflag |= IXON;
  if (flow == SerialFlow::Rts) mode.c_cflag |= Handshake;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  (void)::cfsetispeed(&mode, code);
  (void)::cfsetospeed(&mode, code);
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    err = errno;
    return LineSetUp::Refused;
  }
  Save(fd, before);
  return LineSetUp::Done;
}

void RestoreLine(int fd) {
  for (Saved& slot : saved) {
    if (slot.fd == fd) Restore(slot);
  }
}

void DropInput(int fd) { (void)::tcflush(fd, TCIFLUSH); }
void DropOutput(int fd) { (void)::tcflush(fd, TCOFLUSH); }
void ReleaseHeldOutput(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) == 0) {
#if WORLDPLOT_HAVE_CRTSCTS
    mode.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    (void)::tcsetattr(fd, TCSANOW, &mode);
  }
  (void)::tcflow(fd, TCOON);
}

bool HungUp(int fd) {
  // A line that has hung up polls as such even with nothing asked for.
  pollfd line{fd, 0, 0};
  return ::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0;
}

void DrainLine(int fd) { (void)::tcdrain(fd); }

Arrival ReadArrived(int fd, char* buffer, std::size_t size, int timeoutMs, std::size_t& got, int& err) {
  got = 0;
  // What is there already is read first, whatever has come meanwhile: a
  // reply that came while the process was stopped is no missed reply.
  pollfd now{fd, POLLIN, 0};
  short revents = 0;
  int ready = ::poll(&now, 1, 0);
  if (ready > 0) {
    revents = now.revents;
  } else if (ready == 0 && timeoutMs > 0) {
    ready = SleepOn(fd, POLLIN, timeoutMs, revents);
  }
  if (ready < 0 && errno == EINTR) return Arrival::Interrupted;
  if (ready < 0) {
    err = errno;
    return Arrival::Failed;
  }
  if (ready == 0) return Arrival::Nothing;
  if ((revents & POLLIN) == 0) return Arrival::HungUp;
  const ssize_t n = ::read(fd, buffer, size);
  if (n == 0 || (n < 0 && errno == EIO)) return Arrival::HungUp;
  if (n < 0) {
    // Nothing after all, or a signal during the read: the caller looks again.
    if (errno == EAGAIN || errno == EINTR) return Arrival::Bytes;
    err = errno;
    return Arrival::Failed;
  }
  got = static_cast<std::size_t>(n);
  return Arrival::Bytes;
}

}  // namespace platform::plotsystem
