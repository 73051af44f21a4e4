// The frame of a PNG scaled down as the platform scales it for a small
// window (screen::Downscale), written as a binary PPM in the palette's
// colours, padded with black to a client area's size: what a window of
// that size is to show.
//
//   scaled_png.exe IN.png CLIENT_WIDTH CLIENT_HEIGHT OUT.ppm
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_png.h"
#include "screen/screen.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  static uint8_t frame[platform::screen::Height][platform::screen::Width];
  std::wstring in;
  for (const char* c = argv[1]; *c; ++c) in += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  if (!testsupport::ReadPng(in.c_str(), frame)) {
    std::fprintf(stderr, "scaled_png: cannot read %s\n", argv[1]);
    return 1;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  int width = 0, height = 0;
  if (w * platform::screen::Height <= h * platform::screen::Width) {
    width = w;
    height = w * platform::screen::Height / platform::screen::Width;
  } else {
    height = h;
    width = h * platform::screen::Width / platform::screen::Height;
  }
  const int left = (w - width) / 2, top = (h - height) / 2;
  const std::string small = platform::screen::Downscale(frame, width, height);
  std::FILE* out = std::fopen(argv[4], "wb");
  if (!out) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      const auto c = inside ? static_cast<uint8_t>(small[static_cast<std::size_t>((y - top) * width + x - left)]) : 0;
      const platform::screen::Rgb& rgb = platform::screen::Palette[c & 0x0F];
      std::fputc(rgb.r, out);
      std::fputc(rgb.g, out);
      std::fputc(rgb.b, out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
