#include "support/launch.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace testsupport {

namespace {

constexpr uid_t Nobody = 65534;

// A cross build's own programs start through its emulator, so that a test
// runs them whether or not the kernel has a handler for their format; every
// other program (hp2xx, a terminal) is the host's and starts as it is.
bool ThroughEmulator(const std::string& exe) {
  const std::string_view emulator = WORLDPLOT_TEST_EMULATOR;
  return !emulator.empty() && std::string_view(exe).starts_with(WORLDPLOT_BUILD_DIR "/");
}

// The program in a fresh directory under /tmp that every user may enter: the
// build tree may sit below a directory the unprivileged user cannot reach
// (a private temporary directory, a home directory of mode 0700). The
// programs are self-contained apart from the window library, which they load
// only on demand, so the copy runs as the original does.
std::string CopyForEveryone(const std::string& exe, std::string& copyDir) {
  char pattern[] = "/tmp/worldplot-exe-XXXXXX";
  if (!::mkdtemp(pattern)) return exe;
  copyDir = pattern;
  ::chmod(pattern, 0755);
  const std::string copy = copyDir + "/" + std::filesystem::path(exe).filename().string();
  std::error_code ec;
  std::filesystem::copy_file(exe, copy, ec);
  if (ec) return exe;
  ::chmod(copy.c_str(), 0755);
  return copy;
}

[[noreturn]] void Fail(int code) { ::_exit(code); }

// In the child: the streams and passed descriptors on their numbers, every
// other descriptor closed. Sources are first moved above every target, so
// that no dup2 overwrites a source still to be placed.
void PlaceDescriptors(std::vector<std::pair<int, int>> places, bool closeInput) {
  int highest = 2;
  for (auto& [target, source] : places) {
    source = ::fcntl(source, F_DUPFD, 512);
    if (source < 0) Fail(124);
    if (target > highest) highest = target;
  }
  for (const auto& [target, source] : places) {
    if (::dup2(source, target) < 0) Fail(124);
  }
  ::close_range(static_cast<unsigned>(highest) + 1, ~0U, 0);
  if (closeInput) ::close(0);
}

}  // namespace

Child Start(const Launch& launch) {
  Child child;
  child.seconds = launch.seconds;
  // The captured streams live outside the working directory, so that a
  // listing of it shows only what the child made.
  child.io = MakeTempDir();
  const std::string inPath = child.io + "/stdin", outPath = child.io + "/stdout", errPath = child.io + "/stderr";
  if (launch.input == Input::Bytes) {
    const int fd = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, launch.bytes.data(), launch.bytes.size());
      ::close(fd);
    }
  }
  if (launch.input == Input::Terminal) {
    if (::openpty(&child.terminal, &child.terminalSlave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    } else {
      ::tcgetattr(child.terminalSlave, &child.modesAtStart);
    }
  }
  std::string exe = launch.exe;
  const bool emulated = !launch.body && ThroughEmulator(exe);
  if (!launch.body && launch.unprivileged && ::geteuid() == 0) exe = CopyForEveryone(exe, child.copy);

  std::fflush(nullptr);
  child.pid = ::fork();
  if (child.pid != 0) return child;

  // The child.
  const bool terminal = launch.input == Input::Terminal;
  if (terminal || launch.controlling) ::setsid();
  if (launch.ownGroup && !terminal && !launch.controlling) ::setpgid(0, 0);
  std::vector<std::pair<int, int>> places;
  switch (launch.input) {
    case Input::Closed:
      break;
    case Input::Null:
      places.push_back({0, ::open("/dev/null", O_RDONLY)});
      break;
    case Input::Bytes:
      places.push_back({0, ::open(inPath.c_str(), O_RDONLY)});
      break;
    case Input::Descriptor:
      places.push_back({0, launch.inputFd});
      break;
    case Input::File:
      places.push_back({0, ::open(launch.inputPath.c_str(), O_RDONLY)});
      break;
    case Input::Terminal:
      places.push_back({0, child.terminalSlave});
      break;
  }
  const auto stream = [&](int given, const std::string& path) {
    if (given >= 0) return given;
    if (terminal) return child.terminalSlave;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  };
  places.push_back({1, stream(launch.stdoutFd, outPath)});
  places.push_back({2, stream(launch.stderrFd, errPath)});
  for (const auto& fd : launch.fds) places.push_back(fd);
  PlaceDescriptors(places, launch.input == Input::Closed);
  if (launch.outputClosed) ::close(1);
  if ((terminal || launch.controlling) && ::ioctl(0, TIOCSCTTY, 0) != 0 && ::ioctl(1, TIOCSCTTY, 0) != 0) {
    ::ioctl(2, TIOCSCTTY, 0);
  }

  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) Fail(126);
  for (const auto& name : launch.unset) ::unsetenv(name.c_str());
  for (const auto& entry : launch.set) {
    const auto eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  // A signal that dumps core must not leave a file in the working directory.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (launch.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (launch.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
        ::setresuid(Nobody, Nobody, Nobody) != 0)
      Fail(125);
    // A change of user makes the process undumpable; the leak checker of a
    // sanitizer build must still be able to trace it at the end.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  if (launch.body) {
    // The dispositions stay the test process's: the platform has set them
    // up at its start, as it does in a program.
    launch.body();
    std::exit(0);
  }
  // As from a shell: the program itself must keep a gone reader or the file
  // size limit from ending it by signal.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  std::string emulator = WORLDPLOT_TEST_EMULATOR;
  std::vector<char*> argv;
  if (emulated) argv.push_back(emulator.data());
  argv.push_back(exe.data());
  std::vector<std::string> args = launch.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A bare name is looked up on PATH, as a shell does.
  ::execvp(argv[0], argv.data());
  Fail(127);
}

