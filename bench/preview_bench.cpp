// The preview's cost: ovalboth's stream read and made an SVG in memory,
// and whole runs of ovalboth into a plot file with and without --preview,
// start to exit. The size of the SVG is compared with hp2xx's SVG of the same
// stream where hp2xx is installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "preview/preview.h"

extern char** environ;

namespace {

// A directory for the runs' files, removed with them at the end.
struct TempDirectory {
  std::string path;
  TempDirectory() {
    char name[] = "/tmp/worldplot-preview-XXXXXX";
    const char* made = ::mkdtemp(name);
    path = made ? made : "";
  }
  ~TempDirectory() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

const std::string& Dir() {
  static const TempDirectory dir;
  return dir.path;
}

// ovalboth with args, standard input and output on /dev/null, the picture
// into a PNG on /dev/null; true when it exits with 0.
bool RunOvalboth(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(OVALBOTH_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string display = "GRAPH_DISPLAY=png:/dev/null";
  std::vector<char*> envp{display.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, OVALBOTH_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string& Stream() {
  static const std::string stream = [] {
    RunOvalboth({"--plot", Dir() + "/stream.plt"});
    return Read(Dir() + "/stream.plt");
  }();
  return stream;
}

void BM_PreviewInProcess(benchmark::State& state) {
  const std::string& stream = Stream();
  const preview::Sheet a4{"A4", 8400, 11880, 7910, 10860};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const preview::Plot plot = preview::ReadPlotStream(stream);
    const std::string svg = preview::WriteSvg(plot, {.Program = "ovalboth", .Paper = a4});
    benchmark::DoNotOptimize(svg.data());
    bytes = svg.size();
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
  // hp2xx's SVG of the same HP-GL/2, for the size only.
  const std::size_t begin = stream.find("\x1b%0B") + 4;
  std::ofstream(Dir() + "/stream.hpgl", std::ios::binary) << stream.substr(begin, stream.rfind("\x1b"
                                                                                               "E") -
                                                                                      begin);
  const std::string hp2xx = "hp2xx -q -m svg -f '" + Dir() + "/hp2xx.svg' '" + Dir() + "/stream.hpgl' >/dev/null 2>&1";
  if (std::system(hp2xx.c_str()) == 0)
    state.counters["hp2xx_svg_bytes"] = static_cast<double>(Read(Dir() + "/hp2xx.svg").size());
}
BENCHMARK(BM_PreviewInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

void RunProcess(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (!RunOvalboth(args)) {
      state.SkipWithError("ovalboth did not exit with 0");
      return;
    }
  }
}

void BM_OvalbothPlotFile(benchmark::State& state) { RunProcess(state, {"--plot", Dir() + "/run.plt"}); }
BENCHMARK(BM_OvalbothPlotFile)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_OvalbothPlotFileAndPreview(benchmark::State& state) {
  RunProcess(state, {"--plot", Dir() + "/run.plt", "--preview", Dir() + "/run.svg"});
}
BENCHMARK(BM_OvalbothPlotFileAndPreview)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_OvalbothPreviewAlone(benchmark::State& state) { RunProcess(state, {"--preview", Dir() + "/alone.svg"}); }
BENCHMARK(BM_OvalbothPreviewAlone)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
