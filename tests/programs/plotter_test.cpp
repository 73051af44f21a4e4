// The programs' plot targets from the command line, run as a user runs them:
// plot files against the prompt run's stream, standard output into a pipe, a
// network printer on the loopback, and serial plotters on a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_plotter.h"
#include "fake_printer.h"
#include "platform/plot_port.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using plottertest::FakePlotter;
using plottertest::FakePlotterSetup;
using Clock = std::chrono::steady_clock;
using plottertest::Listener;
using plottertest::OffsetReached;
using plottertest::PipeReader;
using plottertest::StalledPrinter;
using plottertest::WaitUntil;
using testsupport::BytesEqual;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// No display of any kind in the environment: no GRAPH_DISPLAY, no window.
const std::vector<std::string> NoDisplay = {"GRAPH_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY"};

class PlotTarget : public testsupport::RunDirTest {
 protected:
  testsupport::Outcome Program(const char* exe, std::vector<std::string> args, int stdoutFd = -1,
                               const char* display = "png:/dev/null") {
    testsupport::Launch launch{.exe = exe, .cwd = cwd_};
    launch.args = std::move(args);
    if (display != nullptr) {
      launch.set = {std::string("GRAPH_DISPLAY=") + display};
    } else {
      launch.unset = NoDisplay;
    }
    launch.stdoutFd = stdoutFd;
    return testsupport::Run(launch);
  }

  // The stream of the program's sequence with the name typed at the prompt.
  std::string PromptStream(bool ovalone, bool portrait) {
    testsupport::Launch launch{.exe = PLOTTER_RUN_EXE, .cwd = cwd_};
    launch.args = {ovalone ? "ovalone" : "ovalboth", portrait ? "portrait" : "landscape"};
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    launch.input = testsupport::Input::Bytes;
    launch.bytes = "prompt.plt\n";
    const auto outcome = testsupport::Run(launch);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    return Take("prompt.plt");
  }

  // ovalboth's stream through --plot into a file.
  std::string FileStream() {
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", "file.plt"});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    return Take("file.plt");
  }

  std::string Take(const std::string& name) {
    const std::string stream = testsupport::ReadFile(cwd_ + "/" + name);
    std::filesystem::remove(cwd_ + "/" + name);
    return stream;
  }

  // The last line is the runtime error report with `code`, the line before
  // it holds `sentence`.
  static void ExpectPlainFailure(const testsupport::Outcome& outcome, int code, const std::string& sentence) {
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, code) << outcome.err;
    char report[32];
    std::snprintf(report, sizeof report, "\r\nRuntime error %03d at ", code);
    const std::size_t at = outcome.err.rfind(report);
    ASSERT_NE(at, std::string::npos) << testsupport::Escaped(outcome.err);
    const std::string before = outcome.err.substr(0, at);
    EXPECT_EQ(before.find('\n'), std::string::npos) << "one plain line: " << testsupport::Escaped(before);
    const std::size_t line = before.rfind('\r') == std::string::npos ? 0 : before.rfind('\r') + 1;
    EXPECT_TRUE(before.substr(line).starts_with("ovalboth: ") || before.substr(line).starts_with("ovalone: "))
        << "the line names the program: " << testsupport::Escaped(before);
    EXPECT_TRUE(Contains(before, sentence)) << before;
  }
};

TEST_F(PlotTarget, FileHoldsThePromptRunsStream) {
  for (const bool ovalone : {false, true}) {
    for (const bool portrait : {false, true}) {
      SCOPED_TRACE(std::string(ovalone ? "ovalone" : "ovalboth") + (portrait ? " portrait" : " landscape"));
      const std::string expected = PromptStream(ovalone, portrait);
      ASSERT_GT(expected.size(), 1000u);
      EXPECT_EQ(Contains(expected, "SP1RO90"), !portrait);
      std::vector<std::string> args{"--plot", "out.plt"};
      if (portrait) args.push_back("--portrait");
      const auto outcome = Program(ovalone ? OVALONE_EXE : OVALBOTH_EXE, args);
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(BytesEqual(expected, Take("out.plt")));
    }
  }
}

TEST_F(PlotTarget, StandardOutputIntoAPipe) {
  const std::string expected = FileStream();
  PipeReader pipe;
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", "-"}, pipe.WriteEnd());
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(expected, pipe.Bytes()));
}

TEST_F(PlotTarget, NetworkPrinterGetsTheStream) {
  const std::string expected = FileStream();
  Listener printer;
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", printer.Target()});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(expected, printer.Received()));
}

// A box beside the plotter, a script, a print queue: no display at all. The
// picture is drawn without a screen, the whole plot goes out, one line says so.
TEST_F(PlotTarget, WithoutAScreenTheWholePlotGoesOut) {
  const std::string expected = FileStream();
  const std::string line =
      "ovalboth: no display found; drawing without a screen and sending the whole plot (GRAPH_DISPLAY=png:FILE keeps "
      "the picture)\r\n";
  {
    SCOPED_TRACE("file");
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", "out.plt"}, -1, nullptr);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.err, line);
    EXPECT_TRUE(BytesEqual(expected, Take("out.plt")));
  }
  {
    SCOPED_TRACE("standard output");
    PipeReader pipe;
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", "-"}, pipe.WriteEnd(), nullptr);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.err, line);
    EXPECT_TRUE(BytesEqual(expected, pipe.Bytes()));
  }
  {
    SCOPED_TRACE("network");
    Listener printer;
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", printer.Target()}, -1, nullptr);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.err, line);
    EXPECT_TRUE(BytesEqual(expected, printer.Received()));
  }
  {
    SCOPED_TRACE("without --plot nothing changes");
    const auto outcome = Program(OVALBOTH_EXE, {}, -1, nullptr);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_TRUE(Contains(outcome.err, "no display found; set GRAPH_DISPLAY=png:FILE")) << outcome.err;
  }
}

