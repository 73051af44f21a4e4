// The ending events and the console's raw mode on Windows. A console sends
// its control events (Ctrl-C, Ctrl-Break, the window closed, the user
// logging off, the system shutting down) to a handler that runs on a thread
// of its own; it ends a run the way a signal does on POSIX:
//   1. the handler puts the console's modes back at once and notes the event;
//   2. the wait, woken through EndEvent, calls EndIfSignalled;
//   3. that ends the program through std::exit with 128 + the matching
//      signal's number (130 for Ctrl-C), whose handlers finish the picture
//      and the plot file as at a normal end.
// A second event, or one once the exit has begun, ends the process at once,
// but the close of the console, which comes once per window: during the exit
// it lets the exit finish. While the console waits for a close or log-off
// handler to return, the handler keeps it waiting, so that the files are
// finished before the system ends the process.
#include <io.h>
#include <signal.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "console/console_windows.h"
#include "console/end_signals.h"

namespace platform::endsignals {
namespace {

// The signal numbers the exit code is made of, as the C runtime has them.
constexpr int Interrupt = SIGINT;  // Ctrl-C: 130
constexpr int Break = SIGBREAK;    // Ctrl-Break: 149
constexpr int HangUp = 1;          // the console closed, log-off, shutdown: 129, as a hang-up on POSIX

HANDLE StandardInput() { return ::GetStdHandle(STD_INPUT_HANDLE); }

HANDLE keyInput = nullptr;  // null: standard input
int console = -1;           // the key input is a console (-1: not looked at yet)
DWORD cookedModes = 0;      // its modes before raw mode
std::atomic<bool> rawOn{false};
bool exitHookSet = false;

HANDLE Keys() { return keyInput != nullptr ? keyInput : StandardInput(); }

std::atomic<int> pendingSignal{0};
std::atomic<bool> ending{false};
int catches = 0;

HANDLE MakeEndEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return Interrupt;
    case CTRL_BREAK_EVENT:
      return Break;
    default:
      return HangUp;
  }
}

BOOL WINAPI OnControl(DWORD event) {
  RestoreModes();
  const int signal = SignalOf(event);
  const bool closing = signal == HangUp;
  if (closing && (pendingSignal == HangUp || (ending && pendingSignal == 0))) {
    pendingSignal = HangUp;
  } else if (pendingSignal != 0 || ending) {
    ::_exit(128 + (pendingSignal != 0 ? pendingSignal.load() : signal));
  } else {
    pendingSignal = signal;
  }
  ::SetEvent(EndEvent());
  // The system ends the process once this returns from a close: the exit,
  // on the main thread, ends it first.
  if (closing) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void* EndEvent() {
  static const HANDLE event = MakeEndEvent();
  return event;
}

void SleepUnlessEnded(int milliseconds) {
  (void)::WaitForSingleObject(EndEvent(), milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds));
}

bool StdinIsTerminal() {
  if (console < 0) {
    DWORD modes = 0;
    console = ::GetConsoleMode(Keys(), &modes) ? 1 : 0;
  }
  return console == 1;
}

void* KeyInput() { return Keys(); }

void UseKeyInput(void* handle) {
  RestoreModes();
  keyInput = static_cast<HANDLE>(handle);
  console = -1;
}

namespace {

// A fault of the program (an access violation, a trap) ends it as Windows
// ends it, after the console's modes are back; nothing else is finished.
LONG WINAPI OnFault(EXCEPTION_POINTERS*) {
  RestoreModes();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void EnterRawMode() {
  if (rawOn || !StdinIsTerminal()) return;
  DWORD modes = 0;
  if (!::GetConsoleMode(Keys(), &modes)) return;
  if (!exitHookSet) {
    std::atexit(RestoreModes);
    (void)::SetUnhandledExceptionFilter(OnFault);
    exitHookSet = true;
  }
  cookedModes = modes;
  // Keys as they come, no echo; Ctrl-C and Ctrl-Break still reach the
  // handler. Key events, not the terminal's sequences: they are read whole.
  DWORD raw = modes & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  raw |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  rawOn = true;
  if (!::SetConsoleMode(Keys(), raw)) rawOn = false;
}

void RestoreModes() {
  if (rawOn.exchange(false)) (void)::SetConsoleMode(Keys(), cookedModes);
}

void Catch() {
  if (catches++ > 0) return;
  (void)EndEvent();
  (void)::SetConsoleCtrlHandler(OnControl, TRUE);
}

void Release() {
  if (catches == 0 || --catches > 0) return;
  (void)::SetConsoleCtrlHandler(OnControl, FALSE);
}

int Pending() { return pendingSignal; }

void EndIfSignalled() {
  if (pendingSignal != 0) {
    ending = true;
    std::exit(128 + pendingSignal);
  }
}

void Ending() { ending = true; }

bool IsEnding() { return ending; }

void EndAtOnce(int code) {
  RestoreModes();
  ::_exit(pendingSignal != 0 ? 128 + pendingSignal : code);
}

namespace {
std::atomic<bool> resized{false};
bool watching = false;
}  // namespace

// The console's buffer size changes arrive as input events: the key input
// notes them (NoteResize) while they are watched.
void WatchResize(bool on) {
  watching = on;
  resized = false;
}

bool Resized() { return resized; }

bool TakeResize() { return resized.exchange(false); }

// A console process is not stopped and continued.
unsigned Continues() { return 0; }

bool Continued() { return false; }

bool TakeContinued() { return false; }

void NoteResize() {
  if (watching) resized = true;
}

// Windows has no signals to hold back: a wait wakes for an ending event
// through EndEvent, whenever it comes.
struct SleepMask::Outside {};
SleepMask::SleepMask() { ::new (outside_) Outside{}; }
SleepMask::~SleepMask() = default;
const SleepMask::Outside& SleepMask::Before() const {
  return *std::launder(reinterpret_cast<const Outside*>(outside_));
}

}  // namespace platform::endsignals
