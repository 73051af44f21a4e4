#include "console/escape_sequence.h"

#include <string_view>

#include "console/key_codes.h"

namespace platform::escape {
namespace {

namespace scan = keys::scan;

constexpr Key EscAlone{false, 1, keys::Esc, 0};

// Scan code of a cursor or function key by the final byte of its sequence,
// 0 if none. `number` is the first parameter of a CSI sequence (0 when there
// is none).
uint8_t ScanCode(bool csi, int final, int number) {
  switch (final) {
    case 'A':
      return scan::Up;
    case 'B':
      return scan::Down;
    case 'C':
      return scan::Right;
    case 'D':
      return scan::Left;
    case 'E':
      return scan::KeypadCentre;
    case 'H':
      return scan::Home;
    case 'F':
      return scan::End;
    case 'P':
      return scan::F(1);
    case 'Q':
      return scan::F(2);
    case 'R':
      return scan::F(3);
    case 'S':
      return scan::F(4);
    default:
      break;
  }
  if (!csi || final != '~') return 0;
  switch (number) {
    case 1:
    case 7:
      return scan::Home;
    case 2:
      return scan::Insert;
    case 3:
      return scan::Delete;
    case 4:
    case 8:
      return scan::End;
    case 5:
      return scan::PageUp;
    case 6:
      return scan::PageDown;
    // The numbers skip 16 and 22: 11..15 are F1..F5, 17..21 F6..F10.
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return scan::F(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return scan::F(number - 11);
    case 23:
      return scan::F11;
    case 24:
      return scan::F12;
    default:
      return 0;
  }
}

}  // namespace

Key Parse(const unsigned char* bytes, std::size_t count, bool more) {
  // A byte that has not come yet: wait for it, or the ESC was the Esc key.
  const Key shortOf = more ? Key{true, 0, 0, 0} : EscAlone;
  if (count < 2) return shortOf;
  const int intro = bytes[1];
  if (intro != '[' && intro != 'O') return EscAlone;
  const bool csi = intro == '[';
  int number = 0;
  bool inFirstParameter = true;
  std::size_t at = 2;  // next byte to look at
  int final = -1;
  while (final < 0) {
    if (at > SequenceMax) return EscAlone;
    if (at >= count) return shortOf;
    const int c = bytes[at++];
    if (!csi) {
      final = c;
    } else if (at == 3 && c == '[') {
      if (at >= count) return shortOf;
      const int letter = bytes[at];
      if (letter < 'A' || letter > 'E') return EscAlone;
      return Key{false, at + 1, 0, scan::F(1 + letter - 'A')};
    } else if (c >= 0x30 && c <= 0x3F) {  // parameter bytes
      if (c == ';') inFirstParameter = false;
      if (inFirstParameter && c >= '0' && c <= '9' && number < 1000) number = number * 10 + (c - '0');
    } else if (c >= 0x20 && c <= 0x2F) {  // intermediate bytes
    } else if (c >= 0x40 && c <= 0x7E) {
      final = c;
    } else {
      return EscAlone;
    }
  }
  if (!csi && (final < 0x40 || final > 0x7E)) return EscAlone;
  const uint8_t code = ScanCode(csi, final, number);
  if (code == 0) return Key{false, at, keys::Esc, 0};
  return Key{false, at, 0, code};
}

Reply ParseReply(const unsigned char* bytes, std::size_t count, bool more) {
  constexpr Reply NoReply{false, false, 0, false};
  // `certain`: no key starts with the bytes so far.
  const auto shortOf = [more, NoReply](bool certain) { return more ? Reply{true, certain, 0, false} : NoReply; };
  if (count < 2) return shortOf(false);
  const int intro = bytes[1];
  if (intro == '[') {
    if (count < 3) return shortOf(false);
    const bool privateMarker = bytes[2] == '?';
    for (std::size_t at = privateMarker ? 3 : 2;; ++at) {
      if (at >= ReplyMax) return NoReply;
      if (at >= count) return shortOf(privateMarker);
      const int c = bytes[at];
      if ((c >= '0' && c <= '9') || c == ';') continue;
      if (privateMarker && (c == 'c' || c == 'S')) return Reply{false, false, at + 1, c == 'c'};
      if (!privateMarker && c == 't' && at > 2) return Reply{false, false, at + 1, false};
      return NoReply;
    }
  }
  if (intro != 'P' && intro != '_') return NoReply;
  // A string reply opens with what no key sends after ESC P or ESC _.
  const std::string_view lead = intro == 'P' ? ">|" : "G";
  for (std::size_t at = 2;; ++at) {
    if (at >= ReplyMax) return NoReply;
    const bool certain = at >= 2 + lead.size();
    if (at >= count) return shortOf(certain);
    const int c = bytes[at];
    if (!certain) {
      if (c != lead[at - 2]) return NoReply;
    } else if (c == keys::Esc) {
      if (at + 1 >= count) return shortOf(true);
      return bytes[at + 1] == '\\' ? Reply{false, false, at + 2, false} : NoReply;
    } else if (c < 0x20) {
      return NoReply;
    }
  }
}

}  // namespace platform::escape
