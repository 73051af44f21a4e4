#include "channel_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal.h"
#include "platform/console.h"
#include "test_hooks.h"

namespace channeltest {

ChildResult RunChild(const std::function<void()>& body, std::string_view stdinBytes, bool keepStdout) {
  const std::string dir = testsupport::MakeTempDir();
  const std::string inPath = dir + "/stdin", outPath = dir + "/stdout", errPath = dir + "/stderr";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << stdinBytes;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 2);
    if (!keepStdout) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
    }
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r{};
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Stderr = testsupport::ReadFile(errPath);
  r.Stdout = testsupport::ReadFile(outPath);
  std::filesystem::remove_all(dir);
  return r;
}

bool ConsoleReadsLines() {
  const ChildResult r = RunChild(
      [] {
        char line[130];
        std::size_t length = 0;
        platform::ReadLine(line, sizeof line, length);
        std::exit(std::string_view(line, length) == "probe" ? 0 : 1);
      },
      "probe\n");
  return r.ExitCode == 0;
}

void ChannelTest::SetUp() {
  worldplot::ResetPlotStateForTest();
  platform::testing::SetPortDevicesForTest({}, {});
  dir_ = testsupport::MakeTempDir();
}

void ChannelTest::TearDown() {
  worldplot::ResetPlotStateForTest();
  platform::testing::SetPortDevicesForTest({}, {});
  std::filesystem::remove_all(dir_);
}

std::string ChannelTest::Captured(const std::function<void()>& body) {
  const std::string path = Path("capture.plt");
  worldplot::OpenPlotChannel(path);
  body();
  worldplot::OpenPlotChannel("/dev/null");  // writes the capture out and closes it
  return testsupport::ReadFile(path);
}

}  // namespace channeltest
