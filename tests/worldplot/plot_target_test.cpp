// Command-line targets selected in-process through SelectPlotTarget: the
// settings reach the port and stay with it, a file, a network printer on the
// loopback and a pseudo-terminal as serial plotter take the bytes, and every
// failed open says in words what went wrong before the runtime error report.
// The same targets run through the programs are tests/programs/plotter_test.cpp's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "internal.h"
#include "platform/console.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using namespace worldplot;
using platform::PlotPortKind;
using testsupport::BytesEqual;
using testsupport::ExitedWith;
using testsupport::Outcome;
using testsupport::ReadFile;

constexpr PlotTargetSettings CommandLine = {
    .Active = true, .Serial = false, .Speed = 9600, .Flow = SerialFlow::Query, .TimeoutSeconds = 5};

// What the test writes on every target: a text write and a pen command.
constexpr std::string_view Stream = "IN;SP1;PU;PA12,-34;";
void WriteStream() {
  PlotWriteText("IN;SP1;");
  PlotterMoveTo({12, -34});
}

// A loopback socket that listens (or, with listen false, a port that was bound
// and given up again, where nothing listens).
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    number_ = std::to_string(ntohs(address.sin_port));
    if (listen) {
      EXPECT_EQ(::listen(fd_, 1), 0);
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Target() const { return "tcp:127.0.0.1:" + number_; }
  const std::string& Number() const { return number_; }
  // The bytes of the one connection the backlog holds, up to its end; none
  // when no connection came.
  std::string Received() const {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 0) != 1) return "<no connection>";
    const int peer = ::accept(fd_, nullptr, nullptr);
    if (peer < 0) return "<no connection>";
    std::string bytes;
    char chunk[512];
    for (ssize_t n; (n = ::read(peer, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    ::close(peer);
    return bytes;
  }

 private:
  int fd_ = -1;
  std::string number_;
};

// The scratch directory is the working directory: a name read as a file
// lands there and nowhere else.
class PlotTargetSelect : public testsupport::PlotFixture {
 protected:
  void SetUp() override {
    PlotFixture::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    PlotFixture::TearDown();
  }
  std::filesystem::path previous_;
};

TEST_F(PlotTargetSelect, FileTakesTheSameBytesUnderBothReadings) {
  struct Row {
    const char* name;
    PlotTargetSettings settings;
  };
  const Row rows[] = {{"Typed", {}}, {"CommandLine", CommandLine}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Path("plot.plt");
    SelectPlotTarget(path, row.settings);
    EXPECT_EQ(PlotFileName.View(), path);
    EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::DiskFile);
    EXPECT_EQ(PlotFile.Port.Settings.Active, row.settings.Active) << "the settings reach the port";
    WriteStream();
    SelectPlotTarget("/dev/null");
    EXPECT_TRUE(BytesEqual(Stream, ReadFile(path)));
  }
}

// The settings stay with the channel: reopening the current name (any kind
// other than 0, 1 and 2) opens it with them again; the prompt's kinds do not.
TEST_F(PlotTargetSelect, ReopeningTheCurrentNameKeepsItsSettings) {
  PlotTargetSettings settings = CommandLine;
  settings.TimeoutSeconds = 7;
  SelectPlotTarget(Path("plot.plt"), settings);
  SelectPlotDevice(3);
  EXPECT_TRUE(PlotFile.Port.Settings.Active);
  EXPECT_EQ(PlotFile.Port.Settings.TimeoutSeconds, 7u);
  SelectPlotDevice(1);
  EXPECT_FALSE(PlotFile.Port.Settings.Active);
}

// A "tcp:" name connects without settings of its own too, with the
// programs' stall limit; only typed at the prompt is it the name of a file
// (tests/worldplot/plot_channel_test.cpp's typed names).
TEST_F(PlotTargetSelect, NetworkNameConnectsWithTheDefaultSettings) {
  const LoopbackPort printer(true);
  SelectPlotTarget(printer.Target());
  EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::Network);
  EXPECT_TRUE(PlotFile.Port.Settings.Active);
  EXPECT_EQ(PlotFile.Port.Settings.TimeoutSeconds, 300u);
  WriteStream();
  SelectPlotTarget("/dev/null");
  EXPECT_TRUE(BytesEqual(Stream, printer.Received()));
  EXPECT_EQ(testsupport::ListDir(dir_), std::vector<std::string>{}) << "no file is named after the printer";
}

