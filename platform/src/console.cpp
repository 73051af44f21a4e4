// Text console on standard error; keyboard on a test script, the window or
// standard input.
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keyboard.h"
#include "terminal.h"
#include "test_hooks.h"
#include "window.h"

namespace platform {
namespace {

// Numbers of the runtime error table.
constexpr int kDiskFull = 101;     // a disk file stored fewer bytes than given
constexpr int kWriteFault = 160;   // device write fault
constexpr int kReadFault = 161;    // device read fault

constexpr char kEndOfInput = 0x1A;
constexpr std::size_t kLineMax = 126;
// How long the rest of an escape sequence may take to arrive. A terminal
// sends a function key's bytes in one burst, so an ESC with nothing behind
// it after this time was the Esc key itself.
constexpr int kEscapeWaitMs = 30;
// Longest escape sequence taken apart; anything longer is not a key.
constexpr std::size_t kSequenceMax = 16;

// A write to a pipe whose reader has gone has to fail with EPIPE and reach
// the caller's error check instead of ending the process without a word.
// That holds for the plot channel too, so it is set once for the whole
// process when the platform is loaded, before main.
struct IgnoreBrokenPipe {
  IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }
} ignoreBrokenPipe;

// ---------------------------------------------------------------------------
// Console output

int WriteErrorNumber(int error) {
  // Only a disk file can be full; on a pipe, a terminal or a device every
  // failure is the device's write fault.
  struct stat st{};
  const bool diskFile = ::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (diskFile && (error == ENOSPC || error == EDQUOT || error == EFBIG)) return kDiskFull;
  return kWriteFault;
}

int WriteAll(std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteErrorNumber(errno);
    }
    if (n == 0) return WriteErrorNumber(ENOSPC);
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Keyboard state

struct Keyboard {
  // Test key script: while scripted, keys come from script only.
  bool scripted;
  std::string script;
  std::size_t scriptRead;

  // Standard input: whether it is a terminal (-1: not looked at yet), bytes
  // read from it that are not taken yet, and whether it has ended for good.
  int terminal;
  unsigned char bytes[64];
  std::size_t start;
  std::size_t count;
  bool ended;

  // Scan code of a function or cursor key whose 0 has been read (0: none).
  unsigned char pendingScan;
};
Keyboard kb{false, {}, 0, -1, {}, 0, 0, false, 0};

bool StdinIsTerminal() {
  if (kb.terminal < 0) kb.terminal = ::isatty(STDIN_FILENO) ? 1 : 0;
  return kb.terminal == 1;
}

// ---------------------------------------------------------------------------
// Raw mode of a terminal on standard input
//
// The signal handlers read these, so they are plain statics: the saved modes
// are complete before rawOn is set, and restoring them is a single
// async-signal-safe tcsetattr.

termios cookedModes;               // the terminal's modes before raw mode
volatile sig_atomic_t rawOn = 0;   // the terminal is (being put) in raw mode
bool exitHookSet = false;

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};

void RestoreModes() {
  if (rawOn) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &cookedModes);
    rawOn = 0;
  }
}

void RestoreAtExit() { RestoreModes(); }

volatile sig_atomic_t pendingSignal = 0;  // an end signal came during a key wait
bool endHandlersSet = false;

void RaiseByDefault(int signal) {
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
}

// The terminal gets its modes back at once. An abort goes on as it would
// have without this handler; any other end signal is only noted, and the key
// wait, which it has woken, ends the program through std::exit, so that the
// picture and the plot file are finished like at a normal end.
void OnEndSignal(int signal) {
  const int savedErrno = errno;
  RestoreModes();
  if (signal == SIGABRT) {
    RaiseByDefault(signal);
  } else {
    pendingSignal = signal;
  }
  errno = savedErrno;
}

// Registered before main, so it is the last exit handler to run: a program
// that ends because of a signal then dies by that signal, with the status
// the shell expects, after everything else has been finished.
void DieByPendingSignal() {
  if (pendingSignal != 0) RaiseByDefault(pendingSignal);
}

struct SignalEnd {
  SignalEnd() { std::atexit(DieByPendingSignal); }
} signalEnd;

void EndOnPendingSignal() {
  if (pendingSignal != 0) std::exit(128 + pendingSignal);
}

