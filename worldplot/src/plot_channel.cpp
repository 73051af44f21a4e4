// The plot channel: choosing and opening it, the checked write operation, the
// runtime error report, and the reset and set-up commands that start a plot.
//
// Names on this platform:
//   "Lpt1" (also typed as LPT1 or PRN in any case) is the first printer device
//     node that opens: /dev/lp0, /dev/usb/lp0. "COM1" (also AUX) is the first
//     serial port that opens: /dev/ttyS0, /dev/ttyUSB0. Ports are opened
//     without creating or truncating anything. A machine without the port
//     still gets an open channel that is not ready: its first write ends the
//     program with 152. Opening a port never ends the program.
//   An empty name is standard output, which the channel never closes.
//   Any other name is opened for writing and created or emptied (mode 0666
//   less the umask). A device node opens the device; a device or FIFO that
//   nobody serves (ENXIO, ENODEV, EIO, EBUSY) opens not ready.
//
// Error numbers:
//   open   3 path not found (ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP),
//          4 too many open files (EMFILE, ENFILE),
//          5 access denied (EACCES, EPERM, EISDIR, EROFS, ETXTBSY, and any other),
//          101 no room for the new file (ENOSPC, EDQUOT)
//   write  disk file: 101 for every failure (a full disk, a quota, the file size
//            limit, an I/O error);
//          device: 152 not ready (EAGAIN, ENXIO, ENODEV, and a port that is not
//            there), 159 out of paper (ENOSPC: the printer driver's report for
//            paper out; /dev/full gives it too), 160 write fault (EPIPE, EIO,
//            and anything else);
//          103 file not open, when nothing has opened the channel.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform/console.h"

namespace worldplot {

namespace {

constexpr const char* BuiltInPrinters[] = {"/dev/lp0", "/dev/usb/lp0"};
constexpr const char* BuiltInSerials[] = {"/dev/ttyS0", "/dev/ttyUSB0"};

std::span<const char* const> printerDevices = BuiltInPrinters;
std::span<const char* const> serialDevices = BuiltInSerials;

bool exitFlushRegistered = false;

constexpr int ErrDiskWrite = 101;
constexpr int ErrNotOpen = 103;
constexpr int ErrNotReady = 152;
constexpr int ErrOutOfPaper = 159;
constexpr int ErrWriteFault = 160;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

int OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
      return ErrDiskWrite;
    default:
      return 5;
  }
}

int DeviceErrorCode(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENXIO:
    case ENODEV:
      return ErrNotReady;
    case ENOSPC:
      return ErrOutOfPaper;
    case EBADF:
      return ErrNotOpen;
    default:
      return ErrWriteFault;
  }
}

// A device or FIFO whose other side is missing: the channel opens, not ready.
bool MeansNotThere(int err) { return err == ENXIO || err == ENODEV || err == EIO || err == EBUSY; }

// Hands all bytes to the descriptor, going on after partial writes and
// interrupted calls. Returns 0 or the errno of the failed call; a call that
// takes nothing without an error counts as ENOSPC.
int WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes out the buffered bytes of a disk file. The buffer is empty afterwards
// whether or not that worked, so nothing is reported twice.
int FlushChannel() {
  if (PlotFile.Kind != ChannelKind::DiskFile || PlotFile.Used == 0) return 0;
  const int err = WriteAll(PlotFile.Fd, PlotFile.Buffer, PlotFile.Used);
  PlotFile.Used = 0;
  return err == 0 ? 0 : (err == EBADF ? ErrNotOpen : ErrDiskWrite);
}

int ChannelWrite(std::string_view bytes) {
  switch (PlotFile.Kind) {
    case ChannelKind::Closed:
      return ErrNotOpen;
    case ChannelKind::NotReady:
      return ErrNotReady;
    case ChannelKind::Device: {
      const int err = WriteAll(PlotFile.Fd, bytes.data(), bytes.size());
      return err == 0 ? 0 : DeviceErrorCode(err);
    }
    case ChannelKind::DiskFile:
      while (!bytes.empty()) {
        const std::size_t room = sizeof PlotFile.Buffer - PlotFile.Used;
        const std::size_t take = bytes.size() < room ? bytes.size() : room;
        std::memcpy(PlotFile.Buffer + PlotFile.Used, bytes.data(), take);
        PlotFile.Used = static_cast<uint16_t>(PlotFile.Used + take);
        bytes.remove_prefix(take);
        if (PlotFile.Used == sizeof PlotFile.Buffer) {
          if (const int code = FlushChannel(); code != 0) return code;
        }
      }
      return 0;
  }
  return ErrNotOpen;
}

