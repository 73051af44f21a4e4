#include "end_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>

namespace platform::endsignals {
namespace {

constexpr int EndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};

// ---------------------------------------------------------------------------
// Raw mode
//
// The handlers read these, so they are plain statics: the saved modes are
// complete before rawOn is set, and restoring them is a single
// async-signal-safe tcsetattr.

termios cookedModes;               // the terminal's modes before raw mode
volatile sig_atomic_t rawOn = 0;   // the terminal is (being put) in raw mode
bool exitHookSet = false;
int terminal = -1;                 // standard input is a terminal (-1: not looked at yet)

void RestoreAtExit() { RestoreModes(); }

// ---------------------------------------------------------------------------
// Handlers

volatile sig_atomic_t pendingSignal = 0;   // the first ending signal that came
int catches = 0;
bool installed[std::size(EndSignals)];
struct sigaction previous[std::size(EndSignals)];

void RaiseByDefault(int signal) {
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
}

// Only async-signal-safe calls. An abort goes on as it would have without
// this handler; any other signal is noted for the wait that it wakes.
void OnEndSignal(int signal) {
  const int savedErrno = errno;
  RestoreModes();
  if (signal == SIGABRT) {
    RaiseByDefault(signal);
  } else if (pendingSignal == 0) {
    pendingSignal = signal;
  }
  errno = savedErrno;
}

// Registered when the platform is loaded, before main, so it is the last exit
// handler to run: the process dies by the signal after everything else has
// been finished.
void DieByPendingSignal() {
  if (pendingSignal != 0) RaiseByDefault(pendingSignal);
}

struct SignalEnd {
  SignalEnd() { std::atexit(DieByPendingSignal); }
} signalEnd;

}  // namespace

bool StdinIsTerminal() {
  if (terminal < 0) terminal = ::isatty(STDIN_FILENO) ? 1 : 0;
  return terminal == 1;
}

void EnterRawMode() {
  if (rawOn || !StdinIsTerminal()) return;
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  if (!exitHookSet) {
    std::atexit(RestoreAtExit);
    exitHookSet = true;
  }
  cookedModes = modes;
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set before the change: a signal that comes in between then restores
  // modes that are already right.
  rawOn = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) rawOn = 0;
}

void RestoreModes() {
  if (rawOn) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &cookedModes);
    rawOn = 0;
  }
}

void Catch() {
  if (catches++ > 0) return;
  struct sigaction ours{};
  ours.sa_handler = OnEndSignal;
  sigemptyset(&ours.sa_mask);
  for (int signal : EndSignals) sigaddset(&ours.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(EndSignals); ++i) {
    struct sigaction current{};
    installed[i] = false;
    if (::sigaction(EndSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    installed[i] = ::sigaction(EndSignals[i], &ours, &previous[i]) == 0;
  }
}

void Release() {
  if (catches == 0 || --catches > 0) return;
  for (std::size_t i = 0; i < std::size(EndSignals); ++i) {
    if (installed[i]) ::sigaction(EndSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

int Pending() { return pendingSignal; }

void EndIfSignalled() {
  if (pendingSignal != 0) std::exit(128 + pendingSignal);
}

SleepMask::SleepMask() {
  sigset_t ends;
  sigemptyset(&ends);
  for (int signal : EndSignals) {
    if (signal != SIGABRT) sigaddset(&ends, signal);
  }
  ::sigprocmask(SIG_BLOCK, &ends, &outside_);
}

SleepMask::~SleepMask() { ::sigprocmask(SIG_SETMASK, &outside_, nullptr); }

}  // namespace platform::endsignals
