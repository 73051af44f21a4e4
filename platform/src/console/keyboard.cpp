// Where keys come from: a key source set in place of the others, else the keys an open display
// adapter handed over, else standard input, read through a small buffer.
#include "console/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "console/console_system.h"
#include "console/end_signals.h"
#include "console/escape_sequence.h"
#include "console/key_codes.h"
#include "platform/console.h"

namespace platform {
namespace {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a function key's bytes in one burst, so an ESC with nothing behind
// it after this time was the Esc key itself.
constexpr int EscapeWaitMs = 30;
// How long the rest of a terminal's reply may take once its start has come:
// a terminal writes a reply in one go, but a slow link may cut it in two.
constexpr int ReplyWaitMs = 100;

struct Keyboard {
  // While set, keys come from this source only.
  const keyboard::KeySource* source;
  // The open adapter's keys, else null: standard input.
  const keyboard::KeySource* adapterKeys;

  // Standard input: bytes read from it that are not taken yet, and whether
  // it has ended for good.
  unsigned char bytes[256];
  std::size_t start;
  std::size_t count;
  bool ended;

  // Scan code of a function or cursor key whose 0 has been read (0: none).
  unsigned char pendingScan;
  // The ending signals are caught from the first key read on for good: the
  // terminal may be in raw mode from then on.
  bool signalsCaught;