// Graphics that cannot start end the run before the plot has begun: not even
// the reset and the pen selection reach the target.
TEST_F(PlotTarget, ARunThatCannotStartSendsNoByte) {
  {
    SCOPED_TRACE("standard output");
    PipeReader pipe;
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", "-"}, pipe.WriteEnd(), "none");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(pipe.Bytes(), "");
  }
  {
    SCOPED_TRACE("network");
    Listener printer;
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", printer.Target()}, -1, "none");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(printer.Received(), "");
  }
  {
    SCOPED_TRACE("serial");
    FakePlotter plotter({});
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,none"}, -1, "none");
    plotter.Finish();
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(plotter.stream, "");
    EXPECT_EQ(plotter.lost, 0u);
  }
}

// A plot stream for standard output while that is a terminal would be shown
// there as text: the run is refused as a bad command line, and neither the
// terminal nor a picture gets anything. Into a pipe it goes as ever.
TEST_F(PlotTarget, StreamToATerminalIsRefused) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (const char* exe : testsupport::Programs) {
    SCOPED_TRACE(exe);
    testsupport::Launch launch{.exe = exe, .cwd = cwd_};
    launch.args = {"--plot", "-"};
    launch.set = {"GRAPH_DISPLAY=record:record.txt"};
    launch.stdoutFd = slave;
    const auto outcome = testsupport::Run(launch);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 2));
    const std::string program = std::filesystem::path(exe).filename();
    EXPECT_EQ(outcome.err, program +
                               ": --plot -: standard output is a terminal; redirect it (> oval.plt, | lp -d QUEUE -o "
                               "raw) or name a file (--plot oval.plt)\r\nTry '" +
                               program + " --help' for more information.\r\n");
    pollfd wait{master, POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 0), 0) << "the terminal got bytes";
    EXPECT_EQ(testsupport::ListDir(cwd_), std::vector<std::string>{});
  }
  ::close(slave);
  ::close(master);
  PipeReader pipe;
  testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
  launch.args = {"--plot", "-"};
  launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
  launch.stdoutFd = pipe.WriteEnd();
  EXPECT_TRUE(testsupport::ExitedWith(testsupport::Run(launch), 0));
  EXPECT_TRUE(pipe.Bytes().starts_with("\033E")) << "the stream's reset first";
}

// The plot goes to standard output, and the terminal shows the picture: the
// picture goes to the controlling terminal, never into the plot stream, and
// the key that ends the wait comes from there too, also when standard input
// is elsewhere (a pipe that never ends: a key read from it would never come).
TEST_F(PlotTarget, PictureOnTheControllingTerminalWhenThePlotGoesToStandardOutput) {
  const std::string expected = FileStream();
  for (const bool stdinIsTheTerminal : {true, false}) {
    SCOPED_TRACE(stdinIsTheTerminal ? "standard input is the terminal" : "standard input is a pipe");
    PipeReader pipe;
    int keysIn[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", "-"};
    launch.set = {"GRAPH_DISPLAY=term:blocks", "TERM=xterm"};
    launch.controlling = true;
    launch.stdoutFd = pipe.WriteEnd();
    if (stdinIsTheTerminal) {
      launch.input = testsupport::Input::Terminal;
    } else {
      ASSERT_EQ(::pipe(keysIn), 0);
      ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      launch.input = testsupport::Input::Descriptor;
      launch.inputFd = keysIn[0];
      launch.stderrFd = slave;  // the controlling terminal: the only terminal the program has
    }
    testsupport::Child child = testsupport::Start(launch);
    if (!stdinIsTheTerminal) {
      ::close(keysIn[0]);
      ::close(slave);
    }
    const int terminal = stdinIsTheTerminal ? child.terminal : master;
    // What the terminal shows, read until the program ends; a key is typed
    // again and again meanwhile, so that one of them ends the key wait.
    std::string shown;
    const auto limit = Clock::now() + std::chrono::seconds(20);
    const auto running = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (running() && Clock::now() < limit) {
      pollfd wait{terminal, POLLIN, 0};
      if (::poll(&wait, 1, 100) > 0) {
        char chunk[4096];
        const ssize_t n = ::read(terminal, chunk, sizeof chunk);
        if (n > 0) shown.append(chunk, static_cast<std::size_t>(n));
      } else if (Contains(shown, "\x1b[2J")) {
        (void)!::write(terminal, "x", 1);
      }
    }
    const auto outcome = testsupport::Wait(child);
    if (keysIn[1] >= 0) ::close(keysIn[1]);
    if (master >= 0) ::close(master);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << "the key typed on the terminal ended the wait";
    EXPECT_TRUE(BytesEqual(expected, pipe.Bytes()));
    EXPECT_TRUE(Contains(shown, "\x1b[H\x1b[2J")) << "the picture is on the terminal";
    EXPECT_FALSE(Contains(pipe.Bytes(), "\x1b[")) << "and none of it in the plot";
  }
}

TEST_F(PlotTarget, NetworkPrinterThatRefuses) {
  // A port that was bound and given up again: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
  ExpectPlainFailure(outcome, 152, "refused the connection");
}

TEST_F(PlotTarget, NetworkPrinterThatClosesEarly) {
  const std::string expected = FileStream();
  Listener printer(1000);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", printer.Target()});
  ExpectPlainFailure(outcome, 160, "broke the connection");
  const std::string received = printer.Received();
  EXPECT_EQ(received.size(), 1000u);
  // A reset connection tells the sender only what was acknowledged before it.
  EXPECT_GT(OffsetReached(outcome.err), 0) << outcome.err;
  EXPECT_LE(OffsetReached(outcome.err), static_cast<long long>(expected.size()));
  EXPECT_TRUE(BytesEqual(expected.substr(0, received.size()), received));
}

TEST_F(PlotTarget, NetworkPrinterThatStallsDropsTheJob) {
  StalledPrinter printer;
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", printer.Target(), "--timeout", "1"});
  ExpectPlainFailure(outcome, 152, "has taken nothing for 1 s");
  EXPECT_TRUE(Contains(outcome.err, "bytes; the connection was reset, so that it drops the job")) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "a printer that reads slowly may need a longer --timeout (such as 300)"))
      << outcome.err;
  EXPECT_TRUE(printer.EndedInAReset()) << "a printer that comes back must not print the job";
  // What its network buffer took, no more: the count is a true "at least".
  EXPECT_GT(printer.held, 0u);
  EXPECT_EQ(OffsetReached(outcome.err), static_cast<long long>(printer.held)) << outcome.err;
}

