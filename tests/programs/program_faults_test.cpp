// The fault table of the two programs as delivered: no display, no or an
// ended standard input, and the signals that end the key wait on a terminal.
// Every row runs the real program in a fresh working directory and checks
// the report, the exit code, the terminal and what is left in the directory.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

using testsupport::ExpectCompletePng;
using testsupport::Input;
using testsupport::ListDir;
using Names = std::vector<std::string>;

using testsupport::Programs;
using ProgramFault = testsupport::RunDirTest;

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

// The program on a pseudo-terminal, ended during its key wait: by the
// interrupt key typed at the terminal, or by a signal sent to it. It ends by
// that signal, the terminal has the modes it had before, and the picture it
// was asked for is complete.
TEST_F(ProgramFault, SignalDuringKeyWaitRestoresTheTerminal) {
  struct Row {
    const char* name;
    int signal;
    bool typed;          // the terminal's interrupt key rather than kill()
    bool again = false;  // the same signal a moment later, as the kernel follows a closed terminal window's own
  } rows[] = {{"CtrlC", SIGINT, true},
              {"Interrupt", SIGINT, false},
              {"Terminate", SIGTERM, false},
              {"HangUp", SIGHUP, false},
              {"HangUpTwice", SIGHUP, false, true},
              {"CtrlBackslash", SIGQUIT, true},
              {"User1", SIGUSR1, false},
              {"Alarm", SIGALRM, false},
              {"CpuLimit", SIGXCPU, false},
              {"RealTime", SIGRTMIN + 2, false}};
  for (const char* exe : Programs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(exe) + " " + row.name);
      testsupport::Child child = testsupport::Start({.exe = exe,
                                                     .cwd = cwd_,
                                                     .set = {"GRAPH_DISPLAY=record:record.txt,png:frame.png"},
                                                     .input = Input::Terminal,
                                                     .seconds = 10});
      const int master = child.terminal, slave = child.terminalSlave;
      const termios before = child.modesAtStart;
      const std::string record = cwd_ + "/record.txt";
      // The end marker's last line: the key wait has begun.
      EXPECT_TRUE(testsupport::WaitForEndMarker(child.pid, record));
      // The key wait has the terminal in raw mode; give it the moment to get there.
      termios during{};
      for (int i = 0; i < 200; ++i) {
        ::tcgetattr(slave, &during);
        if ((during.c_lflag & ICANON) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the key wait does not read the terminal raw";
      if (row.typed) {
        ASSERT_EQ(::write(master, row.signal == SIGINT ? "\x03" : "\x1c", 1), 1);
      } else {
        ::kill(child.pid, row.signal);
        if (row.again) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          ::kill(child.pid, row.signal);
        }
      }
      EXPECT_TRUE(testsupport::EndedBySignal(testsupport::Wait(child), row.signal));
      termios after{};
      ASSERT_EQ(::tcgetattr(slave, &after), 0);
      EXPECT_TRUE(SameModes(before, after)) << "terminal modes changed: lflag " << std::hex << before.c_lflag << " -> "
                                            << after.c_lflag << ", iflag " << before.c_iflag << " -> " << after.c_iflag;
      EXPECT_EQ(ListDir(cwd_), (Names{"frame.png", "record.txt"}));
      ExpectCompletePng(cwd_ + "/frame.png");
      std::filesystem::remove(record);
      std::filesystem::remove(cwd_ + "/frame.png");
    }
  }
}

