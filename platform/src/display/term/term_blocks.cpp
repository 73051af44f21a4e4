// Half-block encoder: the frame scaled into the terminal's cells.
#include <algorithm>
#include <cstdio>

#include "display/term/term_graphics.h"

namespace platform::term {
namespace {

// Palette order (black, blue, green, cyan, red, magenta, brown, light grey)
// against the terminal's (black, red, green, yellow, blue, magenta, cyan,
// white); the bright eight follow the same order.
constexpr int TerminalOrder[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

void AppendColour(std::string& out, bool foreground, uint8_t index, bool trueColour) {
  char text[32];
  if (trueColour) {
    const screen::Rgb& c = screen::Palette[index];
    std::snprintf(text, sizeof text, "%d;2;%d;%d;%d", foreground ? 38 : 48, c.r, c.g, c.b);
  } else {
    const int n = TerminalOrder[index];
    std::snprintf(text, sizeof text, "%d", (n < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + n % 8);
  }
  out += text;
}

}  // namespace

int TerminalColour(uint8_t paletteIndex) { return TerminalOrder[paletteIndex & 0x0F]; }

BlockSize FitBlocks(int columns, int rows) {
  const int width = std::max(columns, 1);
  const int height = std::max(rows - 1, 1) * 2;
  // The smaller of the two scales, compared without rounding:
  // width / 640 against height / 480.
  if (width * screen::Height <= height * screen::Width) {
    if (width >= screen::Width) return {screen::Width, screen::Height};
    return {width, std::max(width * screen::Height / screen::Width, 1)};
  }
  if (height >= screen::Height) return {screen::Width, screen::Height};
  return {std::max(height * screen::Width / screen::Height, 1), height};
}

std::string EncodeBlocks(FrameRows frame, BlockSize size, bool trueColour) {
  const std::string pixels = Downscale(frame, size);
  const auto at = [&](int x, int y) -> uint8_t {
    if (y >= size.height) return 0;
    return static_cast<uint8_t>(
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x)]);
  };
  std::string out;
  out.reserve(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
  for (int y = 0; y < size.height; y += 2) {
    int upper = -1, lower = -1;  // colours in force on this line (-1: reset)
    for (int x = 0; x < size.width; ++x) {
      const uint8_t u = at(x, y);
      const uint8_t l = at(x, y + 1);
      if (u != upper || l != lower) {
        out += "\x1b[";
        if (u != upper) AppendColour(out, true, u, trueColour);
        if (u != upper && l != lower) out += ';';
        if (l != lower) AppendColour(out, false, l, trueColour);
        out += 'm';
        upper = u;
        lower = l;
      }
      out += "\xe2\x96\x80";
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

std::string EncodeCells(FrameRows frame, BlockSize size, bool trueColour) {
  const BlockSize cells{size.width, (size.height + 1) / 2};
  const std::string pixels = Downscale(frame, cells);
  std::string out;
  out.reserve(static_cast<std::size_t>(cells.width) * static_cast<std::size_t>(cells.height) * 2);
  for (int y = 0; y < cells.height; ++y) {
    int colour = -1;  // the background in force on this line (-1: reset)
    for (int x = 0; x < cells.width; ++x) {
      const uint8_t c = static_cast<uint8_t>(
          pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cells.width) + static_cast<std::size_t>(x)]);
      if (c != colour) {
        out += "\x1b[";
        AppendColour(out, false, c, trueColour);
        out += 'm';
        colour = c;
      }
      out += ' ';
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace platform::term
