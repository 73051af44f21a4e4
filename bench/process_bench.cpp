// The programs as processes: a whole headless run from start to exit with the
// PNG written, against /bin/true as the floor of starting a process; the peak
// resident memory of the run; and the CPU the run uses while it waits for its
// final key, with standard input a pipe or a terminal that stays open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "in_turn.h"

namespace {

struct Run {
  pid_t pid;
  int status;
  struct rusage usage;
};

// Starts `exe` with only the given environment, standard input from
// `stdinFd` and the other two streams on /dev/null.
pid_t Start(const char* exe, const std::vector<std::string>& env, int stdinFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(exe), nullptr};
  pid_t pid = -1;
  const int err = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

Run Finish(pid_t pid) {
  Run run{pid, -1, {}};
  while (wait4(pid, &run.status, 0, &run.usage) < 0) {
  }
  return run;
}

bool ExitedZero(const Run& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

int DevNull() {
  static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd;
}

// A directory for the pictures of the runs, removed with them at the end.
struct TempDirectory {
  std::string path;
  TempDirectory() {
    char name[] = "/tmp/worldplot-bench-XXXXXX";
    const char* made = mkdtemp(name);
    path = made ? made : "";
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

const std::string& TempDir() {
  static const TempDirectory dir;
  return dir.path;
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Start to exit, wall clock, in seconds; negative when the run did not exit
// with 0.
double TimedRun(const char* exe, const std::vector<std::string>& env) {
  const auto start = std::chrono::steady_clock::now();
  const Run run = Finish(Start(exe, env, DevNull()));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return ExitedZero(run) ? took.count() : -1;
}

constexpr int HeadlessRounds = 3000;

// A headless run of each program against /bin/true, the floor of starting a
// process, launched in turn: /bin/true, ovalboth, ovalone, ovalboth again,
// /bin/true, ... Each program writes over the picture of its previous run,
// as a run made again does; the second ovalboth writes a picture of a new
// name each round, which spares it the file system's flush of a file moved
// over another. The ratios are taken round by round.
void BM_HeadlessAgainstFloor(benchmark::State& state) {
  const std::string bothPng = TempDir() + "/ovalboth.png";
  const std::string onePng = TempDir() + "/ovalone.png";
  const std::vector<std::string> bothEnv{"GRAPH_DISPLAY=png:" + bothPng};
  const std::vector<std::string> oneEnv{"GRAPH_DISPLAY=png:" + onePng};
  const std::vector<benchsupport::Contender> contenders{
      [] { return TimedRun("/bin/true", {}); },
      [&] { return TimedRun(OVALBOTH_EXE, bothEnv); },
      [&] { return TimedRun(OVALONE_EXE, oneEnv); },
      [&, round = 0]() mutable {
        const std::vector<std::string> env{"GRAPH_DISPLAY=png:" + TempDir() + "/new-" + std::to_string(round++) +
                                           ".png"};
        return TimedRun(OVALBOTH_EXE, env);
      },
  };
  benchsupport::Samples samples;
  for (auto _ : state) {
    if (!benchsupport::RunInTurn(contenders, 20, HeadlessRounds, samples)) {
      state.SkipWithError("a run did not exit with 0");
      return;
    }
  }
  const long size = FileSize(bothPng);
  if (size <= 0) state.SkipWithError("no PNG written");
  state.counters["png_bytes"] = static_cast<double>(size);
  state.counters["rounds"] = HeadlessRounds;
  benchsupport::ReportMilliseconds(state, "true_ms", samples[0]);
  benchsupport::ReportMilliseconds(state, "ovalboth_ms", samples[1]);
  benchsupport::ReportMilliseconds(state, "ovalone_ms", samples[2]);
  benchsupport::ReportMilliseconds(state, "ovalboth_new_ms", samples[3]);
  benchsupport::ReportSpread(state, "ovalboth_per_floor", benchsupport::PerRound(samples[1], samples[0]));
  benchsupport::ReportSpread(state, "ovalone_per_floor", benchsupport::PerRound(samples[2], samples[0]));
  benchsupport::ReportSpread(state, "ovalboth_new_per_floor", benchsupport::PerRound(samples[3], samples[0]));
}
BENCHMARK(BM_HeadlessAgainstFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The peak resident memory of a run, in KiB: VmHWM of the process when it
// stops at its exit under ptrace. The rusage of a spawned child is no good
// here: the kernel counts the spawning process's own peak into it when the
// child starts by vfork, as posix_spawn does.
long PeakKib(const char* exe, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(exe), nullptr};
  const int devNull = DevNull();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::dup2(devNull, 0);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(exe, argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;  // stop at exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peak = -1;
  while (::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
      }
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void RunPeak(benchmark::State& state, const char* exe, const std::vector<std::string>& env) {
  long peak = -1;
  for (auto _ : state) peak = PeakKib(exe, env);
  if (peak < 0) state.SkipWithError("the run did not end with 0");
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

void BM_PeakMemoryTrue(benchmark::State& state) { RunPeak(state, "/bin/true", {}); }
BENCHMARK(BM_PeakMemoryTrue)->Iterations(1)->UseRealTime();

void BM_PeakMemoryOvalboth(benchmark::State& state) {
  RunPeak(state, OVALBOTH_EXE, {"GRAPH_DISPLAY=png:" + TempDir() + "/peak.png"});
}
BENCHMARK(BM_PeakMemoryOvalboth)->Iterations(1)->UseRealTime();

void BM_PeakMemoryOvalone(benchmark::State& state) {
  RunPeak(state, OVALONE_EXE, {"GRAPH_DISPLAY=png:" + TempDir() + "/peak.png"});
}
BENCHMARK(BM_PeakMemoryOvalone)->Iterations(1)->UseRealTime();

// CPU time of a process so far, in nanoseconds (first field of schedstat).
double CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns;
}

bool MapsLibrary(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// The run is given time to draw, then its CPU is read twice, two seconds
// apart, while it waits for the key; then the key is sent. While it waits the
// process also shows whether the desktop-window library is mapped.
void RunKeyWait(benchmark::State& state, int stdinFd, int keyFd) {
  const std::string png = TempDir() + "/keywait.png";
  double waitNs = 0;
  bool sdl = false;
  for (auto _ : state) {
    const pid_t pid = Start(OVALBOTH_EXE, {"GRAPH_DISPLAY=png:" + png}, stdinFd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = CpuNs(pid);
    sdl = MapsLibrary(pid, "libSDL2");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double after = CpuNs(pid);
    const char key = 'x';
    if (::write(keyFd, &key, 1) != 1) state.SkipWithError("the key could not be sent");
    const Run run = Finish(pid);
    if (!ExitedZero(run) || before < 0 || after < 0) {
      state.SkipWithError("the run did not wait and end as it should");
      return;
    }
    waitNs = after - before;
  }
  state.counters["wait_cpu_us"] = waitNs / 1000.0;
  state.counters["sdl_mapped"] = sdl ? 1 : 0;
}

void BM_KeyWaitPipe(benchmark::State& state) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  RunKeyWait(state, fds[0], fds[1]);
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_KeyWaitPipe)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_KeyWaitTerminal(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  RunKeyWait(state, slave, master);
  ::close(slave);
  ::close(master);
}
BENCHMARK(BM_KeyWaitTerminal)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