// Standard error on a terminal: a live send shows one status line, drawn
// again in place, and a final line; the stream is unchanged. (Standard error
// that is no terminal gets nothing: the other tests' runs.)
TEST_F(PlotTarget, StatusLineOnATerminal) {
  const std::string expected = FileStream();
  for (const bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial, a plotter busy for seconds" : "network");
    testsupport::TerminalReader terminal;
    ASSERT_TRUE(terminal.Opened());
    FakePlotterSetup setup;
    setup.buffer = 100;
    setup.microsecondsPerByte = 300;
    FakePlotter plotter(setup);
    Listener printer;
    const std::string target = serial ? plotter.Path() : printer.Target();
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", target};
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    launch.stderrFd = terminal.Slave();
    const auto outcome = testsupport::Run(launch);
    const std::string& shown = terminal.Shown();
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << shown;
    EXPECT_TRUE(BytesEqual(expected, serial ? plotter.stream : printer.Received()));
    const std::string name = serial ? target : target.substr(4);
    const std::string last = "Sent to " + name + ": " + std::to_string(expected.size()) + " bytes in ";
    const std::size_t at = shown.rfind("\rovalboth: " + last);
    ASSERT_NE(at, std::string::npos) << testsupport::Escaped(shown);
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line end, the final line's: " << testsupport::Escaped(shown);
    if (serial) {
      EXPECT_TRUE(Contains(shown, "\rovalboth: Sending to " + name + ": ")) << testsupport::Escaped(shown);
    }
  }
}

