// The Windows programs run under wine as a user runs them from this machine's
// side: the plot stream on standard output, names outside ASCII, the printer
// port by its names, the serial port COM1 on a pseudo-terminal with the fake
// plotter, and a network printer on the loopback. wine's registry maps COM1
// and LPT1 onto links in the Windows build's folder, which each test points
// at its own plotter or file (a link under dosdevices alone is reset when
// wine starts).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/fake_plotter.h"
#include "programs/fake_printer.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using plottertest::FakePlotter;
using plottertest::FakePlotterSetup;
using testsupport::BytesEqual;
using Clock = std::chrono::steady_clock;

const std::string Build = WORLDPLOT_WINDOWS_BUILD;
const std::string WineRun = Build + "/wine-run";
const std::string Ovalboth = Build + "/ovalboth/ovalboth.exe";
const std::string Ovalone = Build + "/ovalone/ovalone.exe";
const std::string Com1Link = Build + "/wine-com1";
const std::string Lpt1Link = Build + "/wine-lpt1";
const std::string Com12Link = Build + "/wine-com12";

std::string Golden(const std::string& name) {
  return testsupport::ReadFile(std::string(TEST_SOURCE_DIR) + "/golden/" + name);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// COM1, COM12 and LPT1 of the build's wine prefix lead to Com1Link,
// Com12Link and Lpt1Link:
// set in its registry once, and taken up when wine next starts.
void MapPorts() {
  const std::filesystem::path devices = Build + "/wineprefix/dosdevices";
  std::error_code error;
  if (std::filesystem::read_symlink(devices / "com1", error) == Com1Link &&
      std::filesystem::read_symlink(devices / "com12", error) == Com12Link &&
      std::filesystem::read_symlink(devices / "lpt1", error) == Lpt1Link)
    return;
  for (const auto& [port, link] :
       {std::pair{"COM1", Com1Link}, std::pair{"COM12", Com12Link}, std::pair{"LPT1", Lpt1Link}}) {
    testsupport::Launch launch{.exe = WineRun,
                               .args = {"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port, "/d", link, "/f"}};
    const auto outcome = testsupport::Run(launch);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
  }
  // The next start of wine makes the ports' links from the registry.
  testsupport::Launch stop{.exe = "wineserver", .args = {"-k"}, .set = {"WINEPREFIX=" + Build + "/wineprefix"}};
  (void)testsupport::Run(stop);
}

void PointAt(const std::string& link, const std::string& target) {
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
}

class Wine : public testsupport::RunDirTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Ovalboth) || !std::filesystem::exists(WineRun)) {
      GTEST_SKIP() << "no Windows build at " << Build << ": build the windows-x64 preset first";
    }
    RunDirTest::SetUp();
    MapPorts();
  }

  // A program under wine, its standard output captured unless stdoutFd says.
  testsupport::Outcome Program(const std::string& exe, std::vector<std::string> args, int stdoutFd = -1,
                               std::vector<std::string> set = {}) {
    testsupport::Launch launch{.exe = WineRun, .cwd = cwd_};
    launch.args = {exe};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    // The picture into the null device, as a run with no screen of its own.
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    launch.set = {"GRAPH_DISPLAY=png:NUL"};
    launch.set.insert(launch.set.end(), set.begin(), set.end());
    launch.stdoutFd = stdoutFd;
    launch.seconds = 60;
    return testsupport::Run(launch);
  }

  std::string Made(const std::string& name) const { return testsupport::ReadFile(cwd_ + "/" + name); }

  // ovalboth with args on a terminal, which wine makes its console; its
  // standard error into a file, where wine writes it as it is (Errors).
  testsupport::Launch OnConsole(std::vector<std::string> args, const std::string& display = "png:NUL") {
    testsupport::Launch launch{.exe = WineRun, .cwd = cwd_};
    launch.args = {Ovalboth};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    launch.set = {"GRAPH_DISPLAY=" + display};
    launch.input = testsupport::Input::Terminal;
    CloseErrors();
    errorsFd_ = ::open((cwd_ + "/errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    launch.stderrFd = errorsFd_;
    launch.seconds = 60;
    return launch;
  }
  // What the last OnConsole run wrote on standard error.
  std::string Errors() {
    CloseErrors();
    return Made("errors.txt");
  }
  void TearDown() override {
    CloseErrors();
    RunDirTest::TearDown();
  }

 private:
  void CloseErrors() {
    if (errorsFd_ >= 0) ::close(errorsFd_);
    errorsFd_ = -1;
  }
  int errorsFd_ = -1;
};

// Standard output is binary: the stream reaches a pipe with no CR put
// before its line ends.
TEST_F(Wine, PlotOnStandardOutputIsTheFileStream) {
  for (const auto& [exe, golden] : {std::pair{Ovalboth, "ovalboth.plt"}, std::pair{Ovalone, "ovalone.plt"}}) {
    SCOPED_TRACE(golden);
    plottertest::PipeReader pipe;
    const auto outcome = Program(exe, {"--plot", "-"}, pipe.WriteEnd());
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_TRUE(BytesEqual(Golden(golden), pipe.Bytes()));
  }
}

// A name outside ASCII, on the command line and in GRAPH_DISPLAY, names the
// file it says: the arguments come as UTF-8, and the files open as UTF-16.
TEST_F(Wine, NamesOutsideAsciiNameTheirFiles) {
  const auto outcome = Program(Ovalone, {"--plot", "plot \xC3\xA9t\xC3\xA9 \xE2\x98\x83.plt", "--portrait"}, -1,
                               {"GRAPH_DISPLAY=record:r\xC3\xA9"
                                "cord \xE2\x98\x83.txt"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(Golden("ovalone-portrait.plt"), Made("plot \xC3\xA9t\xC3\xA9 \xE2\x98\x83.plt")));
  EXPECT_TRUE(BytesEqual(Golden("ovalone.record"), Made("r\xC3\xA9"
                                                        "cord \xE2\x98\x83.txt")));
}

// Files that are there are replaced whole, in one step (ReplaceFile): the
// folder then holds them alone, with no temporary file left beside them.
TEST_F(Wine, FilesThatAreThereAreReplacedWhole) {
  std::ofstream(cwd_ + "/ovalboth.record") << "an older record";
  std::ofstream(cwd_ + "/ovalboth.plt") << "an older plot";
  const auto outcome = Program(Ovalboth, {"--plot", "ovalboth.plt"}, -1, {"GRAPH_DISPLAY=record:ovalboth.record"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.record"), Made("ovalboth.record")));
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), Made("ovalboth.plt")));
  EXPECT_EQ(testsupport::ListDir(cwd_), (std::vector<std::string>{"ovalboth.plt", "ovalboth.record"}));
}

// Names that differ only in case are one file on Windows: two outputs into
// it are refused, the plot file there or not.
TEST_F(Wine, OneFileByTwoNamesIsRefused) {
  const struct {
    bool there;
    std::vector<std::string> args;
    const char* display;
    const char* says;
  } rows[] = {
      {false, {"--plot", "same.txt"}, "record:Same.txt", "it is the plot file"},
      {true, {"--plot", "SAME.TXT"}, "record:Same.txt", "it is the plot file"},
      {false, {}, "record:a.txt,png:A.TXT", "two outputs into one file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.display);
    std::filesystem::remove(cwd_ + "/Same.txt");
    if (row.there) std::ofstream(cwd_ + "/Same.txt") << "there";
    const auto outcome = Program(Ovalboth, row.args, -1, {std::string("GRAPH_DISPLAY=") + row.display});
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, row.says)) << outcome.err;
  }
}