void Report(int code, Location where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code % 1000,
                static_cast<unsigned>(where.Unit), static_cast<unsigned>(where.Step));
  // The console may be gone as well; the exit code still tells.
  (void)platform::WriteText(text);
  (void)platform::WriteLineEnd();
}

// At program end the last block of a disk file goes out. std::exit may not be
// called again from inside an exit handler, so a failure ends with _exit.
void FlushAtExit() {
  if (const int code = FlushChannel(); code != 0) {
    Report(code, {loc::ExitFlush, 1});
    _exit(code);
  }
}

// Moves a descriptor off 0, 1 and 2, so that a closed standard stream is never
// taken over by the channel.
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// O_NONBLOCK only keeps the open itself from waiting (for a modem line or the
// reader of a FIFO); the writes block as usual.
constexpr int OpenFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

void UseDescriptor(int fd, bool owns) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  PlotFile.Fd = fd;
  PlotFile.OwnsFd = owns;
  PlotFile.Kind = regular ? ChannelKind::DiskFile : ChannelKind::Device;
}

void UseNotReady() {
  PlotFile.Fd = -1;
  PlotFile.OwnsFd = false;
  PlotFile.Kind = ChannelKind::NotReady;
}

// The first node of the list that opens as a character device; not ready when
// none does. Nothing is created or truncated.
void OpenPort(std::span<const char* const> nodes) {
  for (const char* node : nodes) {
    int fd = ::open(node, OpenFlags);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      ::close(fd);
      continue;
    }
    fd = AboveStandardStreams(fd);
    if (fd < 0) continue;
    ClearNonBlocking(fd);
    UseDescriptor(fd, true);
    return;
  }
  UseNotReady();
}

// 0, or the error number of a failed open.
int OpenNamed(std::string_view name) {
  switch (ClassifyPlotName(name)) {
    case PlotTarget::StandardOutput:
      UseDescriptor(STDOUT_FILENO, false);
      return 0;
    case PlotTarget::Printer:
      OpenPort(printerDevices);
      return 0;
    case PlotTarget::Serial:
      OpenPort(serialDevices);
      return 0;
    case PlotTarget::Path:
      break;
  }
  // The name ends at a NUL byte, as every file name does here.
  char path[80];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  int fd = ::open(path, OpenFlags | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (MeansNotThere(err)) {
      UseNotReady();
      return 0;
    }
    return OpenErrorCode(err);
  }
  fd = AboveStandardStreams(fd);
  if (fd < 0) return OpenErrorCode(errno);
  ClearNonBlocking(fd);
  UseDescriptor(fd, true);
  return 0;
}

// Writes out and closes the open channel; 0 or the error number.
int CloseChannel() {
  const int code = FlushChannel();
  const bool disk = PlotFile.Kind == ChannelKind::DiskFile;
  int closeCode = 0;
  if (PlotFile.OwnsFd && PlotFile.Fd >= 0 &&
      (PlotFile.Kind == ChannelKind::DiskFile || PlotFile.Kind == ChannelKind::Device)) {
    // A network file system may report a lost write only here.
    if (::close(PlotFile.Fd) != 0 && errno != EINTR) closeCode = disk ? ErrDiskWrite : DeviceErrorCode(errno);
  }
  PlotFile.Fd = -1;
  PlotFile.OwnsFd = false;
  PlotFile.Kind = ChannelKind::Closed;
  PlotFile.Used = 0;
  return code != 0 ? code : closeCode;
}

void CheckConsole(int code, uint16_t step) {
  if (code != 0) RunError(code, {loc::PlotPrompt, step});
}