// The path of a tool on PATH or in /usr/sbin (where cupsd and lpadmin are);
// empty when there is none.
std::string ToolPath(const std::string& tool) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + tool;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A print system of the test's own: cupsd in the foreground with a private
// configuration, spool and socket in a temporary directory, ended by its PID.
class PrintServer {
 public:
  PrintServer() : dir_(testsupport::MakeTempDir()) {
    // The backend runs as the print system's user: it must reach the spool.
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "tmp", "state", "cache", "ppd"}) {
      const std::string made = dir_ + "/" + sub;
      ::mkdir(made.c_str(), 0755);
    }
    socket_ = dir_ + "/cups.sock";
    Write("cupsd.conf", "LogLevel warn\nListen " + socket_ +
                            "\nBrowsing No\nWebInterface No\n<Location />\n  Order allow,deny\n  Allow all\n"
                            "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                            "</Policy>\n");
    Write("cups-files.conf", "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                 "/tmp\nStateDir " + dir_ + "/state\nCacheDir " + dir_ + "/cache\nErrorLog " + dir_ +
                                 "/error_log\nAccessLog " + dir_ + "/access_log\nPageLog " + dir_ +
                                 "/page_log\nLogFilePerm 0644\nSandboxing Relaxed\nSystemGroup root\n");
    testsupport::Launch launch{.exe = ToolPath("cupsd")};
    launch.args = {"-f", "-c", dir_ + "/cupsd.conf", "-s", dir_ + "/cups-files.conf"};
    launch.seconds = 120;
    daemon_ = testsupport::Start(launch);
    // Up once its socket takes connections.
    const auto limit = Clock::now() + std::chrono::seconds(15);
    while (!up_ && Clock::now() < limit) {
      up_ = Reachable();
      if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrintServer() {
    if (daemon_.pid > 0) ::kill(daemon_.pid, SIGTERM);
    (void)testsupport::Wait(daemon_);
    std::filesystem::remove_all(dir_);
  }
  bool Up() const { return up_; }
  std::string Log() const { return testsupport::ReadFile(dir_ + "/error_log"); }
  // CUPS_SERVER for the clients: the server's own socket.
  std::string Server() const { return "CUPS_SERVER=" + socket_; }

 private:
  void Write(const std::string& name, const std::string& text) const { std::ofstream(dir_ + "/" + name) << text; }
  bool Reachable() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  std::string dir_;
  std::string socket_;
  testsupport::Child daemon_;
  bool up_ = false;
};

// README's recipe for a print queue, against a real raw queue whose device
// is a listener on the loopback: the stream arrives unchanged.
TEST_F(PlotTarget, PrintQueueRecipePassesTheStreamUnchanged) {
  if (!testsupport::Root()) GTEST_SKIP() << "needs root to start a print system of its own";
  for (const char* tool : {"cupsd", "lpadmin", "lp"}) {
    if (ToolPath(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh test installs it)";
  }
  const std::string expected = FileStream();
  PrintServer cups;
  if (!cups.Up()) GTEST_SKIP() << "cupsd did not start: " << cups.Log();
  Listener printer;
  const std::string device = "socket://127.0.0.1:" + printer.Target().substr(std::strlen("tcp:127.0.0.1:"));
  testsupport::Launch add{.exe = ToolPath("lpadmin"), .cwd = cwd_};
  add.args = {"-p", "plotter", "-v", device, "-E"};
  add.set = {cups.Server()};
  add.seconds = 20;
  const auto added = testsupport::Run(add);
  ASSERT_TRUE(testsupport::ExitedWith(added, 0)) << cups.Log();
  // The recipe as README gives it, through the shell.
  testsupport::Launch recipe{.exe = "sh", .cwd = cwd_};
  recipe.args = {"-c", std::string(OVALBOTH_EXE) + " --plot - </dev/null | lp -d plotter -o raw"};
  recipe.set = {cups.Server()};
  recipe.unset = NoDisplay;
  recipe.seconds = 20;
  const auto sent = testsupport::Run(recipe);
  ASSERT_TRUE(testsupport::ExitedWith(sent, 0)) << sent.out;
  EXPECT_TRUE(BytesEqual(expected, printer.Received())) << cups.Log();
}

// The port's modes while the plot went out: 8 data bits, no parity, 1 stop
// bit, the speed (the pseudo-terminal keeps these settings though it has no
// line); and after the run, the modes it had before. A run that nothing holds
// up (no query, no XOFF) may set the modes and put them back between two
// looks of the fake plotter: its modes while sending are the in-process
// tests' (tests/worldplot/plot_target_test.cpp), only the modes after are
// looked at here.
void ExpectSerialMode(const FakePlotter& plotter, speed_t speed, bool heldUp = true) {
  const termios& mode = plotter.modesWhileSending;
  if (heldUp) {
    EXPECT_TRUE(plotter.modesSet);
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(::cfgetospeed(&mode), speed);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
    EXPECT_EQ(mode.c_oflag & OPOST, 0u) << "no output processing";
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(plotter.Port(), &after), 0);
  EXPECT_TRUE(testsupport::SameModes(plotter.modesBefore, after)) << "the port's modes are put back";
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&plotter.modesBefore));
}

TEST_F(PlotTarget, SerialQueryLosesNothing) {
  const std::string expected = FileStream();
  FakePlotter plotter({});
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,query"});
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(plotter.lost, 0u);
  EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  EXPECT_GT(plotter.queries, 0u);
  EXPECT_LE(plotter.queries, expected.size() / 80) << "the room reported is used up before the next query";
  ExpectSerialMode(plotter, B9600);
}

// The fake plotter's buffer is real: without flow control most bytes are lost.
TEST_F(PlotTarget, SerialWithoutFlowControlLosesBytes) {
  FakePlotter plotter({});
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "2400,none"});
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_GT(plotter.lost, plotter.stream.size());
  EXPECT_EQ(plotter.queries, 0u);
  ExpectSerialMode(plotter, B2400, false);
}

// On a modelled line (115,200 bit/s, 11,520 bytes a second, against a pen
// that draws 3,600: the ratio of a 9600 bit/s line and a 300 bytes a second
// pen, at twelve times the pace) with a 1 KiB buffer: the query and the
// plotter's own XON/XOFF, switched on by the program, lose nothing; without a
// handshake the plotter loses what arrives while its buffer is full.
TEST_F(PlotTarget, SerialLineModelLosesNothingWithAHandshake) {
  const std::string expected = FileStream();
  for (const char* flow : {"query", "xon", "none"}) {
    SCOPED_TRACE(flow);
    FakePlotterSetup setup;
    setup.lineBytesPerSecond = 11520;
    setup.microsecondsPerByte = 278;
    FakePlotter plotter(setup);
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", std::string("115200,") + flow});
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(plotter.stream.size() + plotter.lost, expected.size());
    RecordProperty(std::string(flow) + "_lost",
                   std::to_string(plotter.lost) + " of " + std::to_string(expected.size()));
    if (std::string_view(flow) == "none") {
      EXPECT_GT(plotter.lost, 0u);
      continue;
    }
    EXPECT_EQ(plotter.lost, 0u);
    EXPECT_TRUE(BytesEqual(expected, plotter.stream));
    if (std::string_view(flow) == "query") {
      // Asked again only for a block's room, after a pause that grows while
      // the buffer stays full: about two round trips a block of 80 bytes.
      RecordProperty("query_round_trips", std::to_string(plotter.queries));
      EXPECT_LE(plotter.queries, expected.size() / 40);
    }
    if (std::string_view(flow) == "xon") {
      EXPECT_GT(plotter.xoffsSent, 0u) << "the plotter's handshake was switched on and used";
    }
  }
}