// A plot stream is never sent to the console it would garble: --plot -
// with standard output on the console is a bad command line.
TEST_F(Wine, PlotToStandardOutputOnTheConsoleIsRefused) {
  const auto outcome = testsupport::Run(OnConsole({"--plot", "-"}));
  EXPECT_TRUE(testsupport::ExitedWith(outcome, 2)) << Errors();
}

// Lpt1 and PRN, in any case, are the printer port: here a file that wine
// maps LPT1 to.
TEST_F(Wine, PrinterPortNamesReachThePort) {
  for (const char* name : {"Lpt1", "PRN", "lpt1", "prn"}) {
    SCOPED_TRACE(name);
    const std::string port = cwd_ + "/port.out";
    std::ofstream{port};
    PointAt(Lpt1Link, port);
    const auto outcome = Program(Ovalboth, {"--plot", name});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), Made("port.out")));
  }
}

class WineSerial : public Wine {
 protected:
  testsupport::Outcome Plot(FakePlotter& plotter, const std::string& serial, std::vector<std::string> more = {}) {
    PointAt(Com1Link, plotter.Path());
    std::vector<std::string> args = {"--plot", "COM1", "--serial", serial};
    args.insert(args.end(), more.begin(), more.end());
    return Program(Ovalboth, args);
  }
};

