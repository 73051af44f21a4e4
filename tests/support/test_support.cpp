#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "test_hooks.h"

namespace testsupport {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "bytes differ at offset " << at << "\n  expected: \""
                                       << Escaped(expected) << "\"\n    actual: \"" << Escaped(actual)
                                       << "\"";
}

std::string BitsText(worldplot::ExtendedBits b) {
  char digits[18];
  int exponent = 0;
  char text[64];
  if ((b.SignExponent & 0x7FFF) == 0x7FFF) {
    std::snprintf(text, sizeof text, "%04X:%016llX", b.SignExponent, static_cast<unsigned long long>(b.Significand));
  } else {
    worldplot::ScientificDigits(b, digits, exponent);
    std::snprintf(text, sizeof text, "%04X:%016llX (%s%c.%.17se%d)", b.SignExponent,
                  static_cast<unsigned long long>(b.Significand), (b.SignExponent & 0x8000) != 0 ? "-" : "",
                  digits[0], digits + 1, exponent);
  }
  return text;
}

::testing::AssertionResult SameBits(worldplot::Extended expected, worldplot::Extended actual) {
  const worldplot::ExtendedBits e = worldplot::ToBits(expected), a = worldplot::ToBits(actual);
  if (e == a) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << BitsText(e) << ", actual " << BitsText(a);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RecordSoFar(int pid, const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string() + "/";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind(dir, 0) != 0) continue;
    std::vector<std::string> lines = ReadLines(entry.path().string());
    if (!lines.empty() && lines.front() == "InitGraph") return lines;
  }
  return ReadLines(path);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/worldplot-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}


RunResult RunProgram(const std::string& exe, const std::vector<std::string>& env,
                     std::string_view stdinBytes, const std::vector<std::string>& args) {
  std::string dir = MakeTempDir();
  std::string inPath = dir + "/stdin", outPath = dir + "/stdout", errPath = dir + "/stderr";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << stdinBytes;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r{};
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Stdout = ReadFile(outPath);
  r.Stderr = ReadFile(errPath);
  std::filesystem::remove_all(dir);
  return r;
}

void PlotFixture::SetUp() {
  worldplot::ResetPlotStateForTest();
  platform::testing::ResetGraphics();
  dir_ = MakeTempDir();
  recordPath_ = dir_ + "/record.txt";
  platform::testing::UseAdapters("record:" + recordPath_);
  platform::testing::ScriptKeys("");
}

void PlotFixture::TearDown() {
  platform::testing::ResetGraphics();
  worldplot::ResetPlotStateForTest();
  std::filesystem::remove_all(dir_);
}

std::vector<std::string> PlotFixture::Record() const {
  // The record is put in place when graphics close; while they are open it
  // is read where the adapter writes it.
  std::vector<std::string> lines;
  std::istringstream in(platform::testing::WrittenSoFar(recordPath_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