// Only digits ended by CR are a reply: a plotter that never answers, one
// whose answer is garbled and a line full of noise all end the run before
// a byte of the plot is sent.
TEST_F(PlotTarget, SerialPlotterThatDoesNotAnswer) {
  const struct {
    const char* name;
    plottertest::Answer answer;
  } rows[] = {{"Never", plottertest::Answer::Never},
              {"Garbled", plottertest::Answer::Garbled},
              {"Chatter", plottertest::Answer::Chatter},
              {"MoreRoomThanAnyPlotter", plottertest::Answer::Huge}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakePlotterSetup setup;
    setup.answer = row.answer;
    FakePlotter plotter(setup);
    const auto start = Clock::now();
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600"});
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ExpectPlainFailure(outcome, 152, "does not answer the buffer query");
    for (const char* mode : {"xon", "rts", "none"}) EXPECT_TRUE(Contains(outcome.err, mode)) << mode;
    EXPECT_LT(seconds, 4.0);
    plotter.Finish();
    EXPECT_EQ(plotter.stream, "") << "nothing is sent before the plotter has answered";
    EXPECT_EQ(plotter.lost, 0u);
  }
}

// A plotter whose buffer is full for tens of milliseconds before each block
// is slow, not stalled: a limit of one second holds to the millisecond.
TEST_F(PlotTarget, SerialQueryWaitsOutABusyPlotter) {
  const std::string expected = FileStream();
  FakePlotterSetup setup;
  setup.buffer = 100;
  setup.microsecondsPerByte = 300;
  FakePlotter plotter(setup);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "19200,query", "--timeout", "1"});
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(plotter.lost, 0u);
  EXPECT_TRUE(BytesEqual(expected, plotter.stream));
}

// The adapter is pulled mid-plot: the run ends with the write fault and a
// plain line that says how far the plot got. (A pseudo-terminal takes a whole
// plot at once, so only the query, which waits for an answer for each
// kilobyte the plotter's buffer holds, is sure to meet the hang-up mid-plot.)
TEST_F(PlotTarget, SerialLineThatHangsUp) {
  FakePlotterSetup setup;
  setup.hangUpAfter = 2000;
  FakePlotter plotter(setup);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,query"});
  ExpectPlainFailure(outcome, 160, "hung up: check the cable");
  plotter.Finish();
  EXPECT_GE(plotter.stream.size(), 2000u);
  // What was handed over before the hang-up was seen: at least what the
  // plotter took.
  EXPECT_GE(OffsetReached(outcome.err), static_cast<long long>(plotter.stream.size())) << outcome.err;
}

TEST_F(PlotTarget, SerialXoffStopsTheWriterAndXonResumesIt) {
  const std::string expected = FileStream();
  FakePlotterSetup setup;
  setup.buffer = 1 << 20;
  setup.xoffAtStart = true;
  setup.holdMilliseconds = 1000;
  FakePlotter plotter(setup);
  const auto start = Clock::now();
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,xon"});
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_LT(plotter.arrivedWhileHeld, expected.size() / 10);
  EXPECT_GT(seconds, 0.8) << "the writer waited for XON";
  EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  EXPECT_NE(plotter.modesWhileSending.c_iflag & IXON, 0u);
}

TEST_F(PlotTarget, SerialXoffHeldEndsInTheStallLine) {
  FakePlotterSetup setup;
  setup.buffer = 1 << 20;
  setup.xoffAtStart = true;
  setup.holdMilliseconds = -1;
  FakePlotter plotter(setup);
  const auto start = Clock::now();
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,xon", "--timeout", "2"});
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ExpectPlainFailure(outcome, 152, "has taken nothing for 2 s");
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 6.0);
  plotter.Finish();
  EXPECT_EQ(plotter.stream, "") << "what was queued behind the XOFF is dropped, not sent later";
  EXPECT_TRUE(Contains(outcome.err, "(it holds XOFF). The plot was stopped before anything was sent.")) << outcome.err;
  EXPECT_EQ(plotter.instructions, std::vector<std::string>{}) << "a plotter that got nothing needs no abort";
}

// The pen stops mid-plot (paper out, a stuck pen): the plotter's buffer stays
// full, and after the stall limit the plotter is told to drop what it holds.
TEST_F(PlotTarget, SerialStallAbortsThePlotter) {
  FakePlotterSetup setup;
  setup.penStopsAfter = 3000;
  FakePlotter plotter(setup);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "9600,query", "--timeout", "1"});
  ExpectPlainFailure(outcome, 152, "has taken nothing for 1 s: it kept answering that its buffer is full;");
  EXPECT_TRUE(Contains(outcome.err, "told to drop what it holds")) << outcome.err;
  plotter.Finish();
  EXPECT_EQ(OffsetReached(outcome.err), static_cast<long long>(plotter.stream.size()) - 8) << "all but the abort";
  ASSERT_FALSE(plotter.instructions.empty());
  EXPECT_EQ(plotter.instructions.back(), ".K");
  EXPECT_GT(plotter.discarded, 0u);
  EXPECT_EQ(plotter.lost, 0u);
  EXPECT_TRUE(plotter.stream.ends_with(";PU;SP0;")) << testsupport::Escaped(plotter.stream.substr(0, 40));
}

