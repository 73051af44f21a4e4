// The end of a picture cut off part way: the terminal's parser is followed
// over the bytes it has taken, and what it still waits for is given.
#include <string>
#include <string_view>

#include "display/term/term_graphics.h"

namespace platform::term {
namespace {

constexpr char Esc = '\x1b';
constexpr std::string_view StringEnd = "\x1b\\";
constexpr std::string_view TmuxStart = "Ptmux;";  // the passthrough's escape string, after its ESC
// A kitty transmission that was told more chunks follow ends with an empty
// last one; the picture then fails to decode and, with replies off, is
// dropped without a word.
constexpr std::string_view KittyLastChunk = "\x1b_Gm=0;\x1b\\";

// A kitty graphics command's keys (before the ';') hold m=1.
bool MoreChunks(std::string_view command) {
  if (!command.starts_with("_G")) return false;
  std::string_view keys = command.substr(2);
  keys = keys.substr(0, keys.find(';'));
  while (!keys.empty()) {
    const std::size_t comma = keys.find(',');
    if (keys.substr(0, comma) == "m=1") return true;
    keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
  }
  return false;
}

// A terminal's parser, as far as the pictures' bytes take it: text with
// UTF-8 characters, two-byte escapes, control sequences (ESC [) and escape
// strings (DCS, APC, OSC, PM, SOS: ESC P, _, ], ^, X) up to ST.
class Parser {
 public:
  void Feed(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    switch (at_) {
      case At::Text:
        if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
          --utf8Left_;
          return;
        }
        utf8Left_ = 0;
        if (c == Esc) {
          at_ = At::Escape;
        } else if ((b & 0xE0) == 0xC0) {
          utf8Left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8Left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8Left_ = 3;
        }
        return;
      case At::Escape:
        if (c == '[') {
          at_ = At::Control;
        } else if (c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X') {
          at_ = At::String;
          string_.assign(1, c);
        } else {
          at_ = At::Text;
        }
        return;
      case At::Control:
        if (b >= 0x40 && b <= 0x7E) at_ = At::Text;
        return;
      case At::String:
        if (c == Esc) {
          at_ = At::StringEscape;
        } else if (c == '\a' && string_[0] == ']') {
          at_ = At::Text;
        } else if (string_.size() < 64) {
          string_ += c;  // enough to know the string's kind and a kitty command's keys
        }
        return;
      case At::StringEscape:
        kittyMore_ = MoreAfter();
        if (c == '\\') {
          at_ = At::Text;
        } else {
          at_ = At::Escape;  // an ESC inside a string ends it and starts an escape
          Feed(c);
        }
        return;
    }
  }

  bool InString() const { return at_ == At::String; }
  std::string_view String() const { return string_; }

  // The bytes that end what is open; then, when a kitty transmission
  // expects more chunks, its last one.
  std::string End() const {
    static constexpr std::string_view Continuations = "\x80\x80\x80";
    std::string_view end;
    bool more = kittyMore_;
    switch (at_) {
      case At::Text:
        end = Continuations.substr(0, static_cast<std::size_t>(utf8Left_));  // any one completes the character
        break;
      case At::Escape:
        end = "\\";  // ESC \ is a string terminator with no string, which terminals ignore
        break;
      case At::Control:
        // The pictures' control sequences are colours and cursor moves:
        // ended as a colour change, which the reset after the picture undoes.
        end = "m";
        break;
      case At::String:
      case At::StringEscape:
        end = at_ == At::String ? StringEnd : "\\";
        more = MoreAfter();
        break;
    }
    std::string bytes(end);
    if (more) bytes += KittyLastChunk;
    return bytes;
  }

 private:
  // Once the open string ends: a kitty command says itself whether chunks
  // follow; any other string leaves that as it was.
  bool MoreAfter() const { return string_.starts_with("_G") ? MoreChunks(string_) : kittyMore_; }

  enum class At { Text, Escape, Control, String, StringEscape };
  At at_ = At::Text;
  int utf8Left_ = 0;
  std::string string_;  // the open escape string's kind and first bytes
  bool kittyMore_ = false;
};

std::string Doubled(std::string_view sequence) {
  std::string out;
  for (char c : sequence) {
    if (c == Esc) out += Esc;
    out += c;
  }
  return out;
}

}  // namespace

std::string CutOffEnd(std::string_view written) {
  Parser outer, inner;  // inner: the sequences inside tmux's passthrough, across all of them
  bool passing = false, passEscape = false, passed = false;
  for (char c : written) {
    if (!passing) {
      outer.Feed(c);
      passing = outer.InString() && outer.String() == TmuxStart;
      passed = passed || passing;
      continue;
    }
    // Inside the passthrough ESC ESC is one ESC of the inner sequence and
    // ESC \ ends the passthrough.
    if (passEscape) {
      passEscape = false;
      if (c == '\\') {
        outer.Feed(Esc);
        outer.Feed(c);
        passing = false;
        continue;
      }
      inner.Feed(Esc);
      if (c == Esc) continue;
    } else if (c == Esc) {
      passEscape = true;
      continue;
    }
    inner.Feed(c);
  }
  if (passing) {
    std::string end;
    if (passEscape) {
      // The ESC of a pair, whose second one completes it.
      end += Esc;
      inner.Feed(Esc);
    }
    return end + Doubled(inner.End()) + std::string(StringEnd);
  }
  const std::string innerEnd = passed ? inner.End() : std::string();
  return outer.End() + (innerEnd.empty() ? std::string() : PassThrough(innerEnd));
}

}  // namespace platform::term
