// What the plot channel tests share: a fixture with a scratch directory, a
// capture of the stream on a disk file, and a child process for the paths
// that end the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/test_support.h"

namespace channeltest {

struct ChildResult {
  int ExitCode;  // exit status, or 128 + signal number
  std::string Stderr;
  std::string Stdout;
};

// Runs body in a forked child with stdin holding stdinBytes and stdout and
// stderr in files, then ends the child with std::exit(0), so the exit handlers
// run as they do at a normal program end. With keepStdout the child's stdout
// is left as the parent set it up (the body may replace it).
ChildResult RunChild(const std::function<void()>& body, std::string_view stdinBytes = {},
                     bool keepStdout = false);

// Whether the console's line input reads a line from standard input (a
// placeholder console reads nothing).
bool ConsoleReadsLines();

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the channel on a fresh disk file, runs body, writes the channel out
  // and returns what reached the file.
  std::string Captured(const std::function<void()>& body);
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string dir_;
};

}  // namespace channeltest