// The query handshake: each block goes out into the room the plotter has
// reported, and the port's settings are put back after the run.
TEST_F(WineSerial, QueryHandshakeDeliversTheWholeStream) {
  FakePlotter plotter({});
  const auto outcome = Plot(plotter, "9600,query");
  plotter.Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(plotter.lost, 0u);
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), plotter.stream));
  EXPECT_GT(plotter.queries, 0u);
  EXPECT_TRUE(plotter.modesSet);
  EXPECT_EQ(::cfgetospeed(&plotter.modesWhileSending), static_cast<speed_t>(B9600));
  EXPECT_EQ(plotter.modesWhileSending.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(plotter.modesWhileSending.c_cflag & (PARENB | CSTOPB), 0u);
}

// xon: the plotter's XOFF holds the writer until its XON, through the DCB's
// XON/XOFF flow control; none sends as fast as the port takes it.
TEST_F(WineSerial, XonHoldsTheWriterAndNoneDoesNot) {
  {
    FakePlotterSetup setup;
    setup.buffer = 1 << 20;
    setup.xoffAtStart = true;
    setup.holdMilliseconds = 2000;
    FakePlotter plotter(setup);
    const auto start = Clock::now();
    const auto outcome = Plot(plotter, "9600,xon");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_GT(seconds, 1.9) << "the writer waited for XON";
    EXPECT_LT(plotter.arrivedWhileHeld, 1000u);
    EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), plotter.stream));
    EXPECT_NE(plotter.modesWhileSending.c_iflag & IXON, 0u);
  }
  {
    FakePlotterSetup setup;
    setup.buffer = 1 << 20;
    FakePlotter plotter(setup);
    const auto outcome = Plot(plotter, "9600,none");
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(plotter.queries, 0u);
    EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), plotter.stream));
  }
}

// A port above COM1 is a serial port by its name, in any case and as
// \\.\COMn, and gets the serial set-up without --serial, as a terminal
// device does on Linux.
TEST_F(WineSerial, ComNumbersAboveOneAreSerialPorts) {
  for (const char* name : {"com12", "\\\\.\\COM12"}) {
    SCOPED_TRACE(name);
    FakePlotter plotter({});
    PointAt(Com12Link, plotter.Path());
    const auto outcome = Program(Ovalboth, {"--plot", name});
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_GT(plotter.queries, 0u) << "the query handshake, the serial default";
    EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), plotter.stream));
  }
}

// The adapter pulled mid-plot ends the run with the write fault.
TEST_F(WineSerial, LineThatHangsUpEndsInTheWriteFault) {
  FakePlotterSetup setup;
  setup.hangUpAfter = 2000;
  FakePlotter plotter(setup);
  const auto outcome = Plot(plotter, "9600,query");
  plotter.Finish();
  EXPECT_EQ(outcome.code, 160) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "hung up: check the cable")) << outcome.err;
  EXPECT_GE(plotter.stream.size(), 2000u);
}

// A reply that is no reply, or none at all, ends the run before a byte of
// the plot is sent, within the answer's second.
TEST_F(WineSerial, PlotterThatDoesNotAnswerGetsNothing) {
  for (const auto answer : {plottertest::Answer::Garbled, plottertest::Answer::Never}) {
    SCOPED_TRACE(answer == plottertest::Answer::Garbled ? "garbled" : "never");
    FakePlotterSetup setup;
    setup.answer = answer;
    FakePlotter plotter(setup);
    const auto outcome = Plot(plotter, "9600");
    plotter.Finish();
    EXPECT_EQ(outcome.code, 152) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "does not answer the buffer query")) << outcome.err;
    EXPECT_EQ(plotter.stream, "") << "nothing is sent before the plotter has answered";
  }
}

