// Where keys come from: a key source set in place of the others, else an open display adapter
// that has keys, else standard input, read through a small buffer.
#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/end_signals.h"
#include "console/escape_sequence.h"
#include "console/key_codes.h"
#include "display/adapter.h"
#include "platform/console.h"

namespace platform {
namespace {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a function key's bytes in one burst, so an ESC with nothing behind
// it after this time was the Esc key itself.
constexpr int EscapeWaitMs = 30;

struct Keyboard {
  // While set, keys come from this source only.
  const keyboard::KeySource* source;

  // Standard input: bytes read from it that are not taken yet, and whether
  // it has ended for good.
  unsigned char bytes[64];
  std::size_t start;
  std::size_t count;
  bool ended;

  // Scan code of a function or cursor key whose 0 has been read (0: none).
  unsigned char pendingScan;
  // The ending signals are caught from the first key read on for good: the
  // terminal may be in raw mode from then on.
  bool signalsCaught;
};
Keyboard kb{nullptr, {}, 0, 0, false, 0, false};

// Waits up to timeoutMs (-1: as long as it takes) for standard input and adds
// what has come to the buffer. False when nothing was added: the time ran out,
// a signal came, or the input has ended (kb.ended set: end of a pipe or
// file, a hung-up terminal, a read error, no standard input at all).
//
// With `mask`, the wait runs under that signal mask (see SleepMask).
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

// The key that the ESC at the head of the buffer starts; the rest of its
// sequence is waited for as long as a terminal may take to send it.
char EscapeKey() {
  escape::Key k = escape::Parse(kb.bytes + kb.start, kb.count, true);
  while (k.needMore) {
    const bool more = FillBuffer(EscapeWaitMs);
    k = escape::Parse(kb.bytes + kb.start, kb.count, more);
  }
  kb.start += k.used;
  kb.count -= k.used;
  kb.pendingScan = k.scan;
  return k.key;
}

void CatchEndSignals() {
  if (kb.signalsCaught) return;
  kb.signalsCaught = true;
  endsignals::Catch();
}

bool StdinKeyPressed() {
  if (kb.pendingScan != 0 || kb.count > 0) return true;
  CatchEndSignals();
  endsignals::EnterRawMode();
  const bool filled = FillBuffer(0);
  endsignals::EndIfSignalled();
  return filled;
}

char StdinReadKey() {
  if (kb.pendingScan != 0) {
    const unsigned char scan = kb.pendingScan;
    kb.pendingScan = 0;
    return static_cast<char>(scan);
  }
  CatchEndSignals();
  if (kb.count == 0) {
    {
      const endsignals::SleepMask sleeping;
      while (kb.count == 0 && !kb.ended && endsignals::Pending() == 0) {
        endsignals::EnterRawMode();
        FillBuffer(-1, sleeping.Outside());
      }
    }
    endsignals::EndIfSignalled();
    if (kb.count == 0) return keys::EndOfInput;
  }
  if (kb.bytes[kb.start] == keys::Esc && endsignals::StdinIsTerminal()) return EscapeKey();
  return static_cast<char>(TakeByte());
}

}  // namespace

bool keyboard::StdinKeyPressed() { return platform::StdinKeyPressed(); }
char keyboard::StdinReadKey() { return platform::StdinReadKey(); }

// A loop that drops typed-ahead keys (while KeyPressed, ReadKey) must end
// also on input that never runs dry (/dev/zero, a stuck key, a flood of
// window events): after this many "yes" answers in a row there is one "no".
namespace {
constexpr unsigned MaxPressedInARow = 1024;
unsigned pressedInARow = 0;
}  // namespace

bool KeyPressed() {
  if (kb.source) return kb.source->keyPressed();
  const adapters::Adapter* keys = adapters::OpenKeySource();
  const bool pressed = keys ? keys->keyPressed() : StdinKeyPressed();
  if (!pressed || ++pressedInARow > MaxPressedInARow) {
    pressedInARow = 0;
    return false;
  }
  return true;
}

char ReadKey() {
  if (kb.source) return kb.source->readKey();
  if (const adapters::Adapter* keys = adapters::OpenKeySource()) return keys->readKey();
  return StdinReadKey();
}

namespace keyboard {

void UseKeySource(const KeySource* source) { kb.source = source; }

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
      if (!endsignals::StdinIsTerminal()) kb.ended = true;
      return -1;
    }
    if (errno == EBADF) {  // no standard input: nothing to read
      kb.ended = true;
      return -1;
    }
    return -2;
  }
}

}  // namespace keyboard

}  // namespace platform
