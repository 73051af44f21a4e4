// The plot room's serial line on Windows: a COM port through its DCB, with
// its earlier state and time-outs kept and put back. Reads of the query's
// replies are bounded by the port's read time-outs.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "console/console_windows.h"
#include "console/end_signals.h"
#include "io/text_windows.h"
#include "plot/plot_system.h"
#include "plot/plot_windows.h"

namespace platform::plotsystem {
namespace {

// The speeds the line is set to, as on every other system.
bool KnownSpeed(uint32_t speed) {
  for (uint32_t known : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    if (known == speed) return true;
  }
  return false;
}

// The state each port had before it was set up, put back when it is closed
// and at exit, whichever way the run ends.
struct Saved {
  int fd;
  DCB state;
  COMMTIMEOUTS timeouts;
};
constexpr std::size_t MaxSaved = 4;
Saved saved[MaxSaved] = {{-1, {}, {}}, {-1, {}, {}}, {-1, {}, {}}, {-1, {}, {}}};
bool restoreAtExitSet = false;

void Restore(Saved& slot) {
  if (slot.fd < 0) return;
  const HANDLE handle = HandleOf(slot.fd);
  // What is still queued would go out at the old speed: it is dropped. (Not
  // otherwise: a purge would also cut short a write the port still has under
  // way.)
  int queued = 0;
  if (QueuedOutput(slot.fd, queued) && queued > 0) DropOutput(slot.fd);
  (void)::SetCommState(handle, &slot.state);
  (void)::SetCommTimeouts(handle, &slot.timeouts);
  slot.fd = -1;
}

void RestoreAll() {
  for (Saved& slot : saved) Restore(slot);
}

void Save(int fd, const DCB& state, const COMMTIMEOUTS& timeouts) {
  if (!restoreAtExitSet) {
    restoreAtExitSet = true;
    std::atexit(RestoreAll);
  }
  for (Saved& slot : saved) {
    if (slot.fd < 0) {
      slot = {fd, state, timeouts};
      return;
    }
  }
}

// Bytes that have come are read at once; with none, a read waits at most
// waitMs for the first.
void SetReadWait(HANDLE handle, DWORD waitMs) {
  COMMTIMEOUTS timeouts{};
  if (!::GetCommTimeouts(handle, &timeouts)) return;
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = waitMs == 0 ? 0 : MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = waitMs;
  (void)::SetCommTimeouts(handle, &timeouts);
}

// The errors of a port whose other side is gone: an unplugged USB adapter.
bool MeansGone(DWORD err) {
  return err == ERROR_BAD_COMMAND || err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_ACCESS_DENIED ||
         err == ERROR_NOT_READY || err == ERROR_DEV_NOT_EXIST || err == ERROR_GEN_FAILURE ||
         err == ERROR_INVALID_HANDLE || err == ERROR_OPERATION_ABORTED;
}

}  // namespace

int OpenLine(const char* path) {
  const HANDLE handle = ::CreateFileW(fdio::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return fdio::Descriptor(handle, _O_RDWR | _O_BINARY);
}

bool NodeExists(const char* path) {
  std::wstring device;
  if (fdio::DeviceName(path, device)) {
    wchar_t target[512];
    return ::QueryDosDeviceW(device.substr(4).c_str(), target, 512) != 0;
  }
  return ::GetFileAttributesW(fdio::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

LineSetUp SetUpLine(int fd, uint32_t speed, SerialFlow flow, int& err) {
  const HANDLE handle = HandleOf(fd);
  DWORD modes = 0;
  if (::GetConsoleMode(handle, &modes)) return LineSetUp::OwnTerminal;
  DCB state{};
  state.DCBlength = sizeof state;
  COMMTIMEOUTS timeouts{};
  if (!::GetCommState(handle, &state) || !::GetCommTimeouts(handle, &timeouts)) return LineSetUp::NotALine;
  if (!KnownSpeed(speed)) return LineSetUp::NoSuchSpeed;
  DCB before = state;
  state.BaudRate = speed;
  state.ByteSize = 8;
  state.Parity = NOPARITY;
  state.StopBits = ONESTOPBIT;
  state.fBinary = TRUE;
  state.fParity = FALSE;
  state.fNull = FALSE;
  state.fAbortOnError = FALSE;
  state.fErrorChar = FALSE;
  state.fDsrSensitivity = FALSE;
  state.fOutxDsrFlow = FALSE;
  state.fDtrControl = DTR_CONTROL_ENABLE;
  // xon: the plotter's XOFF stops output; nothing is sent to it. rts: the
  // hardware handshake, CTS holding output and RTS saying when to send.
  state.fOutX = flow == SerialFlow::Xon ? TRUE : FALSE;
  state.fInX = FALSE;
  state.XonChar = 17;
  state.XoffChar = 19;
  state.fOutxCtsFlow = flow == SerialFlow::Rts ? TRUE : FALSE;
  state.fRtsControl = flow == SerialFlow::Rts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  if (!::SetCommState(handle, &state)) {
    err = fdio::ErrnoOf(::GetLastError());
    return LineSetUp::Refused;
  }
  // Reads do not wait; a write hands back what it sent within its wait.
  COMMTIMEOUTS ours{};
  ours.ReadIntervalTimeout = MAXDWORD;
  ours.WriteTotalTimeoutConstant = WriteWaitMs;
  if (!::SetCommTimeouts(handle, &ours)) {
    err = fdio::ErrnoOf(::GetLastError());
    (void)::SetCommState(handle, &before);
    return LineSetUp::Refused;
  }
  Save(fd, before, timeouts);
  return LineSetUp::Done;
}

void RestoreLine(int fd) {
  for (Saved& slot : saved) {
    if (slot.fd == fd) Restore(slot);
  }
}

void DropInput(int fd) { (void)::PurgeComm(HandleOf(fd), PURGE_RXCLEAR); }
void DropOutput(int fd) { (void)::PurgeComm(HandleOf(fd), PURGE_TXABORT | PURGE_TXCLEAR); }
void ReleaseHeldOutput(int fd) {
  const HANDLE handle = HandleOf(fd);
  DCB state{};
  state.DCBlength = sizeof state;
  if (::GetCommState(handle, &state)) {
    state.fOutX = FALSE;
    state.fOutxCtsFlow = FALSE;
    (void)::SetCommState(handle, &state);
  }
  (void)::EscapeCommFunction(handle, SETXON);
}

bool HungUp(int fd) {
  DWORD errors = 0;
  COMSTAT status{};
  return !::ClearCommError(HandleOf(fd), &errors, &status) && MeansGone(::GetLastError());
}

void DrainLine(int fd) { (void)::FlushFileBuffers(HandleOf(fd)); }

Arrival ReadArrived(int fd, char* buffer, std::size_t size, int timeoutMs, std::size_t& got, int& err) {
  got = 0;
  const HANDLE handle = HandleOf(fd);
  // The wait is cut in slices, so that an ending event ends it within one.
  constexpr int Slice = 100;
  const long long deadline = NowMilliseconds() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (endsignals::Pending() != 0) return Arrival::Interrupted;
    const long long left = deadline - NowMilliseconds();
    const DWORD wait = static_cast<DWORD>(left <= 0 ? 0 : left < Slice ? left : Slice);
    SetReadWait(handle, wait == 0 ? 1 : wait);
    DWORD n = 0;
    const DWORD room = size > 4096 ? 4096 : static_cast<DWORD>(size);
    if (!::ReadFile(handle, buffer, room, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (MeansGone(code) || code == ERROR_BROKEN_PIPE) return Arrival::HungUp;
      err = fdio::ErrnoOf(code);
      return Arrival::Failed;
    }
    if (n > 0) {
      got = n;
      return Arrival::Bytes;
    }
    if (HungUp(fd)) return Arrival::HungUp;
    if (left <= 0) return Arrival::Nothing;
  }
}

}  // namespace platform::plotsystem
