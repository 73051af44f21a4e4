// The frame scaled down for an output smaller than it: a terminal's cells, a
// window the window manager made smaller than the frame.
#include <string>

#include "screen/screen.h"

namespace platform::screen {

std::string Downscale(const uint8_t (*frame)[Width], int width, int height) {
  std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\0');
  for (int oy = 0; oy < height; ++oy) {
    const int y0 = oy * Height / height;
    const int y1 = (oy + 1) * Height / height;
    for (int ox = 0; ox < width; ++ox) {
      const int x0 = ox * Width / width;
      const int x1 = (ox + 1) * Width / width;
      int count[16] = {};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) ++count[frame[y][x] & 0x0F];
      }
      // Lines are one pixel wide: any colour beats the black around it.
      int best = 0;
      for (int c = 1; c < 16; ++c) {
        if (count[c] > 0 && (best == 0 || count[c] > count[best])) best = c;
      }
      pixels[static_cast<std::size_t>(oy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(ox)] =
          static_cast<char>(best);
    }
  }
  return pixels;
}

}  // namespace platform::screen
