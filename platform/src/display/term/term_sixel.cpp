// Sixel encoder of the frame.
//
// A band is six rows. For every colour that occurs in a band, one pass over
// the 640 columns writes that colour's sixels; the passes of a band are
// joined by "$" (back to the band's start) and bands by "-". Black is painted
// like any other colour, so the picture does not depend on the terminal's
// background. Runs of one sixel, long on this mostly empty frame, become
// "!count" and a pass stops after its last set sixel.
#include <cstdio>

#include "display/term/term_graphics.h"

namespace platform::term {
namespace {

constexpr int BandRows = 6;

void AppendRun(std::string& out, char sixel, int count) {
  if (count >= 4) {
    char text[16];
    std::snprintf(text, sizeof text, "!%d", count);
    out += text;
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

std::string PassThrough(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
  return out;
}

std::string EncodeSixel(FrameRows frame, bool passthrough) {
  std::string out;
  out.reserve(64 * 1024);
  // P2 = 1: pixels left at 0 stay as they are; every pixel is painted anyway.
  out += "\x1bP0;1;0q\"1;1;640;480";
  for (int i = 0; i < 16; ++i) {
    // Percent values, rounded: 170 goes out as 67 and 85 as 33.
    const screen::Rgb& c = screen::Palette[i];
    char text[32];
    std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", i, (c.r * 100 + 127) / 255, (c.g * 100 + 127) / 255,
                  (c.b * 100 + 127) / 255);
    out += text;
  }
  static uint8_t bits[16][screen::Width];  // one band: the sixel bits of each colour in each column
  for (int top = 0; top < screen::Height; top += BandRows) {
    uint16_t present = 0;
    int last[16];
    for (int c = 0; c < 16; ++c) last[c] = -1;
    for (int x = 0; x < screen::Width; ++x) {
      for (int c = 0; c < 16; ++c) bits[c][x] = 0;
      for (int r = 0; r < BandRows && top + r < screen::Height; ++r) {
        const int c = frame[top + r][x] & 0x0F;
        bits[c][x] = static_cast<uint8_t>(bits[c][x] | 1 << r);
        present = static_cast<uint16_t>(present | 1 << c);
        last[c] = x;
      }
    }
    if (top > 0) out += '-';
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if ((present & 1 << c) == 0) continue;
      if (!first) out += '$';
      first = false;
      char text[8];
      std::snprintf(text, sizeof text, "#%d", c);
      out += text;
      char run = static_cast<char>('?' + bits[c][0]);
      int count = 0;
      for (int x = 0; x <= last[c]; ++x) {
        const char sixel = static_cast<char>('?' + bits[c][x]);
        if (sixel != run) {
          AppendRun(out, run, count);
          run = sixel;
          count = 0;
        }
        ++count;
      }
      AppendRun(out, run, count);
    }
  }
  out += "\x1b\\";
  return passthrough ? PassThrough(out) : out;
}

}  // namespace platform::term
