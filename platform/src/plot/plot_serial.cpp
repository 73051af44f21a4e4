// Serial plotters: the port set to raw 8N1 at the chosen speed, the flow
// control of the settings.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/fd_io.h"
#include "platform/error_numbers.h"
#include "plot/plot_targets.h"

namespace platform::plottarget {
namespace {

constexpr std::size_t QueryBlock = 80;  // the largest block sent on one answer
constexpr int AnswerMilliseconds = 1000;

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

void Pause(int milliseconds) {
  timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The plotter's reply to ESC ".B": decimal digits ended by CR. -1 when no
// complete reply comes within AnswerMilliseconds. Bytes before the query
// (a stray XON, an old reply) are thrown away first.
long AskFreeSpace(int fd, int stallMs, int& writeError) {
  (void)::tcflush(fd, TCIFLUSH);
  writeError = WriteWithin(fd, "\x1b.B", 3, stallMs);
  if (writeError != 0) return -1;
  long value = 0;
  bool digits = false;
  int left = AnswerMilliseconds;
  while (left > 0) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 50);
    if (ready <= 0) {
      left -= 50;
      continue;
    }
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (value < 1000000) value = value * 10 + (c - '0');
      digits = true;
    } else if (c == '\r' && digits) {
      return value;
    }
  }
  return -1;
}

int QueryWrite(PlotPort& port, const char* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t block = count < QueryBlock ? count : QueryBlock;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      int writeError = 0;
      const long room = AskFreeSpace(port.Handle, StallMilliseconds(port), writeError);
      if (writeError != 0) {
        if (writeError == ETIMEDOUT) {
          SetStallProblem(port);
          return error::NotReady;
        }
        return WriteErrorNumber(PlotPortKind::Serial, writeError);
      }
      if (room < 0) {
        SetProblem(port,
                   port.Answered ? "The plotter on %s stopped answering the buffer query (ESC .B) for 1 s: check "
                                   "that it is on line."
                                 : "The plotter on %s does not answer the buffer query (ESC .B) within 1 s: "
                                   "use --serial SPEED,xon (XON/XOFF), SPEED,rts (hardware handshake) or "
                                   "SPEED,none instead.",
                   port.Name);
        return error::NotReady;
      }
      port.Answered = true;
      if (static_cast<std::size_t>(room) >= block) break;
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) >= static_cast<time_t>(port.Settings.TimeoutSeconds)) {
        SetStallProblem(port);
        return error::NotReady;
      }
      Pause(20);
    }
    if (const int code = WriteTarget(port, bytes, block); code != 0) return code;
    bytes += block;
    count -= block;
  }
  return 0;
}

}  // namespace

int OpenSerial(std::string_view name, PlotPort& port) {
  port.Answered = false;
  const PlotTarget target = ClassifyPlotName(name);
  char path[PlotPathMax + 1];
  if (target == PlotTarget::Serial) {
    const std::span<const char* const> nodes = SerialNodes();
    std::strncpy(path, nodes.empty() ? "" : nodes[0], sizeof path - 1);
    path[sizeof path - 1] = '\0';
    // The first node that exists is the port; none is a missing port.
    for (const char* node : nodes) {
      if (::access(node, F_OK) == 0) {
        std::strncpy(path, node, sizeof path - 1);
        break;
      }
    }
  } else {
    if (name.size() > PlotPathMax) return error::PathNotFound;
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
  }
  SetName(port, path);

  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    SetOpenProblem(port, path, err);
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == EIO || err == EBUSY) return error::NotReady;
    return OpenErrorNumber(err);
  }
  fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) return OpenErrorNumber(errno);

  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    ::close(fd);
    SetProblem(port, "%s is not a serial port: serial settings need one, such as /dev/ttyS0 or /dev/ttyUSB0.", path);
    return error::NotReady;
  }
  speed_t speed = B9600;
  const PlotPortSettings& settings = port.Settings;
  if (!SpeedCode(settings.Speed, speed)) {
    ::close(fd);
    SetProblem(port, "The serial port %s cannot run at %u bit/s.", path, static_cast<unsigned>(settings.Speed));
    return error::NotReady;
  }
  ::cfmakeraw(&mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  mode.c_cflag |= CS8 | CREAD | CLOCAL;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (settings.Flow == SerialFlow::Xon) mode.c_iflag |= IXON;
  if (settings.Flow == SerialFlow::Rts) mode.c_cflag |= CRTSCTS;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  (void)::cfsetispeed(&mode, speed);
  (void)::cfsetospeed(&mode, speed);
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    const int err = errno;
    ::close(fd);
    SetProblem(port, "The serial port %s does not take the settings %u bit/s, 8N1: %s.", path,
               static_cast<unsigned>(settings.Speed), std::strerror(err));
    return error::NotReady;
  }
  Hold(port, fd, PlotPortKind::Serial, true);
  return 0;
}

int WriteSerial(PlotPort& port, const void* bytes, std::size_t count) {
  if (port.Settings.Flow == SerialFlow::Query) return QueryWrite(port, static_cast<const char*>(bytes), count);
  return WriteTarget(port, bytes, count);
}

}  // namespace platform::plottarget
