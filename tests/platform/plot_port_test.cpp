// Plot targets: the two error tables as they stand, and what opening a name
// gives against real files, devices and FIFOs. The error reports and exit
// codes these lead to are the plot channel tests' (tests/worldplot/plot_channel_test.cpp).
#include "platform/plot_port.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform_testing.h"
#include "plot/plot_targets.h"
#include "programs/fake_printer.h"
#include "support/test_support.h"

namespace {

namespace error = platform::error;
using platform::PlotNaming;
using platform::PlotPort;
using platform::PlotPortKind;
using platform::PlotTarget;

// Each name as typed at the prompt and as a command-line target.
TEST(PlotNames, OneJudgementUnderTwoReadings) {
  struct Row {
    const char* name;
    std::string_view target;
    PlotTarget typed;
    PlotTarget commandLine;
  };
  const Row rows[] = {
      {"Empty", "", PlotTarget::StandardOutput, PlotTarget::StandardOutput},
      {"PrinterInAnyCase", "lPt1", PlotTarget::Printer, PlotTarget::Printer},
      {"PrinterAlias", "PRN", PlotTarget::Printer, PlotTarget::Printer},
      {"SerialInAnyCase", "com1", PlotTarget::Serial, PlotTarget::Serial},
      {"SerialAlias", "Aux", PlotTarget::Serial, PlotTarget::Serial},
      {"PortNameWithMore", "COM12", PlotTarget::Path, PlotTarget::Path},
      {"File", "plot.plt", PlotTarget::Path, PlotTarget::Path},
      {"Device", "/dev/lp1", PlotTarget::Path, PlotTarget::Device},
      {"SerialLine", "/dev/ttyS1", PlotTarget::Path, PlotTarget::SerialLine},
      {"UsbSerialLine", "/dev/ttyUSB0", PlotTarget::Path, PlotTarget::SerialLine},
      {"DevOutsideDev", "dev/ttyS1", PlotTarget::Path, PlotTarget::Path},
      {"Network", "tcp:printer.local:9100", PlotTarget::Path, PlotTarget::Network},
      {"NetworkIpv6", "tcp:[::1]:65535", PlotTarget::Path, PlotTarget::Network},
      {"NetworkWithoutPort", "tcp:printer", PlotTarget::Path, PlotTarget::BadNetwork},
      {"NetworkWithoutHost", "tcp::9100", PlotTarget::Path, PlotTarget::BadNetwork},
      {"NetworkPortZero", "tcp:printer:0", PlotTarget::Path, PlotTarget::BadNetwork},
      {"NetworkPortLeadingZero", "tcp:printer:09100", PlotTarget::Path, PlotTarget::BadNetwork},
      {"NetworkPortTooLarge", "tcp:printer:65536", PlotTarget::Path, PlotTarget::BadNetwork},
      {"NetworkServiceName", "tcp:printer:ipp", PlotTarget::Path, PlotTarget::BadNetwork},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::ClassifyPlotName(row.target, PlotNaming::Typed), row.typed);
    EXPECT_EQ(platform::ClassifyPlotName(row.target, PlotNaming::CommandLine), row.commandLine);
  }
}

struct ErrnoRow {
  const char* name;
  int systemError;
  int number;
};

TEST(PlotPortErrors, OpenTable) {
  const ErrnoRow rows[] = {
      {"NoSuchEntry", ENOENT, error::PathNotFound},
      {"NotADirectory", ENOTDIR, error::PathNotFound},
      {"NameTooLong", ENAMETOOLONG, error::PathNotFound},
      {"SymlinkLoop", ELOOP, error::PathNotFound},
      {"ProcessOutOfFiles", EMFILE, error::TooManyFiles},
      {"SystemOutOfFiles", ENFILE, error::TooManyFiles},
      {"NoSpace", ENOSPC, error::DiskFull},
      {"Quota", EDQUOT, error::DiskFull},
      {"Permission", EACCES, error::AccessDenied},
      {"NotPermitted", EPERM, error::AccessDenied},
      {"Directory", EISDIR, error::AccessDenied},
      {"ReadOnlyFileSystem", EROFS, error::AccessDenied},
      {"BusyText", ETXTBSY, error::AccessDenied},
      {"AnyOther", EINVAL, error::AccessDenied},
  };
  for (const ErrnoRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::OpenErrorNumber(row.systemError), row.number);
  }
}