void RunPrompt() {
  CheckConsole(platform::ClrScr(), 1);
  CheckConsole(platform::WriteLineEnd(), 2);
  CheckConsole(platform::WriteLineEnd(), 3);
  CheckConsole(platform::WriteText(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:"), 4);
  CheckConsole(platform::WriteLineEnd(), 5);
  CheckConsole(platform::WriteText(" z.B.: A:\\logar1.dat:   "), 6);
  std::size_t length = 0;
  const int code = platform::ReadLine(PlotFileName.Chars, sizeof PlotFileName.Chars, length);
  PlotFileName.Length = static_cast<uint16_t>(length < sizeof PlotFileName.Chars ? length : sizeof PlotFileName.Chars);
  CheckConsole(code, 7);
}

}  // namespace

PlotTarget ClassifyPlotName(std::string_view name) {
  if (name.empty()) return PlotTarget::StandardOutput;
  if (SameLetters(name, "LPT1") || SameLetters(name, "PRN")) return PlotTarget::Printer;
  if (SameLetters(name, "COM1") || SameLetters(name, "AUX")) return PlotTarget::Serial;
  return PlotTarget::Path;
}

PlotOp& PlotOp::Text(std::string_view text) {
  for (char c : text) Byte(c);
  return *this;
}

PlotOp& PlotOp::Byte(char byte) {
  if (Length < sizeof Bytes) Bytes[Length++] = byte;
  return *this;
}

PlotOp& PlotOp::Int(int32_t value) {
  // Through int64_t, so that -2^31 has a magnitude too.
  int64_t magnitude = value;
  if (magnitude < 0) {
    Byte('-');
    magnitude = -magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) Byte(digits[--n]);
  return *this;
}

void FlushPlotChannel(Location where) {
  if (PlotFile.Kind != ChannelKind::DiskFile) return;
  if (const int code = FlushChannel(); code != 0) RunError(code, where);
}

void PlotWrite(std::string_view bytes, Location where) {
  if (const int code = ChannelWrite(bytes); code != 0) RunError(code, where);
}

void PlotWriteText(std::string_view text) { PlotWrite(text, {loc::PlotWriteText, 1}); }

[[noreturn]] void RunError(int code, Location where) {
  (void)FlushChannel();
  Report(code, where);
  std::exit(code);
}

void OpenPlotChannel(std::string_view name) {
  // A reader that has gone must give an error number, not end the process by
  // signal; a file size limit likewise.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  if (!exitFlushRegistered) {
    exitFlushRegistered = true;
    std::atexit(FlushAtExit);
  }
  if (const int code = CloseChannel(); code != 0) RunError(code, {loc::SelectPlotDevice, 1});
  PlotFile.Name.Assign(name);
  if (const int code = OpenNamed(PlotFile.Name.View()); code != 0) RunError(code, {loc::SelectPlotDevice, 2});
}

void SelectPlotDevice(int16_t kind) {
  switch (kind) {
    case 0:
      OpenPlotChannel("COM1");
      break;
    case 1:
      OpenPlotChannel("Lpt1");
      break;
    case 2:
      RunPrompt();
      OpenPlotChannel(PlotFileName.View());
      break;
    default: {
      // The name is copied out first: opening assigns it again.
      const ShortString<79> current = PlotFile.Name;
      OpenPlotChannel(current.View());
      break;
    }
  }
}

void SetPortDevicesForTest(std::span<const char* const> printer, std::span<const char* const> serial) {
  printerDevices = printer.empty() ? std::span<const char* const>(BuiltInPrinters) : printer;
  serialDevices = serial.empty() ? std::span<const char* const>(BuiltInSerials) : serial;
}

void CloseChannelForTest() {
  if (PlotFile.OwnsFd && PlotFile.Fd >= 0 &&
      (PlotFile.Kind == ChannelKind::DiskFile || PlotFile.Kind == ChannelKind::Device)) {
    ::close(PlotFile.Fd);
  }
  PlotFile.Fd = -1;
  PlotFile.OwnsFd = false;
  PlotFile.Kind = ChannelKind::Closed;
  PlotFile.Used = 0;
}

void PlotterReset() {
  PlotWrite("\x1b" "E", {loc::PlotterReset, 1});
  PlotWrite("\x1b%0B", {loc::PlotterReset, 2});
}

void PlotterSetup() {
  if (!PlotterOn) return;
  PaperSize = 4;
  PlotWrite("IN;IP;IW;VS20;SP1", {loc::PlotterSetup, 1});
  if (Orientation == 0) {
    PlotWrite("RO90", {loc::PlotterSetup, 2});
    PlotterMaxX = 10860;
    PlotterMaxY = 7910;
  } else if (Orientation == 1) {
    PlotterMaxX = 7910;
    PlotterMaxY = 10860;
  }
}

void PlotterBegin() {
  if (!PlotterOn) return;
  PlotterReset();
  PlotterSetup();
}

}  // namespace worldplot
