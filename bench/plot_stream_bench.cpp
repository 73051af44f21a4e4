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

#include <cstdio>
#include <fstream>
#include <string>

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

// The disk file of the stream, removed when the benchmarks end.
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

const std::string& StreamFile() {
  static const TempFile file;
  return file.path;
}

void RunStream(benchmark::State& state, const std::string& channel, bool plotterOn) {
  // The byte count of the stream, from one run into the disk file.
  RunOvalboth(StreamFile(), true);
  const long bytes = FileSize(StreamFile());

  long calls = -1;
  for (auto _ : state) {
    const long before = WriteCalls();
    RunOvalboth(channel, plotterOn);
    calls = WriteCalls() - before;
  }
  if (bytes <= 0) state.SkipWithError("no plot stream written");
  if (plotterOn) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["stream_bytes"] = plotterOn ? static_cast<double>(bytes) : 0;
  state.counters["write_calls"] = static_cast<double>(calls);
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
}

void BM_PlotStreamDiskFile(benchmark::State& state) { RunStream(state, StreamFile(), true); }
BENCHMARK(BM_PlotStreamDiskFile)->Unit(benchmark::kMicrosecond);

void BM_PlotStreamDevice(benchmark::State& state) { RunStream(state, "/dev/null", true); }
BENCHMARK(BM_PlotStreamDevice)->Unit(benchmark::kMicrosecond);

// The same run with the plotter off: its time and write calls are the
// screen's share, to subtract.
void BM_PlotterOff(benchmark::State& state) { RunStream(state, StreamFile(), false); }
BENCHMARK(BM_PlotterOff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