// Ctrl-C or kill mid-plot: the plotter is told to drop what it holds, lift
// the pen and put it back; the port's modes are put back; the run ends by
// the signal, and its picture, which the exit would finish, replaces no file.
TEST_F(PlotTarget, SignalMidPlotAbortsThePlotter) {
  const std::string expected = FileStream();
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::ofstream(cwd_ + "/a.png") << "precious";
    FakePlotterSetup setup;
    setup.microsecondsPerByte = 1000;  // a pen that needs about 10 s for the plot
    FakePlotter plotter(setup);
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", plotter.Path(), "--serial", "9600,query"};
    launch.set = {"GRAPH_DISPLAY=png:a.png"};
    testsupport::Child child = testsupport::Start(launch);
    (void)WaitUntil([&] { return plotter.arrived >= 2000; });
    ::kill(child.pid, signal);
    const auto outcome = testsupport::Wait(child);
    plotter.Finish();
    EXPECT_TRUE(testsupport::EndedBySignal(outcome, signal));
    ASSERT_FALSE(plotter.instructions.empty());
    EXPECT_EQ(plotter.instructions.back(), ".K");
    EXPECT_GT(plotter.discarded, 0u);
    EXPECT_EQ(plotter.lost, 0u);
    EXPECT_TRUE(plotter.stream.ends_with(";PU;SP0;")) << testsupport::Escaped(plotter.stream.substr(0, 40));
    const std::string sent = plotter.stream.substr(0, plotter.stream.size() - 8);
    EXPECT_TRUE(Contains(outcome.err, "ovalboth: The plot to ")) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "cut short by a signal")) << outcome.err;
    EXPECT_EQ(OffsetReached(outcome.err), static_cast<long long>(sent.size())) << outcome.err;
    EXPECT_LT(sent.size(), expected.size());
    EXPECT_TRUE(BytesEqual(expected.substr(0, sent.size()), sent));
    termios after{};
    ASSERT_EQ(::tcgetattr(plotter.Port(), &after), 0);
    EXPECT_TRUE(testsupport::SameModes(plotter.modesBefore, after)) << "the port's modes are put back";
    EXPECT_EQ(testsupport::ReadFile(cwd_ + "/a.png"), "precious");
    EXPECT_EQ(testsupport::ListDir(cwd_), std::vector<std::string>{"a.png"});
  }
}

// Hardware handshake: a pseudo-terminal has no CTS line, so only the setting
// itself and the delivery can be checked. A build whose system names no
// handshake (WORLDPLOT_HARDWARE_HANDSHAKE 0: POSIX alone) refuses it before
// a byte is sent.
TEST_F(PlotTarget, SerialHardwareHandshakeIsSet) {
  const std::string expected = FileStream();
  FakePlotterSetup setup;
  setup.buffer = 1 << 20;
  FakePlotter plotter(setup);
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", "19200,rts"});
  plotter.Finish();
  if (!WORLDPLOT_HARDWARE_HANDSHAKE) {
    ExpectPlainFailure(outcome, 152, "has no hardware handshake on this system: use the xon or query flow control.");
    EXPECT_EQ(plotter.stream, "");
    return;
  }
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  ExpectSerialMode(plotter, B19200, false);
}

// The plotter's own handshake is switched on by device-control instructions
// ahead of the stream, on the serial line only; the stream is unchanged.
TEST_F(PlotTarget, SerialHandshakeSwitchedOnInThePlotter) {
  const std::string expected = FileStream();
  EXPECT_FALSE(Contains(expected, "\x1b.")) << "no device-control instruction in a plot file";
  const struct {
    const char* flow;
    std::vector<std::string> instructions;
  } rows[] = {
      {"xon", {".@;0:", ".I80;;17:", ".N;19:"}},
      {"rts", {".I:", ".N:", ".@;1:"}},
      {"query", {}},
      {"none", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flow);
    if (!WORLDPLOT_HARDWARE_HANDSHAKE && std::string_view(row.flow) == "rts") continue;  // refused: the test above
    FakePlotterSetup setup;
    setup.buffer = 1 << 20;
    FakePlotter plotter(setup);
    const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path(), "--serial", std::string("9600,") + row.flow});
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(plotter.instructions, row.instructions);
    EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  }
}

// A terminal device is a serial line whatever its name: without --serial it
// gets the default set-up (9600, query), and its modes are put back after.
TEST_F(PlotTarget, TerminalDeviceIsASerialPort) {
  const std::string expected = FileStream();
  FakePlotter plotter({});
  const auto outcome = Program(OVALBOTH_EXE, {"--plot", plotter.Path()});
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(plotter.lost, 0u);
  EXPECT_GT(plotter.queries, 0u);
  EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  ExpectSerialMode(plotter, B9600);
}

// The program's own terminal is no plotter: refused, its modes untouched.
TEST_F(PlotTarget, OwnTerminalIsRefused) {
  for (const bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "with --serial" : "without --serial");
    PipeReader errors;
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", "/dev/tty"};
    if (serial) launch.args.insert(launch.args.end(), {"--serial", "9600,none"});
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    launch.input = testsupport::Input::Terminal;
    launch.controlling = true;
    launch.stderrFd = errors.WriteEnd();
    testsupport::Child child = testsupport::Start(launch);
    const termios before = child.modesAtStart;
    testsupport::Outcome outcome = testsupport::Wait(child);
    termios after{};
    ASSERT_EQ(::tcgetattr(child.terminalSlave, &after), 0);
    EXPECT_TRUE(testsupport::SameModes(before, after));
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    outcome.err = errors.Bytes();
    ExpectPlainFailure(outcome, 152, "/dev/tty is the terminal this program runs in");
  }
}

