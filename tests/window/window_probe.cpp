// A stand-in program for the window tests: draws a test picture straight into
// the frame through the window adapter, waits for a key the way the library
// does (typed-ahead keys dropped, then one key), closes the window and prints
// the keys it read on standard output.
//
//   window_probe FRAME_FILE [DRAW_MS]
//
// FRAME_FILE receives the frame (640 x 480 colour indices, row by row) when
// the wait begins. DRAW_MS stretches the drawing over that many milliseconds,
// so that a test can type while it is made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "display/window/window.h"
#include "screen/screen.h"

namespace screen = platform::screen;
namespace window = platform::window;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int drawMs = argc > 2 ? std::atoi(argv[2]) : 0;
  if (!window::Available() || !window::Open("windowprobe")) {
    std::fputs("no window\n", stderr);
    return 1;
  }
  screen::Clear();
  // Bands of all 16 colours, then lines, text and the end marker last.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < screen::Width; ++x) screen::Frame[y][x] = static_cast<uint8_t>(x / 40);
  window::FrameChanged();
  const int steps = 200;
  for (int i = 0; i < steps; ++i) {
    screen::DrawLine(0, 60 + i, 639 - i, 479, static_cast<uint8_t>(1 + i % 15));
    for (int x = i; x < screen::Width; x += 97) screen::Frame[100 + i][x] = static_cast<uint8_t>(i % 16);
    window::FrameChanged();
    if (drawMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(drawMs / steps));
  }
  screen::DrawText(8, 48, "windowprobe", 15);
  const int mx = 639, my = 479;
  const int marker[6][4] = {{mx - 10, my - 10, mx - 10, my - 30}, {mx - 10, my - 30, mx - 30, my - 30},
                            {mx - 30, my - 30, mx - 30, my - 10}, {mx - 30, my - 10, mx - 10, my - 10},
                            {mx - 10, my - 10, mx - 30, my - 30}, {mx - 30, my - 10, mx - 10, my - 30}};
  for (const auto& l : marker) {
    // The line rasterizer may still be a placeholder; the marker is set pixel by pixel too.
    screen::DrawLine(l[0], l[1], l[2], l[3], 8);
    window::FrameChanged();
  }
  for (int d = 0; d <= 20; ++d) {
    screen::Frame[my - 10 - d][mx - 10] = screen::Frame[my - 10 - d][mx - 30] = 8;
    screen::Frame[my - 30][mx - 10 - d] = screen::Frame[my - 10][mx - 10 - d] = 8;
    screen::Frame[my - 10 - d][mx - 10 - d] = screen::Frame[my - 10 - d][mx - 30 + d] = 8;
  }
  window::FrameChanged();

  if (std::FILE* f = std::fopen(argv[1], "wb")) {
    std::fwrite(screen::Frame, 1, sizeof screen::Frame, f);
    std::fclose(f);
  }
  int dropped = 0;
  while (window::KeyPressed()) {
    window::ReadKey();
    ++dropped;
  }
  // Like the library's key wait: the typed-ahead keys dropped, then one key,
  // waited for in the window.
  const char key = window::ReadKey();
  std::printf("dropped %d keys:", dropped);
  std::printf(" %d", static_cast<unsigned char>(key));
  while (window::KeyPressed()) std::printf(" %d", static_cast<unsigned char>(window::ReadKey()));
  std::printf("\n");
  window::Close();
  return 0;
}
