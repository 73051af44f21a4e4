// The start of a picture against the quickest viewers, measured in turn:
//
// - BM_WindowStartAgainstFeh/0, /1 and /2: from the start of the program to
//   its picture complete in its window on a private Xvfb (the end marker
//   shows, as the X server has it): on 1280 x 1024 (the picture at scale 2)
//   with no window manager and under openbox, and on 1024 x 768 (at scale
//   1, as feh shows it) with none; against feh showing the PNG of the same
//   picture, looked for the same way.
// - BM_TermStartAgainstImg2sixel: from the start to the whole sixel picture
//   read from a pseudo-terminal that answers the queries at once; against
//   img2sixel on the same PNG.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display_harness.h"
#include "fake_terminal.h"
#include "in_turn.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 20;

std::string PicturePng() {
  static const std::string path = [] {
    const std::string dir = testsupport::MakeTempDir();
    const std::string png = dir + "/ovalboth.png";
    testsupport::Run({.exe = OVALBOTH_EXE, .set = {"GRAPH_DISPLAY=png:" + png}});
    return png;
  }();
  return path;
}

// Ours and the peer in turn, Rounds rounds: both times and ours per the peer's.
void InTurn(benchmark::State& state, const std::vector<benchsupport::Contender>& contenders, const std::string& peer) {
  benchsupport::Samples samples;
  for (auto _ : state) {
    if (!benchsupport::RunInTurn(contenders, 3, Rounds, samples)) return state.SkipWithError("a run failed");
  }
  state.counters["rounds"] = Rounds;
  benchsupport::ReportMilliseconds(state, "ovalboth_ms", samples[0]);
  benchsupport::ReportMilliseconds(state, peer + "_ms", samples[1]);
  benchsupport::ReportSpread(state, "per_" + peer, benchsupport::PerRound(samples[0], samples[1]));
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds from the start of the program to the end marker in its window
// titled `title`; then it is ended by a key, or else by SIGTERM. Negative on failure.
double ToEndMarker(const displaytest::XServer& x, const std::string& exe, const std::vector<std::string>& args,
                   const std::string& title, bool endWithKey) {
  const auto start = Clock::now();
  displaytest::Process program(exe, args, {"DISPLAY=" + x.Name(), "GRAPH_DISPLAY=window"});
  unsigned long window = 0;
  while (!window && Since(start) < 20) {
    window = displaytest::FindWindow(x.Connection(), title);
    if (!window) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (!window) return -1;
  while (!displaytest::ShowsEndMarker(x.Connection(), window)) {
    if (Since(start) > 20) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double seconds = Since(start);
  if (endWithKey) {
    if (!displaytest::TypeKey(x, window, "space") || program.Wait(20) != 0) return -1;
  } else {
    kill(program.Pid(), SIGTERM);
    program.Wait(20);
  }
  displaytest::WaitForWindowGone(x.Connection(), title, 20);
  return seconds;
}

void BM_WindowStartAgainstFeh(benchmark::State& state) {
  if (!displaytest::Installed("feh")) return state.SkipWithError("feh is not installed (scripts/setup.sh installs it)");
  // The picture at scale 2 on the screen of 1280 x 1024, at 1 (as feh shows it) on 1024 x 768.
  displaytest::XServer x(state.range(0) == 2 ? "1024x768x24" : "1280x1024x24");
  if (!x.Ok()) return state.SkipWithError("Xvfb did not start");
  std::unique_ptr<displaytest::WindowManager> manager;
  if (state.range(0) == 1) {
    manager = std::make_unique<displaytest::WindowManager>(x, 0);
    if (!manager->Ok()) return state.SkipWithError(manager->Trouble().c_str());
  }
  const std::string png = PicturePng();
  InTurn(state,
         {[&] { return ToEndMarker(x, OVALBOTH_EXE, {}, "ovalboth", true); },
          [&] {
            return ToEndMarker(x, "feh", {"--title", "fehpicture", png}, "fehpicture", false);
          }},
         "feh");
}
BENCHMARK(BM_WindowStartAgainstFeh)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seconds from the start to the end of the sixel picture on the terminal
// (its string terminator); negative on failure. `replies` answer the
// program's queries.
double ToSixelEnd(const std::string& exe, const std::vector<std::string>& args, const char* replies) {
  termtest::FakeTerminal terminal(120, 45);
  const auto start = Clock::now();
  if (!terminal.Start(exe, {"TERM=xterm-256color"}, false, args)) return -1;
  if (replies) {
    if (!terminal.ReadUntil("\x1b[c", 10)) return -1;
    terminal.Type(replies);
  }
  if (!terminal.ReadUntil("\x1bP", 10) || !terminal.ReadUntil("\x1b\\", 10, terminal.Output().find("\x1bP"))) return -1;
  const double seconds = Since(start);
  terminal.Type("q");
  terminal.Wait(10);
  return seconds;
}

void BM_TermStartAgainstImg2sixel(benchmark::State& state) {
  if (!displaytest::Installed("img2sixel"))
    return state.SkipWithError("img2sixel is not installed (scripts/setup.sh installs libsixel-bin)");
  const std::string png = PicturePng();
  InTurn(state,
         {[] { return ToSixelEnd(OVALBOTH_EXE, {}, "\x1b[4;600;800t\x1b[6;15;8t\x1b[?63;1;2;4c"); },
          [&] { return ToSixelEnd("img2sixel", {png}, nullptr); }},
         "img2sixel");
}
BENCHMARK(BM_TermStartAgainstImg2sixel)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
