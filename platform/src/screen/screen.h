// The software screen every adapter shows: a 640 x 480 frame of colour
// indices, the default 16-colour palette, a line rasterizer and an 8 x 8 font.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::screen {

constexpr int Width = 640;
constexpr int Height = 480;

struct Rgb {
  uint8_t r, g, b;
};

extern uint8_t Frame[Height][Width];  // colour index 0..15 of every pixel
extern const Rgb Palette[16];         // the default 16-colour palette

void Clear();                                                        // every pixel to colour 0
void DrawLine(int x1, int y1, int x2, int y2, uint8_t colour);       // both end points drawn; clipped at the edge
void DrawText(int x, int y, std::string_view text, uint8_t colour);  // 8 x 8 glyphs, top-left at (x, y)

}  // namespace platform::screen