// Installed for the key wait, where nothing blocks that a signal must break
// (writes to a slow device happen before it). Handlers go only where the
// default action is in force: an ignored signal stays ignored, and a
// program's own handler is left alone.
void InstallEndHandlers() {
  if (endHandlersSet) return;
  endHandlersSet = true;
  struct sigaction ours{};
  ours.sa_handler = OnEndSignal;
  sigemptyset(&ours.sa_mask);
  for (int signal : kEndSignals) sigaddset(&ours.sa_mask, signal);
  for (int signal : kEndSignals) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
      ::sigaction(signal, &ours, nullptr);
  }
}

// Raw mode: no echo, no line editing, Enter reads as CR, Ctrl-S and Ctrl-Q
// are keys; the signal keys still work (Ctrl-C interrupts).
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

// ---------------------------------------------------------------------------
// Reading standard input

// Waits up to timeoutMs (-1: as long as it takes) for standard input and adds
// what has come to the buffer. False when nothing was added: the time ran out,
// a signal came, or the input has ended (kb.ended set: end of a pipe or
// file, a hung-up terminal, a read error, no standard input at all).
//
// With `mask`, the wait runs under that signal mask, so that signals blocked
// outside it can only arrive while the wait sleeps.
bool FillBuffer(int timeoutMs, const sigset_t* mask = nullptr) {
  if (kb.ended) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  const int ready = ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, mask);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    kb.ended = true;
    return false;
  }
  if (ready == 0) return false;
  if ((p.revents & POLLNVAL) != 0) {
    kb.ended = true;
    return false;
  }
  if (kb.start > 0) {
    std::memmove(kb.bytes, kb.bytes + kb.start, kb.count);
    kb.start = 0;
  }
  const std::size_t room = sizeof kb.bytes - kb.count;
  if (room == 0) return true;
  const ssize_t n = ::read(STDIN_FILENO, kb.bytes + kb.count, room);
  if (n > 0) {
    kb.count += static_cast<std::size_t>(n);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  kb.ended = true;
  return false;
}

unsigned char TakeByte() {
  const unsigned char b = kb.bytes[kb.start];
  ++kb.start;
  --kb.count;
  return b;
}

void DropBytes(std::size_t n) {
  kb.start += n;
  kb.count -= n;
}

// Byte `at` of the buffer (0: the next one), waiting for it as long as the
// rest of an escape sequence may take; -1 if it does not come.
int PeekWaiting(std::size_t at) {
  while (kb.count <= at) {
    if (!FillBuffer(kEscapeWaitMs)) return -1;
  }
  return kb.bytes[kb.start + at];
}

// Scan code of a cursor or function key by its escape sequence, 0 if none.
// `number` is the first parameter of a CSI sequence (0 when there is none).
unsigned char ScanCode(bool csi, int final, int number) {
  switch (final) {
    case 'A': return 72;   // up
    case 'B': return 80;   // down
    case 'C': return 77;   // right
    case 'D': return 75;   // left
    case 'E': return 76;   // keypad centre
    case 'H': return 71;   // home
    case 'F': return 79;   // end
    case 'P': return 59;   // F1..F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: break;
  }
  if (!csi || final != '~') return 0;
  switch (number) {
    case 1: case 7: return 71;    // home
    case 2: return 82;            // insert
    case 3: return 83;            // delete
    case 4: case 8: return 79;    // end
    case 5: return 73;            // page up
    case 6: return 81;            // page down
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<unsigned char>(59 + number - 11);   // F1..F5
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<unsigned char>(64 + number - 17);   // F6..F10
    case 23: return 133;          // F11
    case 24: return 134;          // F12
    default: return 0;
  }
}

// The key that an ESC from a terminal starts. A cursor or function key gives
// 0 with its scan code pending. Anything else reads as the Esc key: a lone
// ESC; an ESC before an ordinary byte (that byte stays the next key); a
// complete sequence of no known key (dropped whole).
char EscapeKey() {
  const int intro = PeekWaiting(0);
  if (intro != '[' && intro != 'O') return 27;
  const bool csi = intro == '[';
  int number = 0;
  bool inFirstParameter = true;
  std::size_t at = 1;
  int final = -1;
  while (final < 0) {
    if (at >= kSequenceMax) return 27;
    const int c = PeekWaiting(at);
    if (c < 0) return 27;
    ++at;
    if (!csi) {
      final = c;
    } else if (at == 2 && c == '[') {
      // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
      const int letter = PeekWaiting(at);
      if (letter < 'A' || letter > 'E') return 27;
      DropBytes(at + 1);
      kb.pendingScan = static_cast<unsigned char>(59 + letter - 'A');
      return 0;
    } else if (c >= 0x30 && c <= 0x3F) {   // parameter bytes
      if (c == ';') inFirstParameter = false;
      if (inFirstParameter && c >= '0' && c <= '9' && number < 1000) number = number * 10 + (c - '0');
    } else if (c >= 0x20 && c <= 0x2F) {   // intermediate bytes
    } else if (c >= 0x40 && c <= 0x7E) {
      final = c;
    } else {
      return 27;
    }
  }
  if (!csi && (final < 0x40 || final > 0x7E)) return 27;
  DropBytes(at);
  const unsigned char scan = ScanCode(csi, final, number);
  if (scan == 0) return 27;
  kb.pendingScan = scan;
  return 0;
}

