// The pieces of a headless run inside one process: drawing ovalboth's whole
// picture into the frame, and writing that frame as a PNG, with the PNG
// adapter and with other libpng settings for comparison (file size beside
// each time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "internal.h"
#include "oval/programs.h"
#include "platform/graphics.h"
#include "platform_testing.h"
#include "screen/screen.h"
#include "worldplot_testing.h"

#if __has_include("display/adapter.h")
#include "display/adapter.h"
#define BENCH_HAS_PNG_ADAPTER 1
#endif

namespace {

namespace screen = platform::screen;

// ovalboth's main sequence up to the key wait: set-up, frame, axes and ticks,
// the oval and the legend.
void BM_OvalbothPicture(benchmark::State& state) {
  for (auto _ : state) {
    benchsupport::DrawOvalbothPicture();
    benchmark::DoNotOptimize(screen::Frame);
  }
  platform::testing::ResetGraphics();
  worldplot::testing::ResetPlotState();
}
BENCHMARK(BM_OvalbothPicture)->Unit(benchmark::kMicrosecond);

#ifdef BENCH_HAS_PNG_ADAPTER
void BM_PngAdapter(benchmark::State& state) {
  benchsupport::DrawOvalbothPicture();
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  char reason[200];
  for (auto _ : state) {
    if (!platform::adapters::WritePng(fd, reason, sizeof reason)) state.SkipWithError(reason);
  }
  ::close(fd);
  platform::testing::ResetGraphics();
  worldplot::testing::ResetPlotState();
}
BENCHMARK(BM_PngAdapter)->Unit(benchmark::kMicrosecond);
#endif

struct Settings {
  int filter;    // PNG_FILTER_* mask, or -1 for libpng's choice
  int level;     // zlib level, or -2 for libpng's choice
  int strategy;  // Z_* strategy, or -1 for libpng's choice
};

void Collect(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<png_byte>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// The frame as a 4-bit palette PNG in memory with the given settings.
bool EncodeFrame(const Settings& s, std::vector<png_byte>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  static png_byte row[screen::Width / 2];
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, Collect, NoFlush);
    png_set_IHDR(png, info, screen::Width, screen::Height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {screen::Palette[i].r, screen::Palette[i].g, screen::Palette[i].b};
    png_set_PLTE(png, info, palette, 16);
    if (s.filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filter);
    if (s.level >= -1) png_set_compression_level(png, s.level);
    if (s.strategy >= 0) png_set_compression_strategy(png, s.strategy);
    png_write_info(png, info);
    for (int y = 0; y < screen::Height; ++y) {
      for (int i = 0; i < screen::Width / 2; ++i) {
        row[i] = static_cast<png_byte>((screen::Frame[y][2 * i] & 0x0F) << 4 | (screen::Frame[y][2 * i + 1] & 0x0F));
      }
      png_write_row(png, row);
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

void RunEncode(benchmark::State& state, Settings s) {
  benchsupport::DrawOvalbothPicture();
  std::vector<png_byte> out;
  out.reserve(1 << 18);
  for (auto _ : state) {
    if (!EncodeFrame(s, out)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = static_cast<double>(out.size());
  platform::testing::ResetGraphics();
  worldplot::testing::ResetPlotState();
}

BENCHMARK_CAPTURE(RunEncode, LibpngDefaults, Settings{-1, -2, -1})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, NoFilterRle1, Settings{PNG_FILTER_NONE, 1, Z_RLE})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, NoFilterRle9, Settings{PNG_FILTER_NONE, 9, Z_RLE})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, NoFilterLevel1, Settings{PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, NoFilterHuffman, Settings{PNG_FILTER_NONE, 1, Z_HUFFMAN_ONLY})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, SubFilterRle1, Settings{PNG_FILTER_SUB, 1, Z_RLE})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunEncode, NoFilterStored, Settings{PNG_FILTER_NONE, 0, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
