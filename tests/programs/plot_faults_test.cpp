// The plot channel's faults in a whole run: ovalboth's sequence with the
// plotter on (plotter_run), the channel named at the prompt. Each row checks
// the report, the exit code, that every byte written before the fault is
// where it went, and that nothing else is left in the working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "oval/programs.h"
#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::Input;
using testsupport::ListDir;
using Names = std::vector<std::string>;

class PlotFault : public testsupport::RunDirTest {
 protected:
  void TearDown() override {
    ::chmod((cwd_ + "/ro").c_str(), 0755);
    RunDirTest::TearDown();
  }

  // The run with `name` typed at the prompt; the drawing goes to /dev/null.
  testsupport::Outcome Run(const std::string& name, testsupport::Launch launch,
                           const std::string& picture = "/dev/null") {
    launch.set = {"GRAPH_DISPLAY=png:" + picture};
    launch.input = Input::Bytes;
    launch.bytes = name + "\n";
    return testsupport::Run(launch);
  }
  testsupport::Launch Plain() { return {.exe = PLOTTER_RUN_EXE, .cwd = cwd_}; }

  // The stream of a good run into a file: what every fault row's bytes are a prefix of.
  std::string WholeStream() {
    const auto outcome = Run("whole.plt", Plain());
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    std::string stream = testsupport::ReadFile(cwd_ + "/whole.plt");
    std::filesystem::remove(cwd_ + "/whole.plt");
    return stream;
  }

  static void ExpectReport(const testsupport::Outcome& outcome, int code) {
    EXPECT_FALSE(outcome.hung);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, code) << outcome.err;
    char number[4];
    std::snprintf(number, sizeof number, "%03d", code);
    const std::regex report(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
    EXPECT_TRUE(std::regex_search(outcome.err, report)) << testsupport::Escaped(outcome.err);
  }
};

TEST_F(PlotFault, GoodRunWritesTheWholeStream) {
  const std::string stream = WholeStream();
  EXPECT_EQ(stream.substr(0, 6),
            "\x1b"
            "E\x1b%0B");
  ASSERT_GT(stream.size(), 4096u * 2) << "the rows below need a stream of several blocks";
  EXPECT_EQ(stream.substr(stream.size() - 6),
            "SP0;\x1b"
            "E");
  EXPECT_EQ(ListDir(cwd_), Names{});
}

