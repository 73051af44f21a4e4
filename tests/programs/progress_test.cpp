// The status line of a live send knows its end: a first pass counts the
// stream, so each line says how much of the total has gone, the per cent and
// the time left; a resumed send counts what it sends.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fake_plotter.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using plottertest::FakePlotter;
using plottertest::FakePlotterSetup;

class Progress : public testsupport::RunDirTest {
 protected:
  // The stream a run with `args` writes into a file, and its record.
  std::string Stream(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plot", "count.plt"});
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .args = args, .cwd = cwd_};
    launch.set = {"GRAPH_DISPLAY=record:file.txt"};
    EXPECT_TRUE(testsupport::ExitedWith(testsupport::Run(launch), 0));
    return testsupport::ReadFile(cwd_ + "/count.plt");
  }
};

// On a terminal that gives its width (80 columns) a line drawn again never
// wraps, which would leave a row behind at each drawing: the rate is left
// out where the line with it is too wide; the per cent and the time left stay.
TEST_F(Progress, EachLineSaysItsPartOfTheTotalAndTheTimeLeft) {
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    unsigned short columns;
  } rows[] = {{"whole", {}, 0}, {"resumed", {"--resume-at", "5000"}, 0}, {"80 columns", {}, 80}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string>& extra = row.extra;
    const std::string expected = Stream(extra);
    testsupport::TerminalReader terminal(24, row.columns);
    ASSERT_TRUE(terminal.Opened());
    // A plotter that needs about a second for three kilobytes.
    FakePlotterSetup setup;
    setup.buffer = 100;
    setup.microsecondsPerByte = 300;
    FakePlotter plotter(setup);
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = {"--plot", plotter.Path()};
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    launch.set = {"GRAPH_DISPLAY=record:live.txt"};
    launch.stderrFd = terminal.Slave();
    const auto outcome = testsupport::Run(launch);
    const std::string& shown = terminal.Shown();
    plotter.Finish();
    EXPECT_EQ(outcome.code, 0) << testsupport::Escaped(shown);
    EXPECT_TRUE(testsupport::BytesEqual(expected, plotter.stream)) << "the counting pass sent nothing";
    EXPECT_EQ(testsupport::ReadFile(cwd_ + "/live.txt"), testsupport::ReadFile(cwd_ + "/file.txt"))
        << "and drew nothing";
    const std::regex status("Sending to [^:]+: (\\d+) of (\\d+) bytes \\((\\d+)%\\)(, \\d+ bytes/s)?(, \\d+ s left)?");
    std::size_t lines = 0;
    bool timeLeft = false;
    long long before = 0;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), status); it != std::sregex_iterator(); ++it) {
      const long long taken = std::atoll((*it)[1].str().c_str());
      const long long total = std::atoll((*it)[2].str().c_str());
      ++lines;
      EXPECT_EQ(total, static_cast<long long>(expected.size()));
      EXPECT_EQ(std::atoll((*it)[3].str().c_str()), taken * 100 / total);
      EXPECT_GE(taken, before);
      before = taken;
      timeLeft = timeLeft || (*it)[5].matched;
    }
    // Each line drawn again, from its CR to the next.
    for (std::size_t from = 0, cr; row.columns > 0 && (cr = shown.find('\r', from)) != std::string::npos;
         from = cr + 1) {
      const std::string piece = shown.substr(from, cr - from);
      if (piece.starts_with("ovalboth: Sending")) {
        EXPECT_LT(piece.size(), row.columns) << piece;
      }
    }
    EXPECT_GE(lines, 2u) << testsupport::Escaped(shown);
    EXPECT_TRUE(timeLeft) << testsupport::Escaped(shown);
    EXPECT_NE(shown.find("Sent to " + plotter.Path() + ": " + std::to_string(expected.size()) + " bytes in "),
              std::string::npos);
  }
}

}  // namespace
