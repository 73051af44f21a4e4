// What the terminal can show: one burst of queries, the parser of the
// replies and the choice made from them. The queries are asked, and the
// replies read, by the system's side (term_system.h).
#include <string>
#include <string_view>

#include "display/term/term_graphics.h"

namespace platform::term {

// The kitty query carries a 1 x 1 RGB pixel; a terminal without the protocol
// ignores the whole APC string. The device attributes come last because
// every terminal answers them and answers in order.
const std::string_view Queries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[>0q"
    "\x1b[14t"
    "\x1b[16t"
    "\x1b[?2;1;0S"
    "\x1b[c";

namespace {

// Numbers of a parameter string "a;b;c"; at most `max` are kept.
int Parameters(std::string_view text, int* numbers, int max) {
  int n = 0;
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (value < 100000) value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (n < max) numbers[n] = value;
      ++n;
      value = 0;
      any = false;
    } else {
      return -1;
    }
  }
  if (any || n > 0) {
    if (n < max) numbers[n] = value;
    ++n;
  }
  return n < max ? n : max;
}

void TakeControlSequence(std::string_view body, char final, Replies& r) {
  int p[32];
  if (final == 'c' && body.starts_with('?')) {
    const int n = Parameters(body.substr(1), p, 32);
    r.sentinel = true;
    r.answered = true;
    for (int i = 1; i < n; ++i) r.sixelAttribute = r.sixelAttribute || p[i] == 4;
  } else if (final == 't') {
    if (Parameters(body, p, 32) != 3) return;
    r.answered = true;
    if (p[0] == 4) {
      r.areaHeight = p[1];
      r.areaWidth = p[2];
    } else if (p[0] == 6) {
      r.cellHeight = p[1];
      r.cellWidth = p[2];
    }
  } else if (final == 'S' && body.starts_with('?')) {
    if (Parameters(body.substr(1), p, 32) == 4 && p[0] == 2 && p[1] == 0) {
      r.answered = true;
      r.sixelWidth = p[2];
      r.sixelHeight = p[3];
    }
  }
}

}  // namespace

Replies ParseReplies(std::string_view bytes) {
  Replies r{};
  r.cutOff = bytes.size();
  std::size_t i = 0;
  // Each break is a reply cut off at i.
  while ((i = bytes.find('\x1b', i)) != std::string_view::npos) {
    r.cutOff = i;
    if (i + 1 >= bytes.size()) break;
    const char kind = bytes[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
             static_cast<unsigned char>(bytes[j]) <= 0x3F)
        ++j;
      if (j >= bytes.size()) break;
      const unsigned char final = static_cast<unsigned char>(bytes[j]);
      if (final >= 0x40 && final <= 0x7E)
        TakeControlSequence(bytes.substr(i + 2, j - i - 2), static_cast<char>(final), r);
      i = j + 1;
    } else if (kind == '_' || kind == 'P') {
      const std::size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = bytes.substr(i + 2, end - i - 2);
      r.answered = r.answered || (kind == '_' && body.starts_with('G')) || (kind == 'P' && body.starts_with(">|"));
      if (kind == '_' && body.starts_with('G')) {
        const std::size_t semicolon = body.find(';');
        r.kittyOk = r.kittyOk || (semicolon != std::string_view::npos && body.substr(semicolon + 1).starts_with("OK"));
      } else if (kind == 'P' && body.starts_with(">|")) {
        r.version = std::string(body.substr(2));
      }
      i = end + 2;
    } else {
      i += 1;
    }
    r.cutOff = bytes.size();
  }
  return r;
}

Protocol Choose(const Replies& replies, bool insideTmux) {
  if (insideTmux || replies.version.find("tmux") != std::string::npos) return Protocol::Blocks;
  if (replies.kittyOk) return Protocol::Kitty;
  int width = replies.areaWidth, height = replies.areaHeight;
  if (replies.sixelWidth > 0 && (width == 0 || replies.sixelWidth < width)) width = replies.sixelWidth;
  if (replies.sixelHeight > 0 && (height == 0 || replies.sixelHeight < height)) height = replies.sixelHeight;
  if (replies.sixelAttribute && width >= screen::Width && height >= screen::Height) return Protocol::Sixel;
  return Protocol::Blocks;
}

SixelRoom SixelRoomOf(const Replies& replies, int columns, int rows) {
  SixelRoom room{replies.sixelAttribute, replies.cellWidth, replies.cellHeight, 0, 0};
  if (columns <= 0 || rows <= 0) return room;
  const int areaWidth = replies.areaWidth > 0 ? replies.areaWidth : replies.sixelWidth;
  const int areaHeight = replies.areaHeight > 0 ? replies.areaHeight : replies.sixelHeight;
  if (room.cellWidth == 0) room.cellWidth = areaWidth / columns;
  if (room.cellHeight == 0) room.cellHeight = areaHeight / rows;
  // A largest picture other than the window's pixels is a limit of its own.
  if (replies.areaWidth > 0 && replies.sixelWidth > 0 && replies.sixelWidth != replies.areaWidth)
    room.maxWidth = replies.sixelWidth;
  if (replies.areaHeight > 0 && replies.sixelHeight > 0 && replies.sixelHeight != replies.areaHeight)
    room.maxHeight = replies.sixelHeight;
  return room;
}

namespace {

bool SixelLimitAllows(const SixelRoom& room) {
  return room.able && room.cellWidth > 0 && room.cellHeight > 0 &&
         (room.maxWidth == 0 || room.maxWidth >= screen::Width) &&
         (room.maxHeight == 0 || room.maxHeight >= screen::Height);
}

}  // namespace

bool SixelFits(const SixelRoom& room, int columns, int rows) {
  // The row below the picture is kept for the cursor and the key line, as
  // SixelWindow keeps it: a picture that filled the last row would scroll.
  return SixelLimitAllows(room) && long{columns} * room.cellWidth >= screen::Width &&
         (long{rows} - 1) * room.cellHeight >= screen::Height;
}

WindowCells SixelWindow(const SixelRoom& room) {
  if (!SixelLimitAllows(room)) return {0, 0};
  return {(screen::Width + room.cellWidth - 1) / room.cellWidth,
          (screen::Height + room.cellHeight - 1) / room.cellHeight + 1};
}

}  // namespace platform::term
