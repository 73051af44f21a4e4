// The picture inside a terminal: three encoders of the frame, the parser of
// the terminal's replies to the detection queries, and the choice made from
// them. Everything here is pure: the system's side (term_system.h) asks the
// terminal. Not installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace platform::term {

using FrameRows = const uint8_t (*)[screen::Width];  // screen::Frame or a test's frame

enum class Protocol { Blocks, Sixel, Kitty };

// ---------------------------------------------------------------------------
// Encoders: each returns the bytes of one picture, to be written in one go at
// the cursor. `passthrough` wraps the whole sequence for tmux (every ESC
// doubled inside ESC P tmux; ... ESC \).

// Sixel: 16 colour registers in percent RGB, raster attributes 640 x 480 at
// 1:1, every pixel painted (black too), runs of a repeated sixel written as
// !count.
std::string EncodeSixel(FrameRows frame, bool passthrough = false);

// The sequence wrapped for tmux's passthrough.
std::string PassThrough(std::string_view sequence);

// The size in pixels that a kitty picture is scaled to when the window has
// fewer pixels than the frame: as large as fits in `columns` x `rows` cells,
// one row kept free for the cursor, the frame's shape kept. The picture is
// scaled here, by Downscale, and shown at its own size, which the terminal
// does not scale. {0, 0} when the frame fits at 1:1 or the cell size is not
// known (0).
struct KittySize {
  int width, height;
};
KittySize FitKitty(int columns, int rows, int cellWidth, int cellHeight);

// Kitty graphics: the PNG bytes, base64 in chunks of at most 4096 bytes,
// transmitted and shown at the cursor at the picture's own size (a=T,f=100)
// with replies suppressed (q=2).
std::string EncodeKitty(std::string_view png, bool passthrough = false);

// Colour number of the terminal's 16 standard colours for a palette index.
int TerminalColour(uint8_t paletteIndex);

// Size of the picture in half-block pixels that fits `columns` x `rows` cells
// (one row kept free for the cursor), aspect kept, never larger than the
// frame. Each cell holds two pixels, one above the other.
struct BlockSize {
  int width, height;  // pixels; rows of cells = (Height + 1) / 2
};
BlockSize FitBlocks(int columns, int rows);

// The frame scaled down to `size` by screen::Downscale's rule. Pixels row by row.
inline std::string Downscale(FrameRows frame, BlockSize size) {
  return screen::Downscale(frame, size.width, size.height);
}

// Upper half blocks (U+2580): foreground the upper pixel, background the
// lower one; 16 colours by TerminalColour, or 24-bit colour. Each line ends
// with the colours reset and CR LF, so the cursor ends on the line below.
std::string EncodeBlocks(FrameRows frame, BlockSize size, bool trueColour);

// The same picture for a terminal whose character set is not UTF-8: cells
// of spaces in background colours, one pixel each, so `size` (half-block
// pixels, as for EncodeBlocks) gives the same lines and columns at half the
// height in pixels. Only printable ASCII, ESC, CR and LF are sent; each
// line ends as EncodeBlocks's do.
std::string EncodeCells(FrameRows frame, BlockSize size, bool trueColour);

// What ends the sequences that a picture cut off after `written` leaves
// open, so that the terminal reads what follows as text again: the rest of
// a UTF-8 character, a final byte for a control sequence (a colour change),
// ST for an escape string and, for a kitty transmission told that more
// chunks follow, an empty last chunk; inside tmux's passthrough the same
// with its ESCs doubled, and the passthrough ended. Empty when nothing is
// open.
std::string CutOffEnd(std::string_view written);

// ---------------------------------------------------------------------------
// Detection

// The burst of queries, in this order: kitty graphics query (a=q), XTVERSION,
// text area in pixels (CSI 14 t), cell size in pixels (CSI 16 t), sixel
// geometry (CSI ? 2 ; 1 ; 0 S), primary device attributes (the sentinel).
extern const std::string_view Queries;

struct Replies {
  bool sentinel;                // the device attributes reply has come
  bool kittyOk;                 // the graphics query was answered OK
  bool sixelAttribute;          // 4 among the device attributes
  int areaWidth, areaHeight;    // text area in pixels (0: not reported)
  int cellWidth, cellHeight;    // one cell in pixels (0: not reported)
  int sixelWidth, sixelHeight;  // largest sixel picture (0: not reported)
  std::string version;          // XTVERSION text, empty if none
  bool answered;                // at least one reply has come
  std::size_t cutOff;           // where a reply cut off at the end starts (the size of the bytes: none)
};

// Reads the replies out of what the terminal sent; bytes that belong to no
// reply (keys typed meanwhile) are ignored. Replies cut off at the end are
// not taken.
Replies ParseReplies(std::string_view bytes);

// Kitty when it answered OK; sixel when the attributes have 4 and the
// drawable area (the smaller of the reported text area and sixel geometry)
// is at least 640 x 480; blocks otherwise, and always inside tmux.
Protocol Choose(const Replies& replies, bool insideTmux);

// What the replies tell of sixel beyond the choice, for a window of
// `columns` x `rows` cells: whether the terminal has it, the size of a cell
// (as reported, else the reported pixels over the window's cells; the
// largest sixel picture stands for the window's pixels where those are not
// reported, as it follows the window there), and that largest picture where
// it, not the window, is the limit.
struct SixelRoom {
  bool able;
  int cellWidth, cellHeight;  // pixels, 0: not known
  int maxWidth, maxHeight;    // 0: no limit but the window
};
SixelRoom SixelRoomOf(const Replies& replies, int columns, int rows);

// The frame fits at 1:1 in a window of `columns` x `rows` cells with a row
// below it for the cursor and the key line: the rule SixelWindow's hint
// gives, for the window measured at the start and after a resize.
bool SixelFits(const SixelRoom& room, int columns, int rows);

// The smallest window that shows the frame at 1:1 with a row below it for
// the cursor; {0, 0} where no window would (no sixel, a smaller largest
// picture) or the cell size is not known.
struct WindowCells {
  int columns, rows;
};
WindowCells SixelWindow(const SixelRoom& room);

// How long the detection waits for the sentinel's reply: long enough for a
// slow link, longer still where the environment says the session is remote
// (SSH_CONNECTION or SSH_TTY set and not empty).
inline constexpr int AskBudgetMs = 2000;
inline constexpr int RemoteAskBudgetMs = 5000;

// How long after the detection gave up a run that ends still reads the late
// replies, so that none reaches the shell: a link with a round trip far
// past the budget still answers within it; a terminal that has died is not
// waited for longer.
inline constexpr int LateReplyMs = 8000;
inline constexpr int RemoteLateReplyMs = 15000;

}  // namespace platform::term