TEST_F(PlotTarget, PortProblemsInPlainWords) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string sentence;
  } rows[] = {
      {"MissingDevice", {"--plot", "/dev/ttyUSB97"}, 152, "There is no port /dev/ttyUSB97"},
      {"MissingDirectory",
       {"--plot", "nodir/x.plt"},
       3,
       "The plot file nodir/x.plt cannot be created: there is no directory nodir;"},
      // The directory named is the one that is missing, the first on the way.
      {"MissingDirectories", {"--plot", "a/b/x.plt"}, 3, "cannot be created: there is no directory a;"},
      {"DanglingLinkIntoAMissingDirectory",
       {"--plot", "l.plt"},
       3,
       "The plot file l.plt (a link to nodir/x.plt) cannot be created: there is no directory nodir;"},
      {"FileOnTheWay", {"--plot", "f/x.plt"}, 3, "The plot file f/x.plt cannot be created: f is no directory;"},
      // A directory that is there but takes no file is not called missing.
      {"KernelDirectory",
       {"--plot", "/proc/nope.plt"},
       testsupport::Root() ? 3 : 5,
       testsupport::Root() ? "The plot file /proc/nope.plt cannot be created: the directory /proc takes no new file"
                           : "No permission to write to /proc/nope.plt."},
      {"MissingPrinterPort", {"--plot", "Lpt1"}, 152, "There is no printer port"},
      {"NotASerialPort", {"--plot", "/dev/null", "--serial", "9600"}, 152, "/dev/null is not a serial port"},
      {"UnknownHost", {"--plot", "tcp:no-such-host.invalid:9100"}, 152, "cannot be found"},
  };
  std::filesystem::create_symlink("nodir/x.plt", cwd_ + "/l.plt");
  std::ofstream(cwd_ + "/f") << "a file";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::string(row.name) == "MissingPrinterPort" &&
        (std::filesystem::exists("/dev/lp0") || std::filesystem::exists("/dev/usb/lp0"))) {
      continue;
    }
    ExpectPlainFailure(Program(OVALONE_EXE, row.args), row.code, row.sentence);
  }
  EXPECT_FALSE(std::filesystem::exists("/dev/ttyUSB97")) << "a device path is never created";
  EXPECT_EQ(testsupport::ListDir(cwd_), (std::vector<std::string>{"f", "l.plt"}));
}

TEST_F(PlotTarget, NoPermissionNamesTheDevicesGroup) {
  if (!testsupport::Root()) GTEST_SKIP() << "needs root to make a device node and drop to another user";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  const std::string node = cwd_ + "/ttyPLOT";
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, ::makedev(1, 3)), 0);
  ASSERT_EQ(::chown(node.c_str(), 0, dialout->gr_gid), 0);
  testsupport::Launch launch{.exe = OVALONE_EXE, .cwd = cwd_};
  launch.args = {"--plot", node, "--serial", "9600"};
  launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
  launch.unprivileged = true;
  ExpectPlainFailure(testsupport::Run(launch), 5, "belongs to the group dialout");
}

// Ctrl-C while a network printer has paused with the job in its buffers:
// the run ends at once by the signal, however long the stall limit, and the
// connection is reset, so that the printer drops the job; a second signal
// right behind the first (the process then dies at once) resets it too.
TEST_F(PlotTarget, SignalStopsANetworkPlotAtOnce) {
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(signals == 1 ? "one signal" : "a second signal at once");
    StalledPrinter printer;
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", printer.Target(), "--timeout", "600"};
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    testsupport::Child child = testsupport::Start(launch);
    // The printer's buffer is full: the rest of the job waits in the sender's.
    ASSERT_TRUE(WaitUntil([&] { return printer.Waiting() >= 2048; }));
    for (int i = 0; i < signals; ++i) ::kill(child.pid, SIGINT);
    const auto outcome = testsupport::Wait(child);
    EXPECT_FALSE(outcome.hung);
    EXPECT_TRUE(testsupport::EndedBySignal(outcome, SIGINT));
    EXPECT_TRUE(printer.EndedInAReset()) << "a printer must not print a job cut short";
    if (signals == 1) {
      EXPECT_TRUE(Contains(outcome.err, "cut short by a signal. The printer took at least ")) << outcome.err;
      EXPECT_GT(OffsetReached(outcome.err), 0) << outcome.err;
      EXPECT_LE(OffsetReached(outcome.err), static_cast<long long>(printer.held)) << outcome.err;
    }
  }
}

