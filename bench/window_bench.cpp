// The programs in a window on a private Xvfb:
//
// - StartToEndMarker: wall time from starting the program to the end marker
//   showing in its window (as the X server has it), the iteration's time.
// - CpuWhileWaiting: CPU the program uses while it waits for its key, as a
//   percentage of one core. One run ends right after the marker shows,
//   another waits some seconds more; the difference of their CPU times over
//   the extra seconds is the cost of waiting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "display_harness.h"

namespace {

using displaytest::Process;
using displaytest::XServer;

struct Program {
  const char* exe;
  const char* title;
};
const Program Programs[] = {{OVALBOTH_EXE, "ovalboth"}, {OVALONE_EXE, "ovalone"}, {WINDOW_PROBE_EXE, "windowprobe"}};

XServer& Server() {
  static XServer server;
  return server;
}

// Runs the program until its end marker shows, waits `extraSeconds` more, types a key.
// The time to the marker and the CPU seconds of the whole run; false if something failed.
bool Run(const Program& p, double extraSeconds, double& toMarker, double& cpu) {
  XServer& x = Server();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args;
  if (std::string(p.title) == "windowprobe") args.push_back("/dev/null");
  Process program(p.exe, args, {"DISPLAY=" + x.Name(), "GRAPH_DISPLAY=window"});
  unsigned long window = 0;
  while (!window && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    window = displaytest::FindWindow(x.Connection(), p.title);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!window) return false;
  while (!displaytest::ShowsEndMarker(x.Connection(), window)) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  toMarker = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (extraSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(extraSeconds));
  if (!displaytest::TypeKey(x, window, "space") || program.Wait(20) != 0) return false;
  displaytest::WaitForWindowGone(x.Connection(), p.title, 20);
  cpu = program.CpuSeconds();
  return true;
}

void StartToEndMarker(benchmark::State& state) {
  const Program& p = Programs[state.range(0)];
  state.SetLabel(p.title);
  if (!Server().Ok()) return state.SkipWithError("Xvfb did not start");
  for (auto _ : state) {
    double toMarker = 0, cpu = 0;
    if (!Run(p, 0, toMarker, cpu)) return state.SkipWithError("no window with the end marker");
    state.SetIterationTime(toMarker);
    state.counters["cpu_ms_per_run"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  }
}

void CpuWhileWaiting(benchmark::State& state) {
  const Program& p = Programs[state.range(0)];
  const double waitSeconds = 4;
  state.SetLabel(p.title);
  if (!Server().Ok()) return state.SkipWithError("Xvfb did not start");
  for (auto _ : state) {
    double toMarker = 0, quick = 0, waited = 0;
    if (!Run(p, 0, toMarker, quick) || !Run(p, waitSeconds, toMarker, waited))
      return state.SkipWithError("no window with the end marker");
    state.counters["wait_cpu_percent"] =
        benchmark::Counter(100 * (waited - quick) / waitSeconds, benchmark::Counter::kAvgIterations);
    state.counters["run_cpu_ms"] = benchmark::Counter(quick * 1e3, benchmark::Counter::kAvgIterations);
  }
}

BENCHMARK(StartToEndMarker)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CpuWhileWaiting)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