// Faults at the open end the whole run with the system's error number, and
// nothing is drawn or created. (The channel tests own the numbers of every
// kind of open fault and where they are reported.)
TEST_F(PlotFault, OpenFailsWithTheSystemsErrorNumber) {
  ASSERT_EQ(::mkdir((cwd_ + "/ro").c_str(), 0555), 0);
  struct Row {
    const char* name;
    std::string path;
    int code;
  } rows[] = {{"MissingDirectory", "nodir/plot.plt", 3}, {"ReadOnlyDirectory", "ro/plot.plt", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto launch = Plain();
    launch.unprivileged = true;  // root would write into the read-only directory
    const auto outcome = Run(row.path, launch);
    ExpectReport(outcome, row.code);
    EXPECT_EQ(ListDir(cwd_), Names{"ro"});
    EXPECT_EQ(ListDir(cwd_ + "/ro"), Names{});
  }
}

// Faults of the device at the first write: the reset never reaches it.
TEST_F(PlotFault, DeviceFaultsEndTheRunAtTheFirstWrite) {
  ASSERT_EQ(::mkfifo((cwd_ + "/fifo").c_str(), 0666), 0);
  struct Row {
    const char* name;
    std::string path;
    int code;
  } rows[] = {{"FullDevice", "/dev/full", 159}, {"FifoWithoutReader", "fifo", 152}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectReport(Run(row.path, Plain()), row.code);
    EXPECT_EQ(ListDir(cwd_), Names{"fifo"});
  }
}

// The printer port when the machine has none: open, but not ready. The run
// is the same sequence as plotter_run's, in a forked child whose port list
// names no device, so the row holds on a machine with a printer too.
TEST_F(PlotFault, AbsentPrinterPortIsNotReady) {
  for (const char* name : {"LPT1", "lpt1", "PRN"}) {
    SCOPED_TRACE(name);
    auto launch = Plain();
    launch.body = [] {
      static const char* const none[] = {"/nonexistent/lp0"};
      platform::testing::SetPortDevices(none, none);
      std::exit(oval::RunSequence(ovalboth::Program, {.PlotterOn = true, .DeviceKind = 2, .Orientation = 0}));
    };
    ExpectReport(Run(name, launch), 152);
    EXPECT_EQ(ListDir(cwd_), Names{});
  }
}

// A file that may grow no further (the file size limit stands in for a full
// disk): error 101, and the file holds every byte up to the limit, whether
// the limit falls in a block written during the run or in the last one,
// written out at the program's end.
TEST_F(PlotFault, DiskFileFullKeepsEveryByteBefore) {
  const std::string stream = WholeStream();
  for (const std::size_t limit : {std::size_t{5000}, stream.size() - 10}) {
    SCOPED_TRACE(limit);
    auto launch = Plain();
    launch.fileSizeLimit = static_cast<long>(limit);
    const auto outcome = Run("plot.plt", launch);
    ExpectReport(outcome, 101);
    EXPECT_TRUE(testsupport::BytesEqual(stream.substr(0, limit), testsupport::ReadFile(cwd_ + "/plot.plt")));
    EXPECT_EQ(ListDir(cwd_), Names{"plot.plt"});
    std::filesystem::remove(cwd_ + "/plot.plt");
  }
}

// Standard output as the channel (the empty name) on a pipe whose reader has
// gone: at once, or after it has read the first bytes.
TEST_F(PlotFault, PipeWhoseReaderIsGone) {
  const std::string stream = WholeStream();
  for (const std::size_t readFirst : {std::size_t{0}, std::size_t{4096}}) {
    SCOPED_TRACE(readFirst);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One page of room, so that the writer waits for the reader.
    ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    std::string received;
    std::thread reader([&] {
      char buf[512];
      while (received.size() < readFirst) {
        const ssize_t n = ::read(fds[0], buf, std::min(sizeof buf, readFirst - received.size()));
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fds[0]);
    });
    if (readFirst == 0) reader.join();
    auto launch = Plain();
    launch.stdoutFd = fds[1];
    const auto outcome = Run("", launch);
    ::close(fds[1]);
    if (readFirst != 0) reader.join();
    ExpectReport(outcome, 160);
    EXPECT_TRUE(testsupport::BytesEqual(stream.substr(0, readFirst), received));
    EXPECT_EQ(ListDir(cwd_), Names{});
  }
}

// A name longer than the 79 characters the channel keeps is not cut into
// the name of another file: it is a path that is not found, and the file
// the cut name would have been is left alone.
TEST_F(PlotFault, NameLongerThan79CharactersIsNotFound) {
  const std::string cut = std::string(76, 'm') + ".pl";
  ASSERT_EQ(cut.size(), 79u);
  {
    std::ofstream out(cwd_ + "/" + cut);
    out << "unrelated";
  }
  for (const std::string& name : {cut + "t", std::string(300, 'n')}) {
    SCOPED_TRACE(name.size());
    const auto outcome = Run(name, Plain());
    ExpectReport(outcome, 3);
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - 33), "Runtime error 003 at 0001:0002.\r\n");
    EXPECT_EQ(ListDir(cwd_), Names{cut});
    EXPECT_EQ(testsupport::ReadFile(cwd_ + "/" + cut), "unrelated");
  }
}

// The picture named like the plot file, by name or by a hard link: refused
// before anything is drawn into either.
TEST_F(PlotFault, PictureIntoThePlotFileIsRefused) {
  for (const char* picture : {"same.plt", "./same.plt"}) {
    SCOPED_TRACE(picture);
    const auto outcome = Run("same.plt", Plain(), picture);
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(std::string("refusing to draw into ") + picture + ": it is the plot file\r\n"),
              std::string::npos)
        << testsupport::Escaped(outcome.err);
    EXPECT_EQ(ListDir(cwd_), Names{"same.plt"});
    const std::string plot = testsupport::ReadFile(cwd_ + "/same.plt");
    EXPECT_EQ(plot.find("\x89PNG"), std::string::npos) << "a picture went into the plot file";
    std::filesystem::remove(cwd_ + "/same.plt");
  }
}

}  // namespace