// Ctrl-C typed in the program's console mid-plot: the plotter is told to
// drop what it holds, the line says how far the plot got, the picture of the
// run cut short is not put in place, and the run ends with 130, as SIGINT's
// does on Linux. (The first bytes arrive only once the ending events are
// caught: the port's open catches them.)
TEST_F(WineSerial, CtrlCMidPlotAbortsThePlotter) {
  std::ofstream(cwd_ + "/a.png") << "precious";
  FakePlotterSetup setup;
  setup.microsecondsPerByte = 1000;  // a pen that needs about 10 s for the plot
  FakePlotter plotter(setup);
  PointAt(Com1Link, plotter.Path());
  const testsupport::Launch launch = OnConsole({"--plot", "COM1", "--serial", "9600,query"}, "png:a.png");
  testsupport::Child child = testsupport::Start(launch);
  (void)plottertest::WaitUntil([&] { return plotter.arrived >= 2000; }, std::chrono::seconds(30));
  ASSERT_EQ(::write(child.terminal, "\x03", 1), 1);
  const auto outcome = testsupport::Wait(child);
  plotter.Finish();
  const std::string err = Errors();
  EXPECT_TRUE(testsupport::ExitedWith(outcome, 130)) << err;
  ASSERT_FALSE(plotter.instructions.empty());
  EXPECT_EQ(plotter.instructions.back(), ".K");
  EXPECT_TRUE(plotter.stream.ends_with(";PU;SP0;")) << testsupport::Escaped(plotter.stream.substr(0, 40));
  const std::string sent = plotter.stream.substr(0, plotter.stream.size() - 8);
  EXPECT_LT(sent.size(), Golden("ovalboth.plt").size());
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt").substr(0, sent.size()), sent));
  EXPECT_TRUE(Contains(err, "cut short by a signal")) << err;
  EXPECT_EQ(Made("a.png"), "precious") << "the picture of a run cut short is not put in place";
}

// From the console, a key ends the wait and the run with 0, its files put in
// place: a letter, Enter, and a function and a cursor key, which wine's
// console turns into key events and the program reads as key events. The
// key is typed again every tenth of a second until the run ends, as the
// programs drop the keys typed before their wait.
TEST_F(Wine, AKeyInTheConsoleEndsTheRun) {
  for (const char* key : {"x", "\r", "\x1bOP", "\x1b[A"}) {
    SCOPED_TRACE(testsupport::Escaped(key));
    testsupport::Child child = testsupport::Start(OnConsole({}, "record:ovalboth.record"));
    // A descriptor of the typist's own: Wait closes the child's.
    const int keys = ::dup(child.terminal);
    std::atomic<bool> ended{false};
    std::thread typist([&] {
      while (!ended) {
        (void)!::write(keys, key, std::strlen(key));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const auto outcome = testsupport::Wait(child);
    ended = true;
    typist.join();
    ::close(keys);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0));
    EXPECT_TRUE(BytesEqual(Golden("ovalboth.record"), Made("ovalboth.record")));
  }
}

// The console is the program's own terminal, never a plotter's port, with
// the serial settings or without: wine gives a program on a terminal its
// console.
TEST_F(Wine, ConsoleIsRefusedAsAPort) {
  for (const char* name : {"CON", "con", "CONOUT$"}) {
    for (const bool serial : {true, false}) {
      SCOPED_TRACE(std::string(name) + (serial ? " with --serial" : ""));
      std::vector<std::string> args = {"--plot", name};
      if (serial) args.insert(args.end(), {"--serial", "9600"});
      const auto outcome = testsupport::Run(OnConsole(args));
      const std::string err = Errors();
      EXPECT_EQ(outcome.code, 152) << err;
      EXPECT_TRUE(Contains(err, "is the terminal this program runs in")) << err;
    }
  }
}

TEST_F(Wine, NetworkPrinterGetsTheStream) {
  plottertest::Listener printer;
  const auto outcome = Program(Ovalboth, {"--plot", printer.Target()});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt"), printer.Received()));
}

// A printer that closes the connection early: the write fault, and the job
// the printer got is the stream's start.
TEST_F(Wine, NetworkPrinterThatClosesEarly) {
  plottertest::Listener printer(1000);
  const auto outcome = Program(Ovalboth, {"--plot", printer.Target()});
  EXPECT_EQ(outcome.code, 160) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "broke the connection")) << outcome.err;
  const std::string received = printer.Received();
  EXPECT_EQ(received.size(), 1000u);
  EXPECT_TRUE(BytesEqual(Golden("ovalboth.plt").substr(0, received.size()), received));
}

}  // namespace
