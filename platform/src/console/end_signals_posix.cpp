#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "posix_features.h"

namespace platform::endsignals {
namespace {

// The signals whose default action ends the process, but SIGPIPE and SIGXFSZ,
// which fd_io ignores so that a write reports them: POSIX's, and Linux's own.
// The real-time signals, where the system has them, are added at run time
// (SIGRTMIN is not a constant).
constexpr int NotedSignals[] = {SIGHUP, SIGINT, SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
#if WORLDPLOT_HAVE_LINUX_SIGNALS
                                SIGIO,  SIGPWR, SIGSTKFLT,
#endif
                                SIGXCPU};
// A fault of the program itself: nothing can be finished safely after it.
constexpr int FaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

bool IsFault(int signal) {
  for (int fault : FaultSignals) {
    if (fault == signal) return true;
  }
  return false;
}

// Room for every signal number: NSIG, but where the real-time signals lie
// above it (FreeBSD's NSIG counts only the signals before them) or where
// it is not declared (strict POSIX).
#if defined(_SIG_MAXSIG)
constexpr int SignalSlots = _SIG_MAXSIG + 1;
#elif defined(NSIG)
constexpr int SignalSlots = NSIG;
#else
constexpr int SignalSlots = 129;  // above any system's signal numbers
#endif

// Every signal the handlers take over, in one set and one list.
struct Taken {
  int list[SignalSlots];
  int count = 0;
  sigset_t noted;  // those that are noted for the wait (no faults, no stops)
};

Taken MakeTaken() {
  Taken t{};
  sigemptyset(&t.noted);
  for (int signal : NotedSignals) {
    t.list[t.count++] = signal;
    sigaddset(&t.noted, signal);
  }
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal < SignalSlots; ++signal) {
    t.list[t.count++] = signal;
    sigaddset(&t.noted, signal);
  }
#endif
  for (int signal : FaultSignals) t.list[t.count++] = signal;
  t.list[t.count++] = SIGTSTP;
  t.list[t.count++] = SIGCONT;
  return t;
}

const Taken& TakenSignals() {
  static const Taken taken = MakeTaken();
  return taken;
}

// ---------------------------------------------------------------------------
// Raw mode
//
// The handlers read these, so they are plain statics: the saved modes are
// complete before rawOn is set, and restoring them is a single
// async-signal-safe tcsetattr.

termios cookedModes;              // the terminal's modes before raw mode
termios rawModes;                 // the modes of raw mode, to set again after a stop
volatile sig_atomic_t rawOn = 0;  // the terminal is (being put) in raw mode
bool exitHookSet = false;
int terminal = -1;            // the key input is a terminal (-1: not looked at yet)
int keyInput = STDIN_FILENO;  // where keys are read: standard input, or the controlling terminal

void RestoreAtExit() { RestoreModes(); }

// Raw mode again after the process went on, over whatever modes the
// terminal has now: those become the ones to restore.
void ReenterRawMode() {
  termios now{};
  if (::tcgetattr(keyInput, &now) != 0) return;
  cookedModes = now;
  rawOn = 1;
  if (::tcsetattr(keyInput, TCSANOW, &rawModes) != 0) rawOn = 0;
}

// ---------------------------------------------------------------------------
// Handlers

volatile sig_atomic_t pendingSignal = 0;  // the first ending signal that came
volatile sig_atomic_t continued = 0;      // the process has gone on after a stop
volatile sig_atomic_t ending = 0;         // the exit has begun
int catches = 0;
bool installed[SignalSlots];
struct sigaction previous[SignalSlots];

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void RaiseByDefault(int signal) {
  SetAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

// Only async-signal-safe calls. A fault goes on as it would have without
// this handler, and so does any signal once one has come or the exit has
// begun; any other signal is noted for the wait that it wakes.
//
// A hang-up is the exception: closing a terminal window sends one from the
// terminal and another from the kernel a moment later (over ssh the remote
// shell sends its own), and all of them are one ending. A hang-up after a
// hang-up is dropped, and one that comes while the exit is under way is
// noted, so that the exit finishes the files and then dies by it.
void OnEndSignal(int signal) {
  const int savedErrno = errno;
  RestoreModes();
  if (signal == SIGHUP && (pendingSignal == SIGHUP || (ending && pendingSignal == 0))) {
    pendingSignal = SIGHUP;
  } else if (IsFault(signal) || pendingSignal != 0 || ending) {
    RaiseByDefault(signal);
  } else {
    pendingSignal = signal;
  }
  errno = savedErrno;
}

void OnContinue(int);

// The terminal as it was, then the stop itself; raw mode again when the
// process goes on.
void OnStop(int signal) {
  const int savedErrno = errno;
  const bool wasRaw = rawOn != 0;
  RestoreModes();
  RaiseByDefault(signal);
  // Going on: the handler is put back, the terminal made raw again.
  struct sigaction ours {};
  ours.sa_handler = OnStop;
  ours.sa_flags = SA_RESTART;
  sigemptyset(&ours.sa_mask);
  ::sigaction(signal, &ours, nullptr);
  if (wasRaw) ReenterRawMode();
  continued = 1;
  errno = savedErrno;
}

volatile sig_atomic_t continues = 0;  // SIGCONTs taken, for Continues

// A stop that was not ours (SIGSTOP) left raw mode on; the shell may have
// reset the terminal meanwhile. After Ctrl-Z this comes as well, once the
// process goes on.
void OnContinue(int) {
  const int savedErrno = errno;
  continues = continues + 1;
  if (rawOn) ::tcsetattr(keyInput, TCSANOW, &rawModes);
  continued = 1;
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
  if (terminal < 0) terminal = ::isatty(keyInput) ? 1 : 0;
  return terminal == 1;
}

int KeyInput() { return keyInput; }

void UseKeyInput(int fd) {
  RestoreModes();
  keyInput = fd;
  terminal = -1;
}

void EnterRawMode() {
  if (rawOn || !StdinIsTerminal()) return;
  termios modes{};
  if (::tcgetattr(keyInput, &modes) != 0) return;
  if (!exitHookSet) {
    std::atexit(RestoreAtExit);
    exitHookSet = true;
  }
  cookedModes = modes;
  termios& raw = rawModes;
  raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set before the change: a signal that comes in between then restores
  // modes that are already right.
  rawOn = 1;
  if (::tcsetattr(keyInput, TCSANOW, &raw) != 0) rawOn = 0;
}

void RestoreModes() {
  if (rawOn) {
    ::tcsetattr(keyInput, TCSANOW, &cookedModes);
    rawOn = 0;
  }
}

void Catch() {
  if (catches++ > 0) return;
  const Taken& taken = TakenSignals();
  for (int i = 0; i < taken.count; ++i) {
    const int signal = taken.list[i];
    struct sigaction current {};
    installed[signal] = false;
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    const bool stop = signal == SIGTSTP || signal == SIGCONT;
    ours.sa_handler = signal == SIGTSTP ? OnStop : signal == SIGCONT ? OnContinue : OnEndSignal;
    ours.sa_flags = stop ? SA_RESTART : 0;
    // An ending signal's handler runs with the others held back: the first
    // one is noted before a second one can end the process by default.
    ours.sa_mask = taken.noted;
    installed[signal] = ::sigaction(signal, &ours, &previous[signal]) == 0;
  }
}

void Release() {
  if (catches == 0 || --catches > 0) return;
  const Taken& taken = TakenSignals();
  for (int i = 0; i < taken.count; ++i) {
    const int signal = taken.list[i];
    if (installed[signal]) ::sigaction(signal, &previous[signal], nullptr);
    installed[signal] = false;
  }
}

int Pending() { return pendingSignal; }

unsigned Continues() { return static_cast<unsigned>(continues); }

void EndIfSignalled() {
  if (pendingSignal != 0) {
    ending = 1;
    std::exit(128 + pendingSignal);
  }
}

void Ending() { ending = 1; }

bool IsEnding() { return ending != 0; }

void EndAtOnce(int code) {
  RestoreModes();
  if (pendingSignal != 0) RaiseByDefault(pendingSignal);
  ::_exit(code);
}

namespace {

volatile sig_atomic_t resized = 0;
bool watching = false;
struct sigaction beforeWatch;

void OnResize(int) { resized = 1; }

}  // namespace

void WatchResize(bool on) {
  if (on == watching) return;
  if (!on) {
    ::sigaction(SIGWINCH, &beforeWatch, nullptr);
    watching = false;
    resized = 0;
    return;
  }
  struct sigaction current {};
  if (::sigaction(SIGWINCH, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL)
    return;
  struct sigaction ours {};
  ours.sa_handler = OnResize;
  ours.sa_flags = SA_RESTART;  // a write or read under way goes on; only a wait's sleep wakes
  sigemptyset(&ours.sa_mask);
  resized = 0;
  continued = 0;
  watching = ::sigaction(SIGWINCH, &ours, &beforeWatch) == 0;
}

bool Resized() { return resized != 0; }

bool Continued() { return watching && continued != 0; }

bool TakeContinued() {
  const bool was = Continued();
  continued = 0;
  return was;
}

bool TakeResize() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

struct SleepMask::Outside {
  sigset_t mask;
};
SleepMask::SleepMask() {
  // outside_ is the object's only member, so it has the object's alignment.
  static_assert(sizeof(Outside) <= sizeof outside_ && alignof(Outside) <= alignof(SleepMask),
                "the signal set fits the room SleepMask keeps for it");
  Outside* outside = ::new (outside_) Outside{};
  sigset_t blocked = TakenSignals().noted;
  sigaddset(&blocked, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &blocked, &outside->mask);
}

SleepMask::~SleepMask() { ::sigprocmask(SIG_SETMASK, &Before().mask, nullptr); }

const SleepMask::Outside& SleepMask::Before() const {
  return *std::launder(reinterpret_cast<const Outside*>(outside_));
}

timespec TimeLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()).count();
  const long long ns = left > 0 ? left : 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

#if WORLDPLOT_HAVE_PPOLL

int SleepPoll(pollfd* fds, std::size_t count, const timespec* limit, const SleepMask* sleeping) {
  return ::ppoll(fds, static_cast<nfds_t>(count), limit, sleeping ? &sleeping->Before().mask : nullptr);
}

#else

// pselect swaps the mask and sleeps in one step, as ppoll does: a signal
// held back before it comes in only while it sleeps. Its sets say what
// poll's events would: readable (POLLIN, also at the end of a pipe or a line
// that hung up, where a read then returns 0), writable (POLLOUT); a
// descriptor that is not open is POLLNVAL.
int SleepPoll(pollfd* fds, std::size_t count, const timespec* limit, const SleepMask* sleeping) {
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (std::size_t i = 0; i < count; ++i) {
    pollfd& p = fds[i];
    p.revents = 0;
    if (p.fd < 0) continue;
    if (p.fd >= FD_SETSIZE) {
      errno = EINVAL;
      return -1;
    }
    if ((p.events & POLLIN) != 0) FD_SET(p.fd, &readable);
    if ((p.events & POLLOUT) != 0) FD_SET(p.fd, &writable);
    if (p.fd > highest) highest = p.fd;
  }
  const int ready =
      ::pselect(highest + 1, &readable, &writable, nullptr, limit, sleeping ? &sleeping->Before().mask : nullptr);
  if (ready < 0 && errno == EBADF) {
    int closed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (fds[i].fd >= 0 && ::fcntl(fds[i].fd, F_GETFD) < 0) {
        fds[i].revents = POLLNVAL;
        ++closed;
      }
    }
    if (closed > 0) return closed;
    errno = EBADF;
  }
  if (ready <= 0) return ready;
  int woken = 0;
  for (std::size_t i = 0; i < count; ++i) {
    pollfd& p = fds[i];
    if (p.fd < 0) continue;
    if (FD_ISSET(p.fd, &readable)) p.revents |= POLLIN;
    if (FD_ISSET(p.fd, &writable)) p.revents |= POLLOUT;
    if (p.revents != 0) ++woken;
  }
  return woken;
}

#endif

}  // namespace platform::endsignals
