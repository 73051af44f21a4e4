// The terminal adapter: each encoder on ovalboth's frame, and the real
// program on a fake terminal that answers at once, from its start to the
// picture complete on the terminal (the key wait has begun).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "display/adapter.h"
#include "display/term/term_graphics.h"
#include "fake_terminal.h"
#include "screen/screen.h"

namespace {

namespace screen = platform::screen;
namespace term = platform::term;

void BM_TermEncodeSixel(benchmark::State& state) {
  benchsupport::DrawOvalbothPicture();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = term::EncodeSixel(screen::Frame).size();
  state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TermEncodeSixel)->Unit(benchmark::kMicrosecond);

void BM_TermEncodeKitty(benchmark::State& state) {
  benchsupport::DrawOvalbothPicture();
  std::size_t bytes = 0;
  std::string png;
  char reason[160];
  for (auto _ : state) {
    if (!platform::adapters::EncodePng(png, reason, sizeof reason)) state.SkipWithError(reason);
    bytes = term::EncodeKitty(png).size();
  }
  state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TermEncodeKitty)->Unit(benchmark::kMicrosecond);

// The kitty picture for a window with fewer pixels than the frame (kitty's
// default 80 x 24 cells of 8 x 16 pixels): scaled by the half blocks' rule,
// then PNG and base64.
void BM_TermEncodeKittyScaled(benchmark::State& state) {
  benchsupport::DrawOvalbothPicture();
  std::size_t bytes = 0;
  std::string png;
  char reason[160];
  const term::KittySize fit = term::FitKitty(80, 24, 8, 16);
  for (auto _ : state) {
    const std::string pixels = term::Downscale(screen::Frame, {fit.width, fit.height});
    if (!platform::adapters::EncodePng(png, pixels, fit.width, fit.height, reason, sizeof reason))
      state.SkipWithError(reason);
    bytes = term::EncodeKitty(png).size();
  }
  state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TermEncodeKittyScaled)->Unit(benchmark::kMicrosecond);

void BM_TermEncodeBlocks(benchmark::State& state) {
  benchsupport::DrawOvalbothPicture();
  std::size_t bytes = 0;
  const term::BlockSize size = term::FitBlocks(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) bytes = term::EncodeBlocks(screen::Frame, size, false).size();
  state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TermEncodeBlocks)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// Start of the program to the picture complete, the terminal answering the
// queries the moment they arrive; so the time is the program's own.
void PictureComplete(benchmark::State& state, const char* replies) {
  for (auto _ : state) {
    termtest::FakeTerminal terminal(120, 45);
    const auto start = termtest::Clock::now();
    if (!terminal.Start(OVALBOTH_EXE, {"TERM=xterm-256color"}) || !terminal.ReadUntil("\x1b[c", 10)) {
      state.SkipWithError("no queries");
      return;
    }
    terminal.Type(replies);
    if (!terminal.ReadUntilRaw("\x1b[0m\x1b[H\x1b[2J", 10)) {
      state.SkipWithError("no picture");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(termtest::Clock::now() - start).count());
    state.PauseTiming();
    terminal.Type("q");
    terminal.Wait(10);
    state.ResumeTiming();
  }
}

void BM_TermPictureSixel(benchmark::State& state) {
  PictureComplete(state, "\x1b[4;600;800t\x1b[6;15;8t\x1b[?63;1;2;4c");
}
void BM_TermPictureKitty(benchmark::State& state) { PictureComplete(state, "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"); }
void BM_TermPictureBlocks(benchmark::State& state) { PictureComplete(state, "\x1b[?62;22c"); }
BENCHMARK(BM_TermPictureSixel)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TermPictureKitty)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TermPictureBlocks)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