TEST(PlotPortErrors, WriteTables) {
  const ErrnoRow diskRows[] = {
      {"NoSpace", ENOSPC, error::DiskFull},     {"Quota", EDQUOT, error::DiskFull},
      {"SizeLimit", EFBIG, error::DiskFull},    {"InputOutput", EIO, error::DiskFull},
      {"BadDescriptor", EBADF, error::NotOpen},
  };
  const ErrnoRow deviceRows[] = {
      {"WouldBlock", EAGAIN, error::NotReady},   {"NoDevice", ENXIO, error::NotReady},
      {"NoSuchDevice", ENODEV, error::NotReady}, {"PaperOut", ENOSPC, error::OutOfPaper},
      {"ReaderGone", EPIPE, error::WriteFault},  {"InputOutput", EIO, error::WriteFault},
      {"AnyOther", EINVAL, error::WriteFault},   {"BadDescriptor", EBADF, error::NotOpen},
  };
  for (const ErrnoRow& row : diskRows) {
    SCOPED_TRACE(std::string("DiskFile ") + row.name);
    EXPECT_EQ(platform::WriteErrorNumber(PlotPortKind::DiskFile, row.systemError), row.number);
  }
  for (const ErrnoRow& row : deviceRows) {
    SCOPED_TRACE(std::string("Device ") + row.name);
    EXPECT_EQ(platform::WriteErrorNumber(PlotPortKind::Device, row.systemError), row.number);
  }
}

class PlotPortOpen : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string dir_;
};

TEST_F(PlotPortOpen, KindsOfRealTargets) {
  const std::string existing = Path("existing.plt");
  std::ofstream(existing) << "old contents";
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string target;
    PlotPortKind kind;
  };
  const Row rows[] = {
      {"NewFile", Path("new.plt"), PlotPortKind::DiskFile}, {"ExistingFileEmptied", existing, PlotPortKind::DiskFile},
      {"NullDevice", "/dev/null", PlotPortKind::Device},    {"FullDevice", "/dev/full", PlotPortKind::Device},
      {"FifoWithoutReader", fifo, PlotPortKind::NotReady},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlotPort port{};
    ASSERT_EQ(platform::OpenPlotPort(row.target, port), 0);
    EXPECT_EQ(port.Kind, row.kind);
    if (row.kind == PlotPortKind::NotReady) {
      EXPECT_EQ(port.Handle, -1);
      EXPECT_EQ(platform::WritePlotPort(port, "IN;", 3), error::NotReady);
    } else {
      EXPECT_GT(port.Handle, 2) << "a new descriptor stays off the standard streams";
      EXPECT_TRUE(port.Owned);
    }
    if (row.kind == PlotPortKind::DiskFile) {
      EXPECT_EQ(testsupport::ReadFile(row.target), "");
      EXPECT_EQ(platform::WritePlotPort(port, "IN;", 3), 0);
    }
    EXPECT_EQ(platform::ClosePlotPort(port), 0);
    EXPECT_EQ(port.Kind, PlotPortKind::Closed);
    EXPECT_EQ(platform::WritePlotPort(port, "IN;", 3), error::NotOpen);
    if (row.kind == PlotPortKind::DiskFile) {
      EXPECT_EQ(testsupport::ReadFile(row.target), "IN;");
    }
  }
}