bool StdinKeyPressed() {
  if (kb.pendingScan != 0 || kb.count > 0) return true;
  InstallEndHandlers();
  EnterRawMode();
  const bool filled = FillBuffer(0);
  EndOnPendingSignal();
  return filled;
}

char StdinReadKey() {
  if (kb.pendingScan != 0) {
    const unsigned char scan = kb.pendingScan;
    kb.pendingScan = 0;
    return static_cast<char>(scan);
  }
  InstallEndHandlers();
  if (kb.count == 0) {
    // The end signals are let in only while the wait sleeps: one that came
    // between the check and the sleep would otherwise be slept through.
    sigset_t ends;
    sigset_t outside;
    sigemptyset(&ends);
    for (int signal : kEndSignals) {
      if (signal != SIGABRT) sigaddset(&ends, signal);
    }
    ::sigprocmask(SIG_BLOCK, &ends, &outside);
    while (kb.count == 0 && !kb.ended && pendingSignal == 0) {
      EnterRawMode();
      FillBuffer(-1, &outside);
    }
    ::sigprocmask(SIG_SETMASK, &outside, nullptr);
    EndOnPendingSignal();
    if (kb.count == 0) return kEndOfInput;
  }
  const unsigned char b = TakeByte();
  if (b == 27 && StdinIsTerminal()) return EscapeKey();
  return static_cast<char>(b);
}

// Next byte of a line: from the bytes the key reads left, then one at a time
// from standard input so that nothing behind the line is taken. -1 at the
// end of the input, -2 on a read error.
int NextLineByte() {
  if (kb.count > 0) return TakeByte();
  if (kb.ended) return -1;
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = ::read(STDIN_FILENO, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // A terminal's Ctrl-D ends only this line; a pipe or file is done.
      if (!StdinIsTerminal()) kb.ended = true;
      return -1;
    }
    if (errno == EBADF) {   // no standard input: nothing to read
      kb.ended = true;
      return -1;
    }
    return -2;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations

int ClrScr() {
  if (!::isatty(STDERR_FILENO)) return 0;
  return WriteAll("\x1b[H\x1b[2J");
}

int WriteText(std::string_view text) { return WriteAll(text); }

int WriteLineEnd() { return WriteAll("\r\n"); }

int ReadLine(char* buffer, std::size_t capacity, std::size_t& length) {
  length = 0;
  // The line is typed in the terminal's own line mode, which echoes it.
  RestoreModes();
  const std::size_t keep = std::min(capacity, kLineMax);
  bool lastKeptCr = false;   // the byte just read was a CR and was kept
  for (;;) {
    const int c = NextLineByte();
    if (c == -1) return 0;
    if (c == -2) return kReadFault;
    if (c == '\n') {
      if (lastKeptCr) --length;
      return 0;
    }
    lastKeptCr = false;
    if (length < keep) {
      buffer[length++] = static_cast<char>(c);
      lastKeptCr = c == '\r';
    }
  }
}

bool KeyPressed() {
  // The key wait starts here: the terminal shows the finished picture.
  terminal::Show();
  if (kb.scripted) return kb.scriptRead < kb.script.size();
  if (window::IsOpen()) return window::KeyPressed();
  return StdinKeyPressed();
}

char ReadKey() {
  terminal::Show();
  if (kb.scripted) {
    if (kb.scriptRead >= kb.script.size()) return kEndOfInput;
    return kb.script[kb.scriptRead++];
  }
  if (window::IsOpen()) return window::ReadKey();
  return StdinReadKey();
}

namespace keyboard {
void DropKeyScript() {
  kb.scripted = false;
  kb.script.clear();
  kb.scriptRead = 0;
}
}  // namespace keyboard

namespace testing {
void ScriptKeys(std::string_view keys) {
  kb.scripted = true;
  kb.script.assign(keys);
  kb.scriptRead = 0;
}
std::size_t ScriptKeysRead() { return kb.scriptRead; }
}  // namespace testing

}  // namespace platform
