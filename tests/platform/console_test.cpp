// Console and keyboard against real pipes, files and pseudo-terminals.
//
// Everything that touches standard input or standard error runs in a forked
// child whose streams are replaced, so the keyboard state starts fresh and
// the terminal the tests run in is never put into raw mode. The child tells
// the parent what it read through a report pipe (fd 3).
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"

using namespace std::literals;
using testsupport::BytesEqual;
using testsupport::ExitedWith;
using testsupport::Input;

namespace {

constexpr int ReportFd = 3;
constexpr int WaitMs = 5000;  // bound on every wait, only so that a fault cannot hang the run

void Report(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(ReportFd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
void Report(char c) { Report(std::string_view(&c, 1)); }
void ReportNumber(int n) { Report(std::to_string(n)); }

struct Streams {
  int in = -1;               // becomes standard input; -1: standard input closed
  int err = -1;              // becomes standard error; -1: captured
  bool controlling = false;  // `in` is a terminal that becomes the child's controlling terminal
};

struct Child {
  testsupport::Child process;
  int report;  // read end of the report pipe
};

// Runs body in a child of the launcher with the given streams and the write
// end of the report pipe on ReportFd.
Child Start(const Streams& s, std::function<void()> body) {
  int report[2];
  if (::pipe(report) != 0) std::abort();
  Child c{testsupport::Start({.body = std::move(body),
                              .input = s.in >= 0 ? Input::Descriptor : Input::Closed,
                              .inputFd = s.in,
                              .controlling = s.controlling,
                              .stderrFd = s.err,
                              .fds = {{ReportFd, report[1]}},
                              .seconds = WaitMs / 1000}),
          report[0]};
  ::close(report[1]);
  return c;
}

// Reads until `want` bytes have come, the writer has gone or timeoutMs passed.
std::string ReadFor(int fd, std::size_t want, int timeoutMs = WaitMs) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ReadToEnd(int fd) { return ReadFor(fd, std::string::npos); }

// How the child ended (killed if it does not end in time); closes its report pipe.
testsupport::Outcome Finish(Child& c) {
  ::close(c.report);
  return testsupport::Wait(c.process);
}

void WriteAll(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  termios Modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

using testsupport::SameModes;

// One letter of /proc/PID/stat: R running, S sleeping, ...
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The key wait of the library: drop what is waiting, then one blocking read.
// The drain is bounded so that a KeyPressed stuck at true shows as a failure.
void DrainAndReport() {
  for (int n = 0; n < 100 && platform::KeyPressed(); ++n) Report(platform::ReadKey());
  Report('|');
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(KeysFromPipe, TypedAheadKeysDrainThenReadKeySleepsUntilNextByte) {
  Pipe in;
  // From a pipe every byte is a key as it is: no escape sequences.
  WriteAll(in.write, "a\x1b[A"sv);
  Child c = Start({in.read}, [] {
    DrainAndReport();
    Report(platform::ReadKey());
  });
  EXPECT_TRUE(BytesEqual("a\x1b[A|"sv, ReadFor(c.report, 5)));
  EXPECT_TRUE(BytesEqual(""sv, ReadFor(c.report, 1, 300))) << "ReadKey returned with nothing typed";
  EXPECT_EQ('S', ProcessState(c.process.pid)) << "ReadKey must sleep, not spin";
  WriteAll(in.write, "z"sv);
  EXPECT_TRUE(BytesEqual("z"sv, ReadFor(c.report, 1)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
}

TEST(KeysFromPipe, EndOfInputReadsAsCtrlZAtOnce) {
  struct Row {
    const char* name;
    std::function<int()> open;  // descriptor for standard input, -1: none
    std::string_view expected;
  };
  const Row rows[] = {
      {"EmptyPipe",
       [] {
         Pipe p;
         p.CloseWrite();
         return ::dup(p.read);
       },
       "-|\x1A\x1A"sv},
      {"PipeWithOneKey",
       [] {
         Pipe p;
         WriteAll(p.write, "x"sv);
         p.CloseWrite();
         return ::dup(p.read);
       },
       "+x|\x1A\x1A"sv},
      {"DevNull", [] { return ::open("/dev/null", O_RDONLY); }, "-|\x1A\x1A"sv},
      {"Directory", [] { return ::open("/", O_RDONLY | O_DIRECTORY); }, "-|\x1A\x1A"sv},
      {"NoStandardInput", [] { return -1; }, "-|\x1A\x1A"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int fd = row.open();
    Child c = Start({fd}, [] {
      Report(platform::KeyPressed() ? '+' : '-');
      DrainAndReport();
      Report(platform::ReadKey());
      Report(platform::ReadKey());
    });
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(BytesEqual(row.expected, ReadToEnd(c.report)));
    EXPECT_TRUE(ExitedWith(Finish(c), 0));
  }
}

TEST(KeysFromTerminal, EscapeSequencesGiveZeroThenScanCode) {
  // After each 0 the child notes KeyPressed: the scan code must be waiting.
  struct Row {
    const char* name;
    std::string_view typed;
    int keys;
    std::string_view expected;
  };
  const Row rows[] = {
      {"CursorKeys", "\x1b[A\x1b[B\x1b[D\x1b[C"sv, 8, "\0+H\0+P\0+K\0+M"sv},
      {"ApplicationCursorKeys", "\x1bOA\x1bOH\x1bOF"sv, 6, "\0+H\0+G\0+O"sv},
      {"EditingKeys", "\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~"sv, 12, "\0+G\0+O\0+I\0+Q\0+R\0+S"sv},
      {"FunctionKeys", "\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"sv, 14,
       "\0+;\0+>\0+?\0+@\0+D\0+\x85\0+\x86"sv},
      {"LinuxConsoleF1", "\x1b[[A"sv, 2, "\0+;"sv},
      {"ModifiedCursorKey", "\x1b[1;5C"sv, 2, "\0+M"sv},
      {"LoneEscape", "\x1b"sv, 1, "\x1b"sv},
      {"EscapeBeforeLetter", "\x1bx"sv, 2, "\x1bx"sv},
      {"UnknownSequenceDroppedWhole", "\x1b[200~k"sv, 2, "\x1bk"sv},
      {"EnterAndCtrlS", "\r\x13"sv, 2, "\r\x13"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;
    const int keys = row.keys;
    Child c = Start({pty.slave}, [keys] {
      platform::KeyPressed();  // into raw mode before anything is typed
      Report('R');
      for (int i = 0; i < keys; ++i) {
        const char k = platform::ReadKey();
        Report(k);
        if (k == 0) Report(platform::KeyPressed() ? '+' : '-');
      }
    });
    ASSERT_TRUE(BytesEqual("R"sv, ReadFor(c.report, 1)));
    WriteAll(pty.master, row.typed);
    EXPECT_TRUE(BytesEqual(row.expected, ReadFor(c.report, row.expected.size())));
    EXPECT_TRUE(ExitedWith(Finish(c), 0));
  }
}

TEST(KeysFromTerminal, ModesRestoredOnEveryWayOut) {
  struct Row {
    const char* name;
    std::function<void(const Pty&, pid_t)> end;  // makes the child end
    int exitCode;                                // expected exit code, or
    int signal;                                  // the signal that ended it
  };
  const auto typeKey = [](const Pty& p, pid_t) { WriteAll(p.master, "q"sv); };
  const auto killWith = [](int sig) { return [sig](const Pty&, pid_t pid) { ::kill(pid, sig); }; };
  const Row rows[] = {
      {"ExitZero", typeKey, 0, 0},
      {"ExitWithCode", typeKey, 3, 0},
      {"CtrlC", [](const Pty& p, pid_t) { WriteAll(p.master, "\x03"sv); }, 0, SIGINT},
      {"CtrlBackslash", [](const Pty& p, pid_t) { WriteAll(p.master, "\x1c"sv); }, 0, SIGQUIT},
      {"Terminate", killWith(SIGTERM), 0, SIGTERM},
      {"HangUp", killWith(SIGHUP), 0, SIGHUP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;
    const termios before = pty.Modes();
    const int code = row.exitCode;
    Child c = Start({pty.slave, -1, true}, [code] {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      platform::KeyPressed();
      Report('R');
      platform::ReadKey();
      std::exit(code);
    });
    ASSERT_TRUE(BytesEqual("R"sv, ReadFor(c.report, 1)));
    const termios raw = pty.Modes();
    EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO));
    EXPECT_NE(0u, raw.c_lflag & ISIG) << "Ctrl-C must still interrupt";
    row.end(pty, c.process.pid);
    const testsupport::Outcome outcome = Finish(c);
    if (row.signal != 0) {
      EXPECT_TRUE(testsupport::EndedBySignal(outcome, row.signal));
    } else {
      EXPECT_TRUE(ExitedWith(outcome, row.exitCode));
    }
    EXPECT_TRUE(SameModes(before, pty.Modes()));
  }
}

// ---------------------------------------------------------------------------

TEST(ReadLine, LimitsLineEndsAndEndOfInput) {
  // The child reports the line, the result and then the keys left behind it.
  struct Row {
    const char* name;
    std::string input;
    std::size_t capacity;
    std::string expected;
  };
  const std::string x125(125, 'x'), x126(126, 'x');
  const Row rows[] = {
      {"Plain", "abc\nk", 255, "abc|0|k"},
      {"CrLf", "abc\r\nk", 255, "abc|0|k"},
      {"CrInsideKept", "a\rb\n", 255, "a\rb|0|"},
      {"EmptyLine", "\nk", 255, "|0|k"},
      {"TooLongRestDropped", x126 + "yyyy\nk", 255, x126 + "|0|k"},
      {"CrLfAtLimit", x125 + "\r\nk", 255, x125 + "|0|k"},
      {"CrLfBeyondLimit", x126 + "\r\nk", 255, x126 + "|0|k"},
      {"SmallBuffer", "abcdef\nk", 4, "abcd|0|k"},
      {"EndWithoutLineEnd", "tail", 255, "tail|0|"},
      {"NoInput", "", 255, "|0|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pipe in;
    WriteAll(in.write, row.input);
    in.CloseWrite();
    const std::size_t capacity = row.capacity;
    Child c = Start({in.read}, [capacity] {
      char line[255];
      std::size_t length = 99;
      const int rc = platform::ReadLine(line, capacity, length);
      Report(std::string_view(line, length));
      Report('|');
      ReportNumber(rc);
      Report('|');
      for (int n = 0; n < 10 && platform::KeyPressed(); ++n) Report(platform::ReadKey());
    });
    EXPECT_TRUE(BytesEqual(row.expected, ReadToEnd(c.report)));
    EXPECT_TRUE(ExitedWith(Finish(c), 0));
  }
}

TEST(ReadLine, ReadErrorGivesReadFault) {
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  Child c = Start({dir}, [] {
    char line[255];
    std::size_t length = 0;
    ReportNumber(platform::ReadLine(line, sizeof line, length));
  });
  ::close(dir);
  EXPECT_TRUE(BytesEqual("161"sv, ReadToEnd(c.report)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
}

TEST(ReadLine, TerminalEchoesLineAfterSilentKeyRead) {
  Pty pty;
  Child c = Start({pty.slave}, [] {
    platform::KeyPressed();
    Report('R');
    Report(platform::ReadKey());
    char line[255];
    std::size_t length = 0;
    const int rc = platform::ReadLine(line, sizeof line, length);
    Report(std::string_view(line, length));
    ReportNumber(rc);
  });
  ASSERT_TRUE(BytesEqual("R"sv, ReadFor(c.report, 1)));
  WriteAll(pty.master, "k"sv);
  ASSERT_TRUE(BytesEqual("k"sv, ReadFor(c.report, 1)));
  // The line is typed once the terminal is back in line mode.
  for (int waited = 0; waited < WaitMs && (pty.Modes().c_lflag & ICANON) == 0; waited += 5)
    std::this_thread::sleep_for(5ms);
  WriteAll(pty.master, "ab\n"sv);
  EXPECT_TRUE(BytesEqual("ab0"sv, ReadFor(c.report, 3)));
  // Only the line was echoed, not the key.
  EXPECT_TRUE(BytesEqual("ab\r\n"sv, ReadFor(pty.master, 4)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
}

// ---------------------------------------------------------------------------

TEST(ConsoleWrite, BytesExactlyWithCrLfAndNoClearOffTerminal) {
  const std::string dir = testsupport::MakeTempDir();
  const std::string path = dir + "/console.txt";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child c = Start({-1, file}, [] {
    ReportNumber(platform::WriteText("a\0b"sv));
    ReportNumber(platform::WriteLineEnd());
    ReportNumber(platform::ClrScr());
    ReportNumber(platform::WriteText("c"));
  });
  ::close(file);
  EXPECT_TRUE(BytesEqual("0000"sv, ReadToEnd(c.report)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
  EXPECT_TRUE(BytesEqual("a\0b\r\nc"sv, testsupport::ReadFile(path)));
  std::filesystem::remove_all(dir);
}

TEST(ConsoleWrite, ClrScrOnTerminalClearsAndHomes) {
  Pty pty;
  Child c = Start({-1, pty.slave}, [] { ReportNumber(platform::ClrScr()); });
  EXPECT_TRUE(BytesEqual("0"sv, ReadToEnd(c.report)));
  EXPECT_TRUE(BytesEqual("\x1b[H\x1b[2J"sv, ReadFor(pty.master, 7)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
}

TEST(ConsoleWrite, FailuresGiveErrorNumberAndProcessLives) {
  struct Row {
    const char* name;
    std::function<int()> open;  // descriptor for standard error
    bool sizeLimit;             // file size limit 0 (the file system is full for this process)
    std::string_view expected;
  };
  const std::string dir = testsupport::MakeTempDir();
  const std::string path = dir + "/full.txt";
  const Row rows[] = {
      {"ReaderGone",
       [] {
         Pipe p;
         p.CloseRead();
         return ::dup(p.write);
       },
       false, "160"sv},
      {"DeviceFull", [] { return ::open("/dev/full", O_WRONLY); }, false, "160"sv},
      {"DiskFileFull", [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }, true, "101"sv},
      {"StandardErrorNotWritable", [] { return ::open("/dev/null", O_RDONLY); }, false, "160"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int fd = row.open();
    const bool sizeLimit = row.sizeLimit;
    Child c = Start({-1, fd}, [sizeLimit] {
      if (sizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
      }
      ReportNumber(platform::WriteText("text"));
    });
    ::close(fd);
    EXPECT_TRUE(BytesEqual(row.expected, ReadToEnd(c.report)));
    EXPECT_TRUE(ExitedWith(Finish(c), 0));
  }
  std::filesystem::remove_all(dir);
}

TEST(ConsoleWrite, InterruptedWritesStillWriteEveryByte) {
  std::string text(4 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  Pipe err;
  Child c = Start({-1, err.write}, [&text] {
    // A timer signal without SA_RESTART cuts the writes short again and again.
    struct sigaction tick {};
    tick.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &tick, nullptr);
    const itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    const int rc = platform::WriteText(text);
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ReportNumber(rc);
  });
  err.CloseWrite();
  std::string got;
  while (got.size() < text.size()) {
    const std::string part = ReadFor(err.read, 65536);
    if (part.empty()) break;
    got += part;
    std::this_thread::sleep_for(100us);  // a slow reader keeps the pipe full
  }
  EXPECT_EQ(text.size(), got.size());
  EXPECT_TRUE(got == text);
  EXPECT_TRUE(BytesEqual("0"sv, ReadToEnd(c.report)));
  EXPECT_TRUE(ExitedWith(Finish(c), 0));
}

// ---------------------------------------------------------------------------

TEST(ScriptKeys, KeysComeFromScriptThenEndOfInput) {
  platform::testing::ScriptKeys("a\0H"sv);
  std::string got;
  while (platform::KeyPressed()) got += platform::ReadKey();
  EXPECT_TRUE(BytesEqual("a\0H"sv, got));
  EXPECT_EQ(3u, platform::testing::ScriptKeysRead());
  EXPECT_EQ('\x1A', platform::ReadKey());
  EXPECT_EQ(3u, platform::testing::ScriptKeysRead());

  platform::testing::ScriptKeys("");
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_EQ('\x1A', platform::ReadKey());
  EXPECT_EQ(0u, platform::testing::ScriptKeysRead());
}
