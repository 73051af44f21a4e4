// Text, error numbers and device names for the Windows side files.
#include "io/text_windows.h"

#include <io.h>
#include <windows.h>
#include <winsock2.h>

#include <cerrno>

#include "io/ascii.h"

namespace platform::fdio {

// Works in two passes: a call without a buffer measures, the next fills a string of that size. The
// length is passed explicitly, so a NUL inside the text is converted like any other character and
// n counts no terminator.
std::wstring Widen(std::string_view text) {
  // The system call rejects a length of 0 as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // A failed measurement gives an empty string, which the caller cannot tell from empty input.
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With CP_UTF8 the last two arguments have to be null, or the call fails.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// System and Winsock codes can share one switch because Winsock's start at 10000.
int ErrnoOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    // plot_port.cpp's MeansNotThere counts ENXIO, like EBUSY and EIO below, as a port that is
    // absent rather than refused.
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_UNIT:
      return ENXIO;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    // Shares ENOSPC with a full disk; WriteErrorNumber separates them again by port kind, giving
    // OutOfPaper for a device and DiskFull for a disk file.
    case ERROR_OUT_OF_PAPER:
      return ENOSPC;
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
      return EBUSY;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    // Microsoft's runtime gives EAGAIN and EWOULDBLOCK different values, so code that tests this
    // result has to look for EAGAIN.
    case WSAEWOULDBLOCK:
      return EAGAIN;
    case WSAEINPROGRESS:
      return EINPROGRESS;
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAECONNRESET:
      return ECONNRESET;
    case WSAECONNABORTED:
      return ECONNABORTED;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAEHOSTUNREACH:
      return EHOSTUNREACH;
    case WSAENETDOWN:
      return ENETDOWN;
    case WSAESHUTDOWN:
    case WSAENOTCONN:
      return EPIPE;
    case WSAEINTR:
      return EINTR;
    default:
      return EIO;
  }
}

// On success the descriptor owns the handle: closing the descriptor closes both, and the caller
// must not call CloseHandle.
int Descriptor(void* handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) {
    // Reads the last error of the open that failed, so no other system call may come between that
    // open and this function.
    errno = ErrnoOf(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  // The runtime has not taken the handle over, so it would leak here. errno stays as
  // _open_osfhandle set it, since CloseHandle reports through GetLastError.
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

namespace {

// "COM1".."COM256", "LPT1".."LPT3": the number after the prefix, or 0.
unsigned NumberAfter(std::string_view name, std::string_view prefix, unsigned highest) {
  // One to three digits may follow the prefix, so n stays at most 999 and cannot overflow.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 3) return 0;
  if (!SameIgnoringCase(name.substr(0, prefix.size()), prefix)) return 0;
  const std::string_view digits = name.substr(prefix.size());
  // Refuses "COM0" and "COM01", which leaves 0 free to mean no match.
  if (digits[0] == '0') return 0;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // "COM256" gives 256; "COM257" gives 0 and is then treated as an ordinary file name.
  return n <= highest ? n : 0;
}

std::string_view WithoutDevicePrefix(std::string_view name) {
  if (name.size() > 4 && (name.substr(0, 4) == "\\\\.\\" || name.substr(0, 4) == "//./")) return name.substr(4);
  return name;
}

enum class Device { None, Serial, Printer, Console, Null };

// Matches the whole name, so "COM1.txt" or a device name behind a directory is None. canonical is
// written only when a device is found.
Device DeviceOf(std::string_view name, std::string& canonical) {
  const std::string_view bare = WithoutDevicePrefix(name);
  if (const unsigned n = NumberAfter(bare, "COM", 256); n != 0) {
    canonical = "COM" + std::to_string(n);
    return Device::Serial;
  }
  if (const unsigned n = NumberAfter(bare, "LPT", 3); n != 0) {
    canonical = "LPT" + std::to_string(n);
    return Device::Printer;
  }
  if (SameIgnoringCase(bare, "PRN")) {
    canonical = "LPT1";
    return Device::Printer;
  }
  if (SameIgnoringCase(bare, "AUX")) {
    canonical = "COM1";
    return Device::Serial;
  }
  // Plain CON means the output side; console input has to be named as CONIN$.
  if (SameIgnoringCase(bare, "CON") || SameIgnoringCase(bare, "CONOUT$")) {
    canonical = "CONOUT$";
    return Device::Console;
  }
  if (SameIgnoringCase(bare, "CONIN$")) {
    canonical = "CONIN$";
    return Device::Console;
  }
  if (SameIgnoringCase(bare, "NUL")) {
    canonical = "NUL";
    return Device::Null;
  }
  return Device::None;
}

}  // namespace

bool DeviceName(std::string_view name, std::wstring& device) {
  std::string canonical;
  if (DeviceOf(name, canonical) == Device::None) return false;
  // The prefix is put back even when the caller left it out, because the system opens ports from
  // COM10 up only with it: "com12" becomes "\\.\COM12". On false, device keeps its old content.
  device = L"\\\\.\\" + Widen(canonical);
  return true;
}

bool SerialDeviceName(std::string_view name) {
  std::string canonical;
  return DeviceOf(name, canonical) == Device::Serial;
}

bool ConsoleDeviceName(std::string_view name) {
  std::string canonical;
  return DeviceOf(name, canonical) == Device::Console;
}

std::wstring SystemPath(std::string_view name) {
  std::wstring device;
  if (DeviceName(name, device)) return device;
  return Widen(name);
}

}  // namespace platform::fdio