  // The terminal's replies to the adapter's queries are still on their way
  // (see AwaitReplies), and whether some of them have come.
  bool repliesDue;
  bool answering;
  // When the replies began to be awaited, and those dropped since, whole;
  // `lateReady` once the last of them has come and until they are taken.
  std::chrono::steady_clock::time_point awaitedSince;
  std::string late;
  bool lateReady;
  // Draws the picture again for a new window size, after a stop or for the
  // late replies, during the key wait.
  void (*redraw)(bool lost);
  // The start of a reply whose rest has not come: it is no key, so it is
  // kept out of the buffer until more bytes come to follow it.
  unsigned char held[escape::ReplyMax];
  std::size_t heldCount;
};
Keyboard kb{};  // the start state is all zero: no key source, nothing buffered

// Waits up to timeoutMs (-1: as long as it takes) for standard input and adds
// what has come to the buffer. False when nothing was added: the time ran out,
// a signal came, or the input has ended (kb.ended set: end of a pipe or
// file, a hung-up terminal, a read error, no standard input at all).
//
// With `sleeping`, the wait runs under the signal mask from before it.
bool FillBuffer(int timeoutMs, const endsignals::SleepMask* sleeping = nullptr) {
  if (kb.ended) return false;
  switch (consolesystem::WaitForKeyInput(timeoutMs, sleeping)) {
    case consolesystem::KeyWait::Ready:
      break;
    case consolesystem::KeyWait::Nothing:
      return false;
    case consolesystem::KeyWait::Ended:
      kb.ended = true;
      return false;
  }
  if (kb.start > 0) {
    std::memmove(kb.bytes, kb.bytes + kb.start, kb.count);
    kb.start = 0;
  }
  const std::size_t room = sizeof kb.bytes - kb.count - kb.heldCount;
  if (room == 0) return true;
  const long n = consolesystem::ReadKeyInput(kb.bytes + kb.count + kb.heldCount, room);
  if (n > 0) {
    // A held reply start goes back in front of what follows it.
    std::memcpy(kb.bytes + kb.count, kb.held, kb.heldCount);
    kb.count += kb.heldCount + static_cast<std::size_t>(n);
    kb.heldCount = 0;
    return true;
  }
  if (n < 0) kb.ended = true;
  return false;
}

unsigned char TakeByte() {
  const unsigned char b = kb.bytes[kb.start];
  ++kb.start;
  --kb.count;
  return b;
}

// Drops the replies at the head of the buffer while replies are due; the
// rest of a reply cut short is waited for as long as it may take.
void DropReplies() {
  while (kb.repliesDue && kb.count > 0 && kb.bytes[kb.start] == keys::Esc) {
    escape::Reply r = escape::ParseReply(kb.bytes + kb.start, kb.count, true);
    while (r.needMore) {
      const bool certain = r.certain;
      const bool more = kb.count < sizeof kb.bytes && FillBuffer(ReplyWaitMs);
      r = escape::ParseReply(kb.bytes + kb.start, kb.count, more);
      if (!more && certain) {
        // The rest may come much later; until then nothing of it is a key.
        std::memcpy(kb.held, kb.bytes + kb.start, kb.count);
        kb.heldCount = kb.count;
        kb.answering = true;
        kb.start += kb.count;
        kb.count = 0;
        return;
      }
    }
    if (r.used == 0) return;
    kb.late.append(reinterpret_cast<const char*>(kb.bytes + kb.start), r.used);
    kb.start += r.used;
    kb.count -= r.used;
    kb.answering = true;
    // The device attributes come last: nothing more is due after them.
    if (r.last) {
      kb.repliesDue = false;
      kb.lateReady = true;
    }
  }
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

// The screen may need the picture again: see RedrawOnResize.
bool RedrawDue() { return endsignals::Resized() || endsignals::Continued() || kb.lateReady; }

void CatchEndSignals() {
  if (kb.signalsCaught) return;
  kb.signalsCaught = true;
  endsignals::Catch();
}

bool StdinKeyPressed() {
  if (kb.pendingScan != 0) return true;
  DropReplies();
  if (kb.count > 0) return true;
  CatchEndSignals();
  endsignals::EnterRawMode();
  FillBuffer(0);
  DropReplies();
  endsignals::EndIfSignalled();
  return kb.count > 0;
}

char StdinReadKey() {
  if (kb.pendingScan != 0) {
    const unsigned char scan = kb.pendingScan;
    kb.pendingScan = 0;
    return static_cast<char>(scan);
  }
  CatchEndSignals();
  DropReplies();
  while (kb.count == 0) {
    {
      const endsignals::SleepMask sleeping;
      while (kb.count == 0 && !kb.ended && endsignals::Pending() == 0 && !(kb.redraw && RedrawDue())) {
        endsignals::EnterRawMode();
        FillBuffer(-1, &sleeping);
        DropReplies();
      }
    }
    endsignals::EndIfSignalled();
    if (kb.count > 0 || kb.ended) break;
    // The picture is drawn with the ending signals let in, as ever; the
    // keys typed meanwhile wait in the terminal.
    if (kb.redraw && RedrawDue()) {
      const bool lost = endsignals::TakeContinued();
      endsignals::TakeResize();
      kb.redraw(lost);
    }
    endsignals::EndIfSignalled();
  }
  if (kb.count == 0) return keys::EndOfInput;
  if (kb.bytes[kb.start] == keys::Esc && endsignals::StdinIsTerminal()) return EscapeKey();
  return static_cast<char>(TakeByte());
}

}  // namespace

bool keyboard::StdinKeyPressed() { return platform::StdinKeyPressed(); }
char keyboard::StdinReadKey() { return platform::StdinReadKey(); }

void keyboard::RedrawOnResize(void (*redraw)(bool lost)) {
  kb.redraw = redraw;
  endsignals::WatchResize(redraw != nullptr);
}

void keyboard::AwaitReplies(std::string_view cutOff, bool answered) {
  kb.repliesDue = true;
  kb.answering = answered;
  kb.awaitedSince = std::chrono::steady_clock::now();
  kb.late.clear();
  kb.lateReady = false;
  if (cutOff.size() > sizeof kb.bytes - kb.count) return;
  std::memmove(kb.bytes, kb.bytes + kb.start, kb.count);
  kb.start = 0;
  std::memcpy(kb.bytes + kb.count, cutOff.data(), cutOff.size());
  kb.count += cutOff.size();
}

bool keyboard::TakeLateReplies(std::string& replies) {
  if (!kb.lateReady) return false;
  kb.lateReady = false;
  replies.swap(kb.late);
  kb.late.clear();
  return true;
}

void keyboard::DrainReplies(int answeringMs, int silentMs) {
  if (!kb.repliesDue) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point silentDeadline = kb.awaitedSince + std::chrono::milliseconds(silentMs);
  const Clock::time_point answeringDeadline = Clock::now() + std::chrono::milliseconds(answeringMs);
  // A reply without a line end is read only in raw mode.
  endsignals::EnterRawMode();
  for (;;) {
    DropReplies();
    if (!kb.repliesDue) break;
    // What is no reply was typed behind the last key: it goes with the
    // replies, as the run ends anyway.
    if (kb.count > 0) {
      TakeByte();
      continue;
    }
    // Once a terminal has begun to answer, the rest follows close behind;
    // one that has sent nothing yet may be a round trip away.
    const Clock::time_point deadline = kb.answering ? std::max(silentDeadline, answeringDeadline) : silentDeadline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || endsignals::Pending() != 0 || kb.ended) break;
    FillBuffer(static_cast<int>(std::min<long long>(left, answeringMs)));
  }
  kb.repliesDue = false;
  kb.lateReady = false;
}

// A loop that drops typed-ahead keys (while KeyPressed, ReadKey) must end
// also on input that never runs dry (/dev/zero, a stuck key, a flood of
// window events): after this many "yes" answers in a row there is one "no".
namespace {
constexpr unsigned MaxPressedInARow = 1024;
unsigned pressedInARow = 0;
}  // namespace

bool KeyPressed() {
  if (kb.source) return kb.source->keyPressed();
  const bool pressed = kb.adapterKeys ? kb.adapterKeys->keyPressed() : StdinKeyPressed();
  if (!pressed || ++pressedInARow > MaxPressedInARow) {
    pressedInARow = 0;
    return false;
  }
  return true;
}

char ReadKey() {
  if (kb.source) return kb.source->readKey();
  if (kb.adapterKeys) return kb.adapterKeys->readKey();
  return StdinReadKey();
}

namespace keyboard {

void UseKeySource(const KeySource* source) { kb.source = source; }

void UseAdapterKeys(const KeySource* source) { kb.adapterKeys = source; }

int NextLineByte() {
  if (kb.count > 0) return TakeByte();
  if (kb.ended) return -1;
  return consolesystem::ReadLineByte(kb.ended);
}

}  // namespace keyboard

}  // namespace platform
