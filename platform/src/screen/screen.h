// The software screen every adapter shows: a 640 x 480 frame of colour
// indices, the default 16-colour palette, a line rasterizer and an 8 x 8 font.
#pragma once

#include <cstdint>
#include <string>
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

// `frame` (Frame or a test's) scaled down to width x height pixels, each at
// most the frame's and at least 1: in each output pixel's source box the
// most frequent non-black colour wins (ties to the lower index), black only
// where the box is all black, so that lines one pixel wide stay. Colour
// indices, row by row.
std::string Downscale(const uint8_t (*frame)[Width], int width, int height);

}  // namespace platform::screen
