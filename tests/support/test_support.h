// Shared helpers of the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "worldplot/worldplot.h"

namespace testsupport {

// Bytes as a readable C-like literal, so that byte-exact failures show ESC and ETX.
std::string Escaped(std::string_view bytes);

// Checks two byte strings for equality and prints both escaped on failure.
::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual);

// The bit pattern of an extended value in hex, with its 18 digits when finite.
std::string BitsText(worldplot::ExtendedBits b);
// Extended values compared bit for bit; the failure message shows both in hex.
::testing::AssertionResult SameBits(worldplot::Extended expected, worldplot::Extended actual);

std::string ReadFile(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);

// The lines of a record that process pid is writing to `path`: while it
// writes, the file it writes aside in the same directory (its open file
// there whose first line is InitGraph), else the file itself.
std::vector<std::string> RecordSoFar(int pid, const std::string& path);

// A fresh, empty directory under the test temp directory, removed by the caller.
std::string MakeTempDir();

struct RunResult {
  int ExitCode;          // exit status, or 128 + signal number
  std::string Stdout;
  std::string Stderr;
};
// Runs a program with extra environment entries ("NAME=value") and the given
// bytes on standard input (closed at once when empty).
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& env,
                     std::string_view stdinBytes = {}, const std::vector<std::string>& args = {});

// Plot state reset and the recording adapter selected for each test.
class PlotFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The record lines written so far.
  std::vector<std::string> Record() const;
  std::string recordPath_;
  std::string dir_;
};

}  // namespace testsupport