TEST_F(PlotTargetSelect, NetworkPrinterOnTheLoopbackGetsTheStream) {
  const LoopbackPort printer(true);
  SelectPlotTarget(printer.Target(), CommandLine);
  EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::Network);
  EXPECT_EQ(std::string_view(PlotFile.Port.Name), "127.0.0.1:" + printer.Number());
  WriteStream();
  FlushPlotChannel({loc::PlotWriteText, 1});
  SelectPlotTarget("/dev/null");
  EXPECT_TRUE(BytesEqual(Stream, printer.Received()));
  EXPECT_EQ(platform::PlotPortProblem(PlotFile.Port), "");
  EXPECT_EQ(testsupport::ListDir(dir_), std::vector<std::string>{});
}

// A pseudo-terminal stands in for the serial line: it takes the mode of the
// settings, and every byte arrives at its other side, behind the instructions
// that switch on the plotter's handshake.
TEST_F(PlotTargetSelect, SerialPortTakesItsSettings) {
  struct Row {
    const char* name;
    uint32_t speed;
    SerialFlow flow;
    speed_t code;
    tcflag_t inputFlags;     // of IXON
    tcflag_t controlFlags;   // of CRTSCTS
    std::string_view ahead;  // device-control instructions before the stream
  };
  const Row rows[] = {
      {"NoFlowControl", 2400, SerialFlow::Off, B2400, 0, 0, ""},
      {"XonXoff", 19200, SerialFlow::Xon, B19200, IXON, 0, "\x1b.@;0:\x1b.I80;;17:\x1b.N;19:"},
      {"Handshake", 115200, SerialFlow::Rts, B115200, 0, CRTSCTS, "\x1b.I:\x1b.N:\x1b.@;1:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    PlotTargetSettings settings = CommandLine;
    settings.Serial = true;
    settings.Speed = row.speed;
    settings.Flow = row.flow;
    SelectPlotTarget(name, settings);
    EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::Serial);
    WriteStream();
    StartPlotStream();

    std::string arrived;
    char chunk[256];
    pollfd wait{master, POLLIN, 0};
    const std::string expected = std::string(row.ahead) + std::string(Stream);
    while (arrived.size() < expected.size() && ::poll(&wait, 1, 2000) > 0) {
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      arrived.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(BytesEqual(expected, arrived));
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    EXPECT_EQ(::cfgetospeed(&mode), row.code);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_iflag & IXON, row.inputFlags);
    EXPECT_EQ(mode.c_cflag & CRTSCTS, row.controlFlags);
    SelectPlotTarget("/dev/null");
    ::close(slave);
    ::close(master);
  }
}

// A failed open ends the program with the sentence of the port, after the
// program's name, on the line before the report; a typed name has no
// sentence.
TEST_F(PlotTargetSelect, FailedOpensSayWhy) {
  const LoopbackPort nobody(false);
  PlotTargetSettings serial = CommandLine;
  serial.Serial = true;
  const std::string missingLine = Path("ttyNONE");
  // In a directory that is not there either: even a faulty open cannot make it.
  const std::string missingDevice = "/dev/plot-target-test/missing";
  struct Row {
    const char* name;
    std::string target;
    PlotTargetSettings settings;
    int code;
    std::string sentence;  // the line before the report, empty: none
  };
  const Row rows[] = {
      {"NotASerialPort", "/dev/null", serial, 152,
       "/dev/null is not a serial port: serial settings need one, such as /dev/ttyS0 or /dev/ttyUSB0."},
      {"MissingSerialPort", missingLine, serial, 152,
       "There is no port " + missingLine + " on this machine: check that the plotter or its adapter is plugged in."},
      {"MissingDevice", missingDevice, CommandLine, 152,
       "There is no port " + missingDevice + " on this machine: check that the plotter or its adapter is plugged in."},
      {"NetworkPrinterRefuses", nobody.Target(), CommandLine, 152,
       "The printer at 127.0.0.1:" + nobody.Number() + " refused the connection: check that it is on and that " +
           nobody.Number() + " is its raw port (usually 9100)."},
      {"NoNetworkName", "tcp:printer", CommandLine, 152,
       "printer is no network printer: write tcp:HOST:PORT, for example tcp:printer:9100."},
      {"TypedMissingDirectory", Path("nope/plot.plt"), {}, 3, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome r = testsupport::Run({.body = [&] {
      SelectPlotTarget(row.target, row.settings);
      PlotWriteText("IN;");
    }});
    EXPECT_TRUE(ExitedWith(r, row.code));
    char report[40];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0001:0002.\r\n", row.code);
    const std::string line = std::string(platform::ProgramName()) + ": " + row.sentence + "\r\n";
    EXPECT_TRUE(BytesEqual(row.sentence.empty() ? report : line + report, r.err));
  }
  EXPECT_FALSE(std::filesystem::exists(missingDevice)) << "a device path is never created";
  EXPECT_EQ(testsupport::ListDir(dir_), std::vector<std::string>{}) << "a missing directory is not made";
}

}  // namespace
