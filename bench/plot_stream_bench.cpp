// The plot stream of ovalboth's whole run with the plotter on, into a disk
// file and into a device (/dev/null): bytes a second, and the write system
// calls the stream costs. The run is the program's main sequence with the
// channel opened on the file instead of the printer port and PlotterOn set;
// the screen side runs as usual into a PNG on /dev/null.
//
// Write calls are read from /proc/self/io (syscw) around one run; the same
// run with the plotter off is subtracted, which leaves the stream's own.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "in_turn.h"
#include "internal.h"
#include "oval/programs.h"
#include "platform/graphics.h"
#include "platform_testing.h"
#include "worldplot_testing.h"

namespace {

long WriteCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = -1;
  while (in >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// One whole run of ovalboth with the channel on `channel`; the channel is
// closed at the end, so the last block of a disk file is out.
void RunOvalboth(const std::string& channel, bool plotterOn) {
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("png:/dev/null");
  platform::testing::ScriptKeys("x");
  worldplot::PlotInit();
  worldplot::OpenPlotChannel(channel);
  oval::RunOptions options = oval::ShippedOptions;
  options.PlotterOn = plotterOn;
  oval::DrawPicture(ovalboth::Program, options);
  worldplot::ClosePlot();
  // Standard output as the next channel writes nothing and closes the file.
  worldplot::OpenPlotChannel("");
}

// A disk file for a channel, removed when the benchmarks end.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/worldplot-stream-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
  }
  ~TempFile() { ::unlink(path.c_str()); }
};

// The stream's file.
const std::string& StreamFile() {
  static const TempFile file;
  return file.path;
}

// The plotter-off run's own file: sharing the stream's, it would pay for
// truncating the stream that the run before it wrote.
const std::string& OffFile() {
  static const TempFile file;
  return file.path;
}

using Clock = std::chrono::steady_clock;

// One run's seconds, and the write calls it made.
double TimedRun(const std::string& channel, bool plotterOn, long& calls) {
  const long before = WriteCalls();
  const auto start = Clock::now();
  RunOvalboth(channel, plotterOn);
  const std::chrono::duration<double> took = Clock::now() - start;
  calls = WriteCalls() - before;
  return took.count();
}

constexpr int StreamRounds = 1000;

// The plotter-on run into the disk file and into the device, and the run
// with the plotter off (the screen's share, to subtract), in turn.
void BM_PlotStream(benchmark::State& state) {
  // The byte count of the stream, from one run into the disk file.
  RunOvalboth(StreamFile(), true);
  const long bytes = FileSize(StreamFile());
  long diskCalls = -1, deviceCalls = -1, offCalls = -1;
  const std::vector<benchsupport::Contender> contenders{
      [&] { return TimedRun(StreamFile(), true, diskCalls); },
      [&] { return TimedRun("/dev/null", true, deviceCalls); },
      [&] { return TimedRun(OffFile(), false, offCalls); },
  };
  benchsupport::Samples samples;
  for (auto _ : state) benchsupport::RunInTurn(contenders, 20, StreamRounds, samples);
  if (bytes <= 0) state.SkipWithError("no plot stream written");
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.counters["disk_write_calls"] = static_cast<double>(diskCalls - offCalls);
  state.counters["device_write_calls"] = static_cast<double>(deviceCalls - offCalls);
  benchsupport::ReportMilliseconds(state, "disk_ms", samples[0]);
  benchsupport::ReportMilliseconds(state, "device_ms", samples[1]);
  benchsupport::ReportMilliseconds(state, "off_ms", samples[2]);
  std::vector<double> own(samples[0].size());
  for (std::size_t r = 0; r < own.size(); ++r) own[r] = samples[0][r] - samples[2][r];
  benchsupport::ReportMilliseconds(state, "stream_own_ms", own);
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
}
BENCHMARK(BM_PlotStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The pass that counts a live target's stream before it is sent, so that its
// status line knows the total: ovalboth's drawing with no screen and nothing
// sent, what a plot to a serial port, a device or a printer costs more.
void BM_CountingPass(benchmark::State& state) {
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
  worldplot::PlotInit();
  worldplot::OpenPlotChannel(
      "/dev/null",
      {.Active = true, .Serial = false, .Speed = 9600, .Flow = platform::SerialFlow::Query, .TimeoutSeconds = 60});
  oval::RunOptions options = oval::ShippedOptions;
  options.PlotterOn = true;
  uint64_t total = 0;
  for (auto _ : state) {
    if (!worldplot::StartPlotCount()) {
      state.SkipWithError("no counting pass on a live device");
      break;
    }
    oval::DrawPicture(ovalboth::Program, options);
    worldplot::EndPlotCount();
    total = worldplot::PlotFile.Port.Total;
  }
  state.counters["stream_bytes"] = static_cast<double>(total);
  worldplot::OpenPlotChannel("");
  worldplot::testing::ResetPlotState();
}
BENCHMARK(BM_CountingPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