// Waits up to five seconds for the terminal's raw mode to be on or off.
bool WaitForRaw(int tty, bool raw) {
  for (int i = 0; i < 1000; ++i) {
    termios now{};
    ::tcgetattr(tty, &now);
    if (((now.c_lflag & (ICANON | ECHO)) == 0) == raw) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits up to five seconds for the process to be stopped.
bool WaitForStop(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Ctrl-Z in the key wait, the program a job of a shell on a pseudo-terminal:
// the terminal has its modes back before the program stops; when it goes on,
// raw mode is back, also after the shell set modes of its own meanwhile, and
// one key ends the wait.
TEST_F(ProgramFault, StopInKeyWaitGivesTheTerminalBackAndTakesItAgain) {
  for (bool shellSetsModes : {false, true}) {
    SCOPED_TRACE(shellSetsModes ? "the shell sets its modes" : "the terminal left alone");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The shell: a session on the terminal, the program a job in its own
    // process group in the foreground (a stop of an orphaned group would be
    // discarded). It tells the job's number on descriptor 3.
    testsupport::Child shell =
        testsupport::Start({.body =
                                [] {
                                  const pid_t job = ::fork();
                                  if (job == 0) {
                                    ::setpgid(0, 0);
                                    ::signal(SIGTTOU, SIG_IGN);
                                    ::tcsetpgrp(0, ::getpgrp());
                                    ::signal(SIGTTOU, SIG_DFL);
                                    ::close(3);
                                    ::execl(Programs[0], Programs[0], static_cast<char*>(nullptr));
                                    ::_exit(127);
                                  }
                                  (void)!::write(3, &job, sizeof job);
                                  int status = 0;
                                  while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
                                  }
                                  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                                },
                            .cwd = cwd_,
                            .set = {"GRAPH_DISPLAY=record:record.txt,png:frame.png"},
                            .input = Input::Descriptor,
                            .inputFd = slave,
                            .controlling = true,
                            .stdoutFd = slave,
                            .stderrFd = slave,
                            .fds = {{3, report[1]}},
                            .seconds = 5});
    ::close(report[1]);
    pid_t job = -1;
    ASSERT_EQ(::read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    ::close(report[0]);
    EXPECT_TRUE(testsupport::WaitForEndMarker(job, cwd_ + "/record.txt"));
    EXPECT_TRUE(WaitForRaw(slave, true)) << "the key wait does not read the terminal raw";
    ASSERT_EQ(::write(master, "\x1a", 1), 1);  // Ctrl-Z
    EXPECT_TRUE(WaitForStop(job)) << "Ctrl-Z did not stop the program";
    termios stopped{};
    ASSERT_EQ(::tcgetattr(slave, &stopped), 0);
    EXPECT_TRUE(SameModes(before, stopped)) << "stopped with the terminal raw";
    termios shellModes = before;
    if (shellSetsModes) {
      shellModes.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
      shellModes.c_cc[VERASE] = 0x08;
      ASSERT_EQ(::tcsetattr(slave, TCSANOW, &shellModes), 0);
    }
    ::kill(job, SIGCONT);
    EXPECT_TRUE(WaitForRaw(slave, true)) << "raw mode did not come back";
    ASSERT_EQ(::write(master, "x", 1), 1);
    const testsupport::Outcome ended = testsupport::Wait(shell);
    if (ended.hung) {
      ::kill(job, SIGKILL);
      ADD_FAILURE() << "one key after the stop did not end the wait";
    }
    EXPECT_TRUE(testsupport::ExitedWith(ended, 0));
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameModes(shellModes, after)) << "the modes from before the stop came back, not the shell's";
    ::close(master);
    ::close(slave);
    ExpectCompletePng(cwd_ + "/frame.png");
    std::filesystem::remove(cwd_ + "/record.txt");
    std::filesystem::remove(cwd_ + "/frame.png");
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
    EXPECT_TRUE(testsupport::WaitForEndMarker(child.pid, record));
    ::kill(child.pid, signal);
    EXPECT_TRUE(testsupport::EndedBySignal(testsupport::Wait(child), signal));
    ::close(keys[1]);
    ExpectCompletePng(cwd_ + "/frame.png");
    std::filesystem::remove(record);
    std::filesystem::remove(cwd_ + "/frame.png");
  }
}

// Help and version into a standard output that takes nothing: a full device,
// a pipe whose reader has gone, none at all. Standard error says so with the
// cause, and the exit code is 1.
TEST_F(ProgramFault, HelpAndVersionSayWhyTheyCouldNotBeWritten) {
  struct Row {
    const char* name;
    const char* device;  // standard output on it; null: see below
    bool readerGone;     // a pipe without reader; else no standard output at all
    const char* reason;
  } rows[] = {{"FullDevice", "/dev/full", false, "No space left on device"},
              {"ReaderGone", nullptr, true, "Broken pipe"},
              {"Closed", nullptr, false, "Bad file descriptor"}};
  for (const char* exe : Programs) {
    for (const char* option : {"--help", "--version"}) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(exe) + " " + option + " " + row.name);
        testsupport::Launch launch{.exe = exe, .args = {option}, .cwd = cwd_};
        int fds[2] = {-1, -1};
        if (row.device) {
          fds[1] = ::open(row.device, O_WRONLY);
        } else if (row.readerGone) {
          ASSERT_EQ(::pipe(fds), 0);
          ::close(fds[0]);
        }
        launch.stdoutFd = fds[1];
        launch.outputClosed = fds[1] < 0;
        const auto outcome = testsupport::Run(launch);
        if (fds[1] >= 0) ::close(fds[1]);
        EXPECT_TRUE(testsupport::ExitedWith(outcome, 1));
        const std::string program = std::filesystem::path(exe).filename();
        EXPECT_EQ(outcome.err, program + ": write error: " + row.reason + "\r\n");
        EXPECT_EQ(ListDir(cwd_), Names{});
      }
    }
  }
}

}  // namespace
