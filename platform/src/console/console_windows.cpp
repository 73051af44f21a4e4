// The console's Windows side: standard error, and the key input. From a
// console the keys are read as its input events and handed on as the bytes
// a terminal sends for them (UTF-8, and the escape sequences of the cursor
// and function keys), so that the rest of the room reads them as it reads a
// terminal's; from a pipe or a file they are its bytes.
#include "console/console_windows.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console_system.h"
#include "console/end_signals.h"
#include "io/fd_io.h"
#include "io/text_windows.h"
#include "platform/error_numbers.h"

namespace platform::consolesystem {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD modes = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &modes);
}

bool IsConsoleOutput(int fd) { return IsConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))); }

// The bytes of the console's key events not yet read.
std::string typed;
wchar_t highSurrogate = 0;

// The sequence a terminal sends for a key that has no character.
std::string_view SequenceOf(WORD key) {
  switch (key) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_CLEAR:
      return "\x1b[E";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_INSERT:
      return "\x1b[2~";
    case VK_DELETE:
      return "\x1b[3~";
    case VK_PRIOR:
      return "\x1b[5~";
    case VK_NEXT:
      return "\x1b[6~";
    case VK_F1:
      return "\x1bOP";
    case VK_F2:
      return "\x1bOQ";
    case VK_F3:
      return "\x1bOR";
    case VK_F4:
      return "\x1bOS";
    case VK_F5:
      return "\x1b[15~";
    case VK_F6:
      return "\x1b[17~";
    case VK_F7:
      return "\x1b[18~";
    case VK_F8:
      return "\x1b[19~";
    case VK_F9:
      return "\x1b[20~";
    case VK_F10:
      return "\x1b[21~";
    case VK_F11:
      return "\x1b[23~";
    case VK_F12:
      return "\x1b[24~";
    default:
      return {};
  }
}

void Translate(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return;
  const wchar_t c = key.uChar.UnicodeChar;
  for (WORD i = 0; i < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++i) {
    if (c == 0) {
      typed += SequenceOf(key.wVirtualKeyCode);
    } else if (c >= 0xD800 && c < 0xDC00) {
      highSurrogate = c;
    } else if (c >= 0xDC00 && c < 0xE000) {
      if (highSurrogate != 0) {
        const wchar_t pair[2] = {highSurrogate, c};
        typed += fdio::Narrow(std::wstring_view(pair, 2));
      }
      highSurrogate = 0;
    } else {
      typed += fdio::Narrow(std::wstring_view(&c, 1));
    }
  }
}

// Reads the console's waiting events into typed.
bool ReadEvents(HANDLE console) {
  DWORD waiting = 0;
  if (!::GetNumberOfConsoleInputEvents(console, &waiting)) return false;
  while (waiting > 0) {
    INPUT_RECORD events[32];
    DWORD got = 0;
    if (!::ReadConsoleInputW(console, events, waiting < 32 ? waiting : 32, &got) || got == 0) return false;
    for (DWORD i = 0; i < got; ++i) {
      if (events[i].EventType == KEY_EVENT) Translate(events[i].Event.KeyEvent);
      if (events[i].EventType == WINDOW_BUFFER_SIZE_EVENT) endsignals::NoteResize();
    }
    waiting -= got;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

DWORD Left(Clock::time_point deadline, int timeoutMs) {
  if (timeoutMs < 0) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

KeyWait WaitForConsole(HANDLE console, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  const HANDLE handles[2] = {console, static_cast<HANDLE>(endsignals::EndEvent())};
  for (;;) {
    if (!typed.empty()) return KeyWait::Ready;
    if (endsignals::Pending() != 0 || endsignals::Resized()) return KeyWait::Nothing;
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, Left(deadline, timeoutMs));
    if (woken == WAIT_OBJECT_0) {
      if (!ReadEvents(console)) return KeyWait::Ended;
      continue;
    }
    if (woken == WAIT_OBJECT_0 + 1 || woken == WAIT_TIMEOUT) return KeyWait::Nothing;
    return KeyWait::Ended;
  }
}

// A pipe has no event to wait on: it is looked at every few milliseconds.
KeyWait WaitForPipe(HANDLE pipe, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    DWORD available = 0;
    // A pipe whose writer has gone reads its end.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0) return KeyWait::Ready;
    if (endsignals::Pending() != 0) return KeyWait::Nothing;
    const DWORD left = Left(deadline, timeoutMs);
    if (left == 0) return KeyWait::Nothing;
    endsignals::SleepUnlessEnded(static_cast<int>(left < 10 ? left : 10));
  }
}

}  // namespace

int WriteStandardError(std::string_view bytes) {
  // A console shows UTF-16: the text goes to it as such, whatever its code page.
  const HANDLE error = reinterpret_cast<HANDLE>(::_get_osfhandle(2));
  if (IsConsole(error)) {
    const std::wstring wide = fdio::Widen(bytes);
    DWORD written = 0;
    if (wide.empty() || ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return 0;
    }
  }
  const int failure = fdio::WriteAll(2, bytes.data(), bytes.size());
  if (failure == 0) return 0;
  const bool diskFile = ::GetFileType(error) == FILE_TYPE_DISK;
  if (diskFile && (failure == ENOSPC || failure == EFBIG)) return error::DiskFull;
  return error::WriteFault;
}

bool StandardErrorIsTerminal() { return IsConsoleOutput(2); }

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(2)), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool StandardOutputIsTerminal() { return IsConsoleOutput(1); }

KeyWait WaitForKeyInput(int timeoutMs, const endsignals::SleepMask*) {
  const HANDLE input = static_cast<HANDLE>(endsignals::KeyInput());
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return KeyWait::Ended;
  if (IsConsole(input)) return WaitForConsole(input, timeoutMs);
  switch (::GetFileType(input)) {
    case FILE_TYPE_PIPE:
      return WaitForPipe(input, timeoutMs);
    case FILE_TYPE_UNKNOWN:
      return ::GetLastError() == NO_ERROR ? KeyWait::Ready : KeyWait::Ended;
    default:
      // A file or the null device: a read does not wait.
      return KeyWait::Ready;
  }
}

long ReadKeyInput(unsigned char* bytes, std::size_t room) {
  const HANDLE input = static_cast<HANDLE>(endsignals::KeyInput());
  if (IsConsole(input)) {
    const std::size_t n = typed.size() < room ? typed.size() : room;
    std::memcpy(bytes, typed.data(), n);
    typed.erase(0, n);
    return static_cast<long>(n);
  }
  DWORD got = 0;
  const DWORD want = room > 65536 ? 65536 : static_cast<DWORD>(room);
  if (::ReadFile(input, bytes, want, &got, nullptr) && got > 0) return static_cast<long>(got);
  return -1;
}

int ReadLineByte(bool& ended) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const bool console = IsConsole(input);
  for (;;) {
    unsigned char b = 0;
    DWORD got = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      ended = true;  // no standard input: nothing to read
      return -1;
    }
    if (!::ReadFile(input, &b, 1, &got, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF || err == ERROR_INVALID_HANDLE) {
        ended = true;
        return -1;
      }
      if (err == ERROR_OPERATION_ABORTED) continue;
      return -2;
    }
    if (got == 0) {
      // A console's Ctrl-Z ends only this line; a pipe or file is done.
      if (!console) ended = true;
      return -1;
    }
    // A console ends its lines with CR LF: the line reader sees the LF.
    if (console && b == '\r') continue;
    if (console && b == 0x1A) return -1;
    return b;
  }
}

}  // namespace platform::consolesystem
