// The plot room's writes, output queue and clock on Windows.
#include <windows.h>
#include <winsock2.h>

#include <cerrno>

#include "console/console_windows.h"
#include "io/text_windows.h"
#include "plot/plot_system.h"
#include "plot/plot_windows.h"

namespace platform::plotsystem {

int WriteSome(int fd, const void* bytes, std::size_t count, std::size_t& taken) {
  taken = 0;
  const DWORD piece = count > 65536 ? 65536 : static_cast<DWORD>(count);
  if (IsSocket(fd)) {
    const int n =
        ::send(static_cast<SOCKET>(SocketOf(fd)), static_cast<const char*>(bytes), static_cast<int>(piece), 0);
    if (n == SOCKET_ERROR) return fdio::ErrnoOf(static_cast<unsigned long>(::WSAGetLastError()));
    taken = static_cast<std::size_t>(n);
    return 0;
  }
  // A serial port or a device hands back what it sent within its write
  // wait (SetWriteWait): none is as EAGAIN is on POSIX.
  DWORD written = 0;
  if (!::WriteFile(HandleOf(fd), bytes, piece, &written, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_SEM_TIMEOUT || err == WAIT_TIMEOUT) return EAGAIN;
    return fdio::ErrnoOf(err);
  }
  taken = written;
  return written == 0 ? EAGAIN : 0;
}

int WaitWritable(int fd, int timeoutMs, bool& ready) {
  ready = false;
  if (IsSocket(fd)) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(static_cast<SOCKET>(SocketOf(fd)), &writable);
    // In slices, so that an ending event is seen within one.
    const int slice = timeoutMs < 50 ? timeoutMs : 50;
    timeval limit{slice / 1000, (slice % 1000) * 1000};
    const int woken = ::select(0, nullptr, &writable, nullptr, &limit);
    if (woken == SOCKET_ERROR) return fdio::ErrnoOf(static_cast<unsigned long>(::WSAGetLastError()));
    ready = woken > 0;
    return 0;
  }
  // A port's write waits by itself, within its write wait.
  ready = true;
  return 0;
}

bool QueuedOutput(int fd, int& queued) {
  // Windows does not tell a connection's bytes not yet acknowledged.
  if (IsSocket(fd) || !IsSerial(fd)) return false;
  COMSTAT status{};
  DWORD errors = 0;
  if (!::ClearCommError(HandleOf(fd), &errors, &status)) return false;
  queued = static_cast<int>(status.cbOutQue);
  return true;
}

// This side's waits look at the ending event in slices of their own.
void EndWaitsOnSignals(bool) {}

long long NowMilliseconds() { return static_cast<long long>(::GetTickCount64()); }

void Pause(int milliseconds) { endsignals::SleepUnlessEnded(milliseconds); }

void PauseWhole(int milliseconds) { ::Sleep(milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds)); }

}  // namespace platform::plotsystem
