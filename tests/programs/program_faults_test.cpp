// The fault table of the two programs as delivered: no display, no or an
// ended standard input, and the signals that end the key wait on a terminal.
// Every row runs the real program in a fresh working directory and checks
// the report, the exit code, the terminal and what is left in the directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::Input;
using testsupport::ListDir;
using Names = std::vector<std::string>;

const char* const Programs[] = {OVALBOTH_EXE, OVALONE_EXE};

class ProgramFault : public ::testing::Test {
 protected:
  void SetUp() override { cwd_ = testsupport::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(cwd_); }
  std::string cwd_;
};

TEST_F(ProgramFault, NoDisplayEndsWithTheGraphicsErrorAndLeavesNothing) {
  for (const char* exe : Programs) {
    SCOPED_TRACE(exe);
    testsupport::Launch launch{.exe = exe, .cwd = cwd_};
    launch.unset = {"GRAPH_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY"};
    const auto outcome = testsupport::Run(launch);
    ASSERT_FALSE(outcome.hung);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.err.find("no display found; set GRAPH_DISPLAY=png:FILE"), std::string::npos) << outcome.err;
    // The error line is the last thing written.
    const std::string line = "BGI Error: Graphics not initialized (use InitGraph)\r\n";
    ASSERT_GE(outcome.err.size(), line.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - line.size()), line) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ListDir(cwd_), Names{});
  }
}

// No standard input at all, one at its end, an empty pipe whose writer has
// gone: the key wait ends at once and the run is complete.
TEST_F(ProgramFault, KeyWaitEndsWithoutInput) {
  struct Row {
    const char* name;
    Input input;
  } rows[] = {{"Closed", Input::Closed}, {"AtEnd", Input::Null}, {"EmptyFile", Input::Bytes}};
  for (const char* exe : Programs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(exe) + " " + row.name);
      testsupport::Launch launch{.exe = exe, .cwd = cwd_};
      launch.set = {"GRAPH_DISPLAY=png:frame.png,record:record.txt"};
      launch.input = row.input;
      const auto outcome = testsupport::Run(launch);
      ASSERT_FALSE(outcome.hung) << "the key wait did not end";
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(ListDir(cwd_), (Names{"frame.png", "record.txt"}));
      const auto record = testsupport::ReadLines(cwd_ + "/record.txt");
      ASSERT_FALSE(record.empty());
      EXPECT_EQ(record.back(), "CloseGraph");
      const std::string png = testsupport::ReadFile(cwd_ + "/frame.png");
      EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
      EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
      std::filesystem::remove(cwd_ + "/frame.png");
      std::filesystem::remove(cwd_ + "/record.txt");
    }
  }
}

using testsupport::SameModes;

// A complete PNG: its signature first and its end chunk last.
void ExpectCompletePng(const std::string& path) {
  const std::string png = testsupport::ReadFile(path);
  ASSERT_GT(png.size(), 16u) << path;
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

// The program on a pseudo-terminal, ended during its key wait: by the
// interrupt key typed at the terminal, or by a signal sent to it. It ends by
// that signal, the terminal has the modes it had before, and the picture it
// was asked for is complete.
TEST_F(ProgramFault, SignalDuringKeyWaitRestoresTheTerminal) {
  struct Row {
    const char* name;
    int signal;
    bool typed;  // the terminal's interrupt key rather than kill()
  } rows[] = {{"CtrlC", SIGINT, true}, {"Interrupt", SIGINT, false}, {"Terminate", SIGTERM, false},
              {"HangUp", SIGHUP, false}};
  for (const char* exe : Programs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(exe) + " " + row.name);
      testsupport::Child child = testsupport::Start({.exe = exe,
                                                     .cwd = cwd_,
                                                     .set = {"GRAPH_DISPLAY=record:record.txt,png:frame.png"},
                                                     .input = Input::Terminal,
                                                     .seconds = 10});
      const int master = child.terminal, slave = child.terminalSlave;
      termios before{};
      ASSERT_EQ(::tcgetattr(slave, &before), 0);
      const std::string record = cwd_ + "/record.txt";
      // The end marker's last line: the key wait has begun.
      EXPECT_TRUE(testsupport::WaitForEndMarker(record));
      // The key wait has the terminal in raw mode; give it the moment to get there.
      termios during{};
      for (int i = 0; i < 200; ++i) {
        ::tcgetattr(slave, &during);
        if ((during.c_lflag & ICANON) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the key wait does not read the terminal raw";
      if (row.typed) {
        ASSERT_EQ(::write(master, "\x03", 1), 1);
      } else {
        ::kill(child.pid, row.signal);
      }
      EXPECT_TRUE(testsupport::EndedBySignal(testsupport::Wait(child), row.signal));
      termios after{};
      ASSERT_EQ(::tcgetattr(slave, &after), 0);
      EXPECT_TRUE(SameModes(before, after)) << "terminal modes changed: lflag " << std::hex << before.c_lflag
                                            << " -> " << after.c_lflag << ", iflag " << before.c_iflag << " -> "
                                            << after.c_iflag;
      EXPECT_EQ(ListDir(cwd_), (Names{"frame.png", "record.txt"}));
      ExpectCompletePng(cwd_ + "/frame.png");
      std::filesystem::remove(record);
      std::filesystem::remove(cwd_ + "/frame.png");
    }
  }
}

// Standard input a pipe that stays open: a termination signal during the key
// wait ends the program by that signal, with its picture written.
TEST_F(ProgramFault, SignalDuringKeyWaitOnAPipeFinishesThePicture) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    const std::string record = cwd_ + "/record.txt";
    testsupport::Child child = testsupport::Start({.exe = Programs[0],
                                                   .cwd = cwd_,
                                                   .set = {"GRAPH_DISPLAY=record:record.txt,png:frame.png"},
                                                   .input = Input::Descriptor,
                                                   .inputFd = keys[0],
                                                   .seconds = 10});
    ::close(keys[0]);
    EXPECT_TRUE(testsupport::WaitForEndMarker(record));
    ::kill(child.pid, signal);
    EXPECT_TRUE(testsupport::EndedBySignal(testsupport::Wait(child), signal));
    ::close(keys[1]);
    ExpectCompletePng(cwd_ + "/frame.png");
    std::filesystem::remove(record);
    std::filesystem::remove(cwd_ + "/frame.png");
  }
}

}  // namespace