TEST_F(PlotPortOpen, FailedOpenLeavesThePortClosed) {
  struct Row {
    const char* name;
    std::string target;
  };
  const Row rows[] = {
      {"MissingDirectory", Path("nope/plot.plt")},
      {"LongerThanPlotPathMax", dir_ + "/" + std::string(platform::PlotPathMax, 'n')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlotPort port{};
    EXPECT_EQ(platform::OpenPlotPort(row.target, port), error::PathNotFound);
    EXPECT_EQ(port.Kind, PlotPortKind::Closed);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A list of port nodes as a system names them: a name that ends in * is
// each node of its directory that starts so, in the order of their names; a
// name without it stays as it is, there or not. The printer port opens the
// first character device among them, past the regular files.
TEST_F(PlotPortOpen, PortNodesEndingInAStarAreTheNodesThatStartSo) {
  for (const char* file : {"cu.usbserial-2", "cu.usbserial-10", "cu.usbmodem1", "tty.usbserial-2", "xcu.usbserial"}) {
    std::ofstream(Path(file)) << "keep";
  }
  const std::string serials = Path("cu.usbserial*");
  const std::string none = Path("cu.none*");
  const std::string missing = Path("missing");
  const char* const list[] = {serials.c_str(), none.c_str(), missing.c_str(), "/dev/nul*"};
  EXPECT_EQ(platform::plottarget::PortNodes(list),
            (std::vector<std::string>{Path("cu.usbserial-10"), Path("cu.usbserial-2"), missing, "/dev/null"}));

  platform::testing::SetPortDevices(list, {});
  PlotPort port{};
  ASSERT_EQ(platform::OpenPlotPort("Lpt1", port), 0);
  platform::testing::SetPortDevices({}, {});
  EXPECT_EQ(port.Kind, PlotPortKind::Device);
  struct stat opened {};
  struct stat null {};
  ASSERT_EQ(::fstat(port.Handle, &opened), 0);
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_EQ(opened.st_rdev, null.st_rdev);
  EXPECT_EQ(platform::ClosePlotPort(port), 0);
  EXPECT_EQ(testsupport::ReadFile(Path("cu.usbserial-2")), "keep");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Two ports open at once: each follows its own settings, and the sentence of
// a failure is the failing port's, kept after it is closed.
TEST_F(PlotPortOpen, EachPortKeepsItsSettingsAndItsSentence) {
  const std::string fifo = Path("plotter");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that never reads: the pipe fills up and the writer stalls.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const platform::PlotPortSettings stalling{
      .Active = true, .Serial = false, .Speed = 9600, .Flow = platform::SerialFlow::Query, .TimeoutSeconds = 1};
  PlotPort device{};
  PlotPort file{};
  ASSERT_EQ(platform::OpenPlotPort(fifo, device, stalling), 0);
  ASSERT_EQ(platform::OpenPlotPort(Path("plot.plt"), file), 0);
  EXPECT_EQ(device.Kind, PlotPortKind::Device);
  ASSERT_TRUE(device.Settings.Active) << "without its settings the write below would block for good";
  EXPECT_FALSE(file.Settings.Active);

  const std::string block(1 << 20, 'P');
  EXPECT_EQ(platform::WritePlotPort(device, block.data(), block.size()), error::NotReady);
  // The pipe took what fits in it, but its reader has read none of it: the
  // sentence counts what was read.
  EXPECT_EQ(platform::PlotPortProblem(device),
            "The plotter on " + fifo + " has taken nothing for 1 s: check that it is switched on, online and has " +
                "paper. The plot was stopped before anything was sent.");
  EXPECT_GT(device.Taken, 0u);
  EXPECT_EQ(device.Kept, 0u);
  EXPECT_EQ(platform::WritePlotPort(file, "IN;", 3), 0);
  EXPECT_EQ(platform::PlotPortProblem(file), "");
  EXPECT_EQ(platform::ClosePlotPort(device), 0);
  EXPECT_NE(platform::PlotPortProblem(device), "") << "a closed port keeps its sentence";
  EXPECT_EQ(platform::ClosePlotPort(file), 0);
  ::close(reader);
  EXPECT_EQ(testsupport::ReadFile(Path("plot.plt")), "IN;");
}

// A network printer with a small receive buffer (the sender learns of its
// reading only as its window opens, a buffer at a time) that reads 64 bytes
// every 16 ms, some 4 KB/s, until it has `pauseAfter`, then stops reading
// until the sender has given up. The block is more than the sender's own
// queue holds, so the write waits for room: a steady reader is never cut by
// the stall limit, one that stops is.
TEST(PlotPortNetwork, StallLimitMeasuresThePrinterReading) {
  const struct {
    const char* name;
    std::size_t pauseAfter;
    int code;
  } rows[] = {{"SlowButSteady", SIZE_MAX, 0}, {"StopsReading", 8000, error::NotReady}};
  const std::string block(12000, 'P');
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    uint16_t listening = 0;
    const int listener = plottertest::ListenOnLoopback(listening, 2048);
    ASSERT_GE(listener, 0);
    std::string received;
    std::atomic<bool> gaveUp{false};
    std::thread printer([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      if (peer < 0) return;
      char chunk[64];
      for (ssize_t n; received.size() < row.pauseAfter && (n = ::read(peer, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      while (!gaveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(peer);
    });
    const platform::PlotPortSettings settings{
        .Active = true, .Serial = false, .Speed = 9600, .Flow = platform::SerialFlow::Query, .TimeoutSeconds = 1};
    PlotPort port{};
    ASSERT_EQ(platform::OpenPlotPort("tcp:127.0.0.1:" + std::to_string(listening), port, settings), 0);
    int code = platform::WritePlotPort(port, block.data(), block.size());
    if (code == 0) code = platform::DrainPlotPort(port);
    EXPECT_EQ(code, row.code) << platform::PlotPortProblem(port);
    (void)platform::ClosePlotPort(port);
    gaveUp = true;
    printer.join();
    ::close(listener);
    if (row.code == 0) {
      EXPECT_EQ(received.size(), block.size());
      EXPECT_TRUE(received == block);
    }
  }
}

}  // namespace
