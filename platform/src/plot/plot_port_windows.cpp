// The plot room's files, devices and standard streams on Windows. Names are
// UTF-8, opened as UTF-16; Windows's device names (COM1, LPT1, PRN, CON,
// NUL) open the device whatever the case, as \\.\NAME.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "io/fd_io.h"
#include "io/text_windows.h"
#include "plot/plot_system.h"
#include "plot/plot_windows.h"

namespace platform::plotsystem {
namespace {

constexpr int OpenFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;

// The connections' descriptors: SocketBase and up, one for each slot.
constexpr int SocketBase = 0x40000000;
constexpr int MaxSockets = 8;
std::uintptr_t sockets[MaxSockets] = {};
bool socketUsed[MaxSockets] = {};

// The descriptors opened through a device's name (\\.\LPT1): a port
// whatever the handle says of itself (wine may map one onto a file).
constexpr int MaxDevices = 8;
int devices[MaxDevices] = {-1, -1, -1, -1, -1, -1, -1, -1};

// The descriptor's notes go when it is closed, whoever closes it; a
// connection's socket is closed by its own call.
bool CloseNoted(int fd) {
  for (int& slot : devices) {
    if (slot == fd) slot = -1;
  }
  if (!IsSocket(fd)) return false;
  CloseConnection(fd);
  return true;
}

void NoteClosing() {
  static const bool set = (fdio::UseSideCloser(CloseNoted), true);
  (void)set;
}

bool OpenedAsDevice(int fd) {
  for (int device : devices) {
    if (fd >= 0 && device == fd) return true;
  }
  return false;
}

// A device opened for writing, shared as a terminal's node is.
int OpenDevice(const std::wstring& device, DWORD access) {
  const HANDLE handle = ::CreateFileW(device.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const int fd = fdio::Descriptor(handle, (access & GENERIC_READ) != 0 ? _O_RDWR | _O_BINARY : _O_WRONLY | _O_BINARY);
  NoteClosing();
  for (int& slot : devices) {
    if (fd >= 0 && slot < 0) {
      slot = fd;
      break;
    }
  }
  return fd;
}

}  // namespace

int HoldSocket(std::uintptr_t socket) {
  NoteClosing();
  for (int i = 0; i < MaxSockets; ++i) {
    if (!socketUsed[i]) {
      socketUsed[i] = true;
      sockets[i] = socket;
      return SocketBase + i;
    }
  }
  return -1;
}

bool IsSocket(int fd) { return fd >= SocketBase && fd < SocketBase + MaxSockets && socketUsed[fd - SocketBase]; }

std::uintptr_t SocketOf(int fd) { return IsSocket(fd) ? sockets[fd - SocketBase] : ~std::uintptr_t{0}; }

void ForgetSocket(int fd) {
  if (IsSocket(fd)) socketUsed[fd - SocketBase] = false;
}

void* HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsSerial(int fd) {
  if (IsSocket(fd)) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return ::GetCommState(HandleOf(fd), &dcb) != 0;
}

void SetWriteWait(int fd, unsigned long milliseconds) {
  const HANDLE handle = HandleOf(fd);
  COMMTIMEOUTS timeouts{};
  if (!::GetCommTimeouts(handle, &timeouts)) return;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = milliseconds;
  (void)::SetCommTimeouts(handle, &timeouts);
}

int StandardOutputHandle() { return 1; }
int StandardErrorHandle() { return 2; }

NodeKind KindOf(int fd) {
  if (IsSocket(fd)) return NodeKind::Other;
  if (OpenedAsDevice(fd)) return NodeKind::CharacterDevice;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return NodeKind::Unknown;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return NodeKind::File;
    case FILE_TYPE_CHAR:
      return NodeKind::CharacterDevice;
    case FILE_TYPE_PIPE:
      return NodeKind::Other;
    default:
      return NodeKind::Unknown;
  }
}

int OpenForWriting(const char* path, bool create) {
  std::wstring device;
  if (fdio::DeviceName(path, device)) {
    const int fd = OpenDevice(device, GENERIC_WRITE);
    // Its writes wait no longer than a look of the stall limit, until
    // ClearNonBlocking.
    if (fd >= 0) SetWriteWait(fd, WriteWaitMs);
    return fd;
  }
  const std::wstring name = fdio::Widen(path);
  return create ? ::_wopen(name.c_str(), OpenFlags | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE)
                : ::_wopen(name.c_str(), OpenFlags);
}

void ClearNonBlocking(int fd) { SetWriteWait(fd, 0); }

// A named pipe of Windows is no node of the file system: there is no FIFO
// to wait for.
bool IsFifo(const char*) { return false; }

int OpenFifoWaiting(const char*) {
  errno = ENXIO;
  return -1;
}

void Close(int fd) {
  if (!CloseNoted(fd)) ::_close(fd);
}

int HoldPlaceIn(const char* directory) {
  // The directory must be there; the null device holds its place until
  // the file is made.
  const DWORD attributes = ::GetFileAttributesW(fdio::Widen(directory).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = fdio::ErrnoOf(::GetLastError());
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return -1;
  }
  return ::_wopen(L"NUL", OpenFlags);
}

int MoveOnto(int made, int fd) {
  const int err = ::_dup2(made, fd) != 0 ? errno : 0;
  ::_close(made);
  return err;
}

int OpenTerminalDevice(const char* path) {
  // The console, which SetUpLine refuses as the program's own terminal, and
  // the serial ports COM1 to COM256.
  if (!fdio::ConsoleDeviceName(path) && !fdio::SerialDeviceName(path)) return -1;
  std::wstring device;
  (void)fdio::DeviceName(path, device);
  if (fdio::ConsoleDeviceName(path)) device = L"CONOUT$";
  const int fd = OpenDevice(device, GENERIC_READ | GENERIC_WRITE);
  if (fd < 0) return -1;
  return fdio::MoveAboveStandardStreams(fd);
}

// Windows's devices belong to no group a user could join.
bool OwningGroup(const char*, std::string&) { return false; }

std::vector<std::string> NamesStartingWith(const char* directory, std::string_view start) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE listing = ::FindFirstFileW((fdio::Widen(directory) + L"\\*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = fdio::Narrow(found.cFileName);
    if (name != "." && name != ".." && name.starts_with(start)) names.push_back(name);
  } while (::FindNextFileW(listing, &found));
  ::FindClose(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform::plotsystem
