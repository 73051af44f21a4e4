// The 8 x 8 font and text drawing.
#include "screen/font.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "screen/screen.h"

namespace {

using platform::screen::Frame;
using platform::screen::Glyph;
using platform::screen::Height;
using platform::screen::Width;

bool GlyphPixel(unsigned char c, int col, int row) { return (Glyph(c)[row] & (0x80u >> col)) != 0; }

// Pixels set outside the cell at (x, y) and the pixels of the cell that
// differ from the glyph.
int StrayPixels(unsigned char c, int x, int y) {
  int stray = 0;
  for (int py = 0; py < Height; ++py) {
    for (int px = 0; px < Width; ++px) {
      bool inCell = px >= x && px < x + 8 && py >= y && py < y + 8;
      bool want = inCell && GlyphPixel(c, px - x, py - y);
      stray += (Frame[py][px] != 0) != want;
    }
  }
  return stray;
}

TEST(Font, EveryPrintableGlyphDrawsInsideItsCell) {
  for (int c = 32; c <= 126; ++c) {
    SCOPED_TRACE(std::string("character '") + static_cast<char>(c) + "'");
    platform::screen::Clear();
    platform::screen::DrawText(16, 24, std::string(1, static_cast<char>(c)), 14);
    EXPECT_EQ(StrayPixels(static_cast<unsigned char>(c), 16, 24), 0);
    int set = 0;
    for (int row = 0; row < 8; ++row) {
      set += __builtin_popcount(Glyph(static_cast<unsigned char>(c))[row]);
      // Columns 0 and 7 stay clear, so that neighbouring characters never touch.
      EXPECT_FALSE(GlyphPixel(static_cast<unsigned char>(c), 0, row));
      EXPECT_FALSE(GlyphPixel(static_cast<unsigned char>(c), 7, row));
    }
    EXPECT_EQ(set == 0, c == ' ');
  }
}

TEST(Font, GlyphsAreDistinct) {
  for (int a = 32; a <= 126; ++a) {
    for (int b = a + 1; b <= 126; ++b) {
      EXPECT_NE(std::memcmp(Glyph(static_cast<unsigned char>(a)), Glyph(static_cast<unsigned char>(b)), 8), 0)
          << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "'";
    }
  }
}

TEST(Font, OtherBytesShowTheBox) {
  const uint8_t* box = Glyph(0);
  for (int c : {1, 9, 10, 31, 127, 128, 0x84, 0xE1, 255}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(std::memcmp(Glyph(static_cast<unsigned char>(c)), box, 8), 0);
  }
  for (int c = 32; c <= 126; ++c) EXPECT_NE(std::memcmp(Glyph(static_cast<unsigned char>(c)), box, 8), 0);
}

// Text drawn pixel by pixel with a bounds check, for comparison.
uint8_t Expected[Height][Width];
void ReferenceText(long x, long y, std::string_view text, uint8_t colour) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        long px = x + 8 * static_cast<long>(k) + col, py = y + row;
        if (px < 0 || px >= Width || py < 0 || py >= Height) continue;
        if (GlyphPixel(static_cast<unsigned char>(text[k]), col, row)) Expected[py][px] = colour;
      }
    }
  }
}

TEST(DrawText, ClippedAtTheScreenEdge) {
  struct Case {
    const char* name;
    int x, y;
  } cases[] = {
      {"Inside", 1, 0},
      {"OverLeftEdge", -13, 100},
      {"OverTopEdge", 40, -5},
      {"OverRightEdge", 600, 50},
      {"OverBottomEdge", 200, 475},
      {"BottomRightCorner", 635, 477},
      {"TopLeftCorner", -3, -3},
      {"AboveScreen", 10, -8},
      {"BelowScreen", 10, 480},
      {"RightOfScreen", 640, 10},
      {"FarLeftReachingIn", -640, 0},
      {"Int16Extremes", -32768, 32767},
      {"IntExtremes", INT_MIN, INT_MAX},
      {"IntFarRight", INT_MAX, 10},
      {"IntFarUp", 0, INT_MIN},
  };
  // Every printable character, twice: wider than the screen.
  std::string text;
  for (int i = 0; i < 2; ++i)
    for (char c = 32; c <= 126; ++c) text += c;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::screen::Clear();
    std::memset(Expected, 0, sizeof Expected);
    platform::screen::DrawText(c.x, c.y, text, 11);
    ReferenceText(c.x, c.y, text, 11);
    EXPECT_EQ(std::memcmp(Frame, Expected, sizeof Frame), 0);
  }
}

TEST(DrawText, OnlySetPixelsChange) {
  platform::screen::Clear();
  platform::screen::DrawLine(0, 4, 639, 4, 2);
  platform::screen::DrawText(0, 0, "--", 15);  // the dash is on row 3
  EXPECT_EQ(Frame[3][1], 15);
  EXPECT_EQ(Frame[4][0], 2);
  EXPECT_EQ(Frame[4][5], 2);
  EXPECT_EQ(Frame[4][12], 2);
}

}  // namespace
