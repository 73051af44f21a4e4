// How a terminal's escape sequence reads as a key. A pure function: it looks
// only at the bytes it is given, so the wait for the rest of a sequence is
// the caller's. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::escape {

struct Key {
  bool needMore;     // the bytes end inside what may still be a sequence: give more and ask again
  std::size_t used;  // bytes that make the key, the ESC included (1 for the Esc key alone)
  char key;          // keys::Esc, or 0 for a cursor or function key
  uint8_t scan;      // the scan code that follows the 0; 0 with keys::Esc
};

// Longest run of bytes behind the ESC that is taken apart as one sequence;
// anything longer is not a key.
inline constexpr std::size_t SequenceMax = 16;

// The key of the bytes at `bytes` (count of them, count >= 1, bytes[0] the
// ESC). `more`: further bytes may still come, so a sequence that stops short
// gives needMore; without it, it reads as the Esc key.
// - A cursor or function key (CSI "ESC [", SS3 "ESC O", and the Linux
//   console's "ESC [ [ A".."E" for F1..F5): key 0 and its scan code, the
//   whole sequence used.
// - A complete sequence of no known key: the Esc key, the whole sequence used.
// - An ESC before anything else (an ordinary byte, a control byte inside a
//   sequence, a sequence too long): the Esc key, only the ESC used.
Key Parse(const unsigned char* bytes, std::size_t count, bool more);

// The replies that the terminal adapter's queries bring, as they may still
// arrive among the keys over a slow link: the device attributes
// (CSI ? ... c, the last reply of all), a window or cell size (CSI ... t),
// the sixel geometry (CSI ? ... S), the name and version (DCS > | ... ST) and
// the kitty graphics answer (APC G ... ST). None of them is a key.
struct Reply {
  bool needMore;     // the bytes end inside what may still be a reply
  bool certain;      // with needMore: what has come can be nothing but the start of a reply
  std::size_t used;  // bytes of the reply, the ESC included; 0: the bytes start no reply
  bool last;         // the reply is the device attributes
};

// Longest reply taken apart; anything longer is no reply.
inline constexpr std::size_t ReplyMax = 60;

// The reply at `bytes` (count of them, count >= 1, bytes[0] the ESC), like
// Parse: `more` says that further bytes may still come.
Reply ParseReply(const unsigned char* bytes, std::size_t count, bool more);

}  // namespace platform::escape