// A serial plotter holds XOFF for good, with much of a long job still to
// go (a block larger than a pseudo-terminal holds, written by the platform's
// port in a child of its own): at the stall limit, or at Ctrl-C long before
// it, the held line is let go and the abort reaches the plotter (ESC .K
// drops what it holds, then pen up and the pen put back).
TEST_F(PlotTarget, AbortReachesAPlotterThatHoldsXoff) {
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "Ctrl-C" : "stall limit");
    FakePlotterSetup setup;
    setup.buffer = 1 << 20;
    setup.penStopsAfter = 1;  // what it holds is all it got
    setup.xoffAfter = 3000;
    FakePlotter plotter(setup);
    testsupport::Launch launch{.cwd = cwd_};
    const std::string path = plotter.Path();
    const uint32_t timeout = signal ? 600 : 1;
    launch.body = [path, timeout] {
      const platform::PlotPortSettings settings{.Active = true,
                                                .Serial = true,
                                                .Speed = 115200,
                                                .Flow = platform::SerialFlow::Xon,
                                                .TimeoutSeconds = timeout};
      platform::PlotPort port{};
      if (platform::OpenPlotPort(path, port, settings) != 0) std::_Exit(3);
      const std::string block(200000, 'P');
      const int code = platform::WritePlotPort(port, block.data(), block.size());
      const std::string_view problem = platform::PlotPortProblem(port);
      std::fprintf(stderr, "%.*s\n", static_cast<int>(problem.size()), problem.data());
      (void)platform::ClosePlotPort(port);
      std::exit(code);
    };
    testsupport::Child child = testsupport::Start(launch);
    if (signal) {
      ASSERT_TRUE(WaitUntil([&] { return plotter.xoffOut.load(); }));
      ::kill(child.pid, SIGINT);
    }
    const auto outcome = testsupport::Wait(child);
    plotter.Finish();
    EXPECT_FALSE(outcome.hung);
    if (signal) {
      EXPECT_TRUE(testsupport::EndedBySignal(outcome, SIGINT));
      EXPECT_TRUE(Contains(outcome.err, "cut short by a signal")) << outcome.err;
    } else {
      EXPECT_TRUE(testsupport::ExitedWith(outcome, 152)) << outcome.err;
      EXPECT_TRUE(Contains(outcome.err, "has taken nothing for 1 s")) << outcome.err;
      EXPECT_TRUE(Contains(outcome.err, "(it holds XOFF)")) << outcome.err;
    }
    EXPECT_TRUE(Contains(outcome.err, "told to drop what it holds")) << outcome.err;
    ASSERT_FALSE(plotter.instructions.empty());
    EXPECT_EQ(plotter.instructions.back(), ".K");
    EXPECT_GE(plotter.discarded, 3000u);
    EXPECT_EQ(plotter.lost, 0u);
    EXPECT_TRUE(plotter.stream.ends_with(";PU;SP0;"));
    // All of the job it got came before the abort, and no more than the
    // line said it had sent.
    EXPECT_EQ(plotter.stream.find_first_not_of('P'), plotter.stream.size() - 8);
    EXPECT_GE(OffsetReached(outcome.err), static_cast<long long>(plotter.stream.size()) - 8) << outcome.err;
    termios after{};
    ASSERT_EQ(::tcgetattr(plotter.Port(), &after), 0);
    EXPECT_TRUE(testsupport::SameModes(plotter.modesBefore, after)) << "the port's modes are put back";
  }
}

// Ctrl-Z (or SIGSTOP) mid-plot, for longer than both the reply limit and
// the stall limit, then fg: the plot goes on where it stopped and ends whole.
// The plotter takes half a second to answer, so the stop mostly falls in a
// reply's wait, and the reply comes while the program is stopped.
TEST_F(PlotTarget, StopAndGoOnFinishesThePlot) {
  const std::string expected = FileStream();
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
    FakePlotterSetup setup;
    setup.answerMilliseconds = 500;
    FakePlotter plotter(setup);
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", plotter.Path(), "--serial", "9600,query", "--timeout", "1"};
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    launch.ownGroup = true;  // as a shell's job: SIGTSTP stops it
    testsupport::Child child = testsupport::Start(launch);
    ASSERT_TRUE(WaitUntil([&] { return plotter.arrived >= 2000; }));
    ::kill(child.pid, stop);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED), 0);
    EXPECT_EQ(info.si_code, CLD_STOPPED);
    // The stop must outlast the limits; nothing is waited for but the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ::kill(child.pid, SIGCONT);
    const auto outcome = testsupport::Wait(child);
    plotter.Finish();
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << outcome.err;
    EXPECT_EQ(plotter.lost, 0u);
    EXPECT_TRUE(BytesEqual(expected, plotter.stream));
  }
}

// A FIFO named as the target that nobody reads yet is waited for, and the
// wait is said once; the reader then gets the whole stream.
TEST_F(PlotTarget, FifoWaitsForItsReader) {
  const std::string expected = FileStream();
  const std::string fifo = cwd_ + "/plot.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  PipeReader errors;
  testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
  launch.args = {"--plot", "plot.fifo"};
  launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
  launch.stderrFd = errors.WriteEnd();
  testsupport::Child child = testsupport::Start(launch);
  // The reader comes only once the program has said that it waits.
  const std::string waiting = "ovalboth: plot.fifo is a FIFO: waiting for a reader\r\n";
  ASSERT_TRUE(WaitUntil([&] { return Contains(errors.Peek(), waiting); }));
  std::string shown;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
  ::close(reader);
  const auto outcome = testsupport::Wait(child);
  EXPECT_TRUE(testsupport::ExitedWith(outcome, 0));
  EXPECT_TRUE(BytesEqual(expected, shown));
  EXPECT_EQ(errors.Bytes(), waiting);
}

}  // namespace