Outcome Wait(Child& child) {
  Outcome outcome;
  int status = 0;
  if (child.pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(child.seconds);
    while (::waitpid(child.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
        outcome.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  outcome.out = ReadFile(child.io + "/stdout");
  outcome.err = ReadFile(child.io + "/stderr");
  child.RemoveDirectories();
  child.pid = -1;
  return outcome;
}

Child::Child(Child&& other) noexcept
    : pid(other.pid),
      terminal(other.terminal),
      terminalSlave(other.terminalSlave),
      modesAtStart(other.modesAtStart),
      io(std::move(other.io)),
      copy(std::move(other.copy)),
      seconds(other.seconds) {
  other.pid = other.terminal = other.terminalSlave = -1;
  other.io.clear();
  other.copy.clear();
}

Child& Child::operator=(Child&& other) noexcept {
  Child taken(std::move(other));
  std::swap(pid, taken.pid);
  std::swap(terminal, taken.terminal);
  std::swap(terminalSlave, taken.terminalSlave);
  std::swap(modesAtStart, taken.modesAtStart);
  std::swap(io, taken.io);
  std::swap(copy, taken.copy);
  std::swap(seconds, taken.seconds);
  return *this;
}

void Child::RemoveDirectories() {
  if (!io.empty()) std::filesystem::remove_all(io);
  if (!copy.empty()) std::filesystem::remove_all(copy);
  io.clear();
  copy.clear();
}

Child::~Child() {
  // A child reaped elsewhere (pid reset to -1) still leaves its directories.
  if (pid > 0) Wait(*this);
  RemoveDirectories();
  if (terminal >= 0) ::close(terminal);
  if (terminalSlave >= 0) ::close(terminalSlave);
}

Outcome Run(const Launch& launch) {
  Child child = Start(launch);
  return Wait(child);
}

void RunDirTest::SetUp() {
  cwd_ = MakeTempDir();
  ::chmod(cwd_.c_str(), 0777);
}

void RunDirTest::TearDown() { std::filesystem::remove_all(cwd_); }

TerminalReader::TerminalReader(unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  if (::openpty(&master_, &slave_, nullptr, nullptr, rows > 0 || columns > 0 ? &size : nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  reader_ = std::thread([this] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) shown_.append(chunk, static_cast<std::size_t>(n));
  });
}

const std::string& TerminalReader::Shown() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  return shown_;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

namespace {

std::string HowItEnded(const Outcome& outcome) {
  std::string how = outcome.hung     ? "hung and was killed"
                    : outcome.exited ? "exited with " + std::to_string(outcome.code)
                                     : "ended by signal " + std::to_string(outcome.code);
  return how + "; standard error: \"" + Escaped(outcome.err) + "\"";
}

}  // namespace

::testing::AssertionResult ExitedWith(const Outcome& outcome, int code) {
  if (!outcome.hung && outcome.exited && outcome.code == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected exit " << code << ", the child " << HowItEnded(outcome);
}

::testing::AssertionResult EndedBySignal(const Outcome& outcome, int signal) {
  if (!outcome.hung && !outcome.exited && outcome.code == signal) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected signal " << signal << ", the child " << HowItEnded(outcome);
}

}  // namespace testsupport
