// A plot that ends early, then goes on: the line at its end names the
// command that plots what is left, and what the plotter drew before the end
// and what the resumed run sends draw together the whole job, each line and
// label once, as the preview's reader reads them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drawn_lines.h"
#include "fake_plotter.h"
#include "fake_printer.h"
#include "preview/preview.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using drawnlines::Drawing;
using drawnlines::Drawn;
using drawnlines::Joined;
using plottertest::FakePlotter;
using plottertest::FakePlotterSetup;

// The N of "--resume-at N" at the end of the command the line names; -1 when
// there is none.
long long ResumePoint(const std::string& err) {
  const std::string lead = "To plot what is left: ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return -1;
  const std::size_t option = err.find("--resume-at ", at);
  if (option == std::string::npos) return -1;
  return std::atoll(err.c_str() + option + std::strlen("--resume-at "));
}

// The command the line names, up to its number.
std::string ResumeCommand(const std::string& err) {
  const std::string lead = "To plot what is left: ";
  const std::size_t at = err.find(lead);
  const std::size_t option = err.find("--resume-at ", at);
  if (at == std::string::npos || option == std::string::npos) return "";
  return err.substr(at + lead.size(), option - at - lead.size());
}

class Resume : public testsupport::RunDirTest {
 protected:
  testsupport::Outcome Run(std::vector<std::string> args) {
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.args = std::move(args);
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    return testsupport::Run(launch);
  }

  std::string File(const std::string& name) const { return testsupport::ReadFile(cwd_ + "/" + name); }

  // The whole job, and what a run resumed at `at` sends, into files.
  std::string Whole() {
    EXPECT_TRUE(testsupport::ExitedWith(Run({"--plot", "whole.plt"}), 0));
    return File("whole.plt");
  }
  std::string Rest(long long at) {
    EXPECT_TRUE(testsupport::ExitedWith(Run({"--plot", "rest.plt", "--resume-at", std::to_string(at)}), 0));
    return File("rest.plt");
  }

  // The plotter drew `drawn` (its bytes less what it dropped, less the
  // abort's own); the line said to go on at `at`. That is a command
  // boundary within what it drew, behind it at most the command the stop
  // cut short, which a plotter does not draw; and the job up to it with the
  // rest drawn after it is the whole drawing.
  void ExpectWholeOnce(const std::string& whole, const std::string& drawn, long long at) {
    ASSERT_GE(at, 0);
    const auto n = static_cast<std::size_t>(at);
    ASSERT_LE(n, drawn.size());
    EXPECT_TRUE(testsupport::BytesEqual(whole.substr(0, drawn.size()), drawn)) << "the plotter got the job's bytes";
    // A plotter carries out a command once its end has come: the reader is
    // given what the plotter drew up to its last ";", not a number cut short.
    const std::string carriedOut = drawn.substr(0, drawn.rfind(';') + 1);
    EXPECT_TRUE(Drawn(carriedOut).lines == Drawn(whole.substr(0, n)).lines)
        << "nothing drawn before the end is sent again: " << testsupport::Escaped(whole.substr(n, drawn.size() - n));
    const std::string rest = Rest(at);
    const Drawing expected = Drawn(whole);
    const Drawing both = Joined(Drawn(whole.substr(0, n)), Drawn(rest));
    EXPECT_EQ(both.problems, 0u);
    EXPECT_EQ(both.lines.size(), expected.lines.size());
    EXPECT_TRUE(both.lines == expected.lines) << "each line once, in its pen and width";
    EXPECT_TRUE(both.labels == expected.labels);
  }
};

// The pen stops (paper out, an empty pen) after K bytes; the run ends at the
// stall limit and tells the plotter to drop what it holds, after asking how
// much that is. The resume draws exactly what was dropped and what was never
// sent.
TEST_F(Resume, AStallAtAnyPointThenTheRestDrawTheJobOnce) {
  const std::string whole = Whole();
  for (const std::size_t k : {std::size_t{40}, std::size_t{600}, std::size_t{3000}, std::size_t{7000}}) {
    SCOPED_TRACE(k);
    FakePlotterSetup setup;
    setup.penStopsAfter = k;
    FakePlotter plotter(setup);
    const auto outcome = Run({"--plot", plotter.Path(), "--serial", "9600,query", "--timeout", "1"});
    plotter.Finish();
    EXPECT_EQ(outcome.code, 152) << outcome.err;
    ASSERT_TRUE(plotter.stream.ends_with(";PU;SP0;"));
    ASSERT_GE(plotter.stream.size(), 8 + plotter.discarded);
    const std::string drawn = plotter.stream.substr(0, plotter.stream.size() - 8 - plotter.discarded);
    EXPECT_EQ(ResumeCommand(outcome.err),
              std::string("ovalboth --plot ").append(plotter.Path()).append(" --serial 9600,query --timeout 1 "));
    ExpectWholeOnce(whole, drawn, ResumePoint(outcome.err));
  }
}

// A resumed plot that stops again names its place in the whole job: three
// runs, each going on where the one before stopped, draw the job once.
TEST_F(Resume, AResumedPlotThatStopsAgainGoesOnInTheWholeJob) {
  const std::string whole = Whole();
  const auto stall = [&](std::vector<std::string> extra, std::string& drawn) {
    FakePlotterSetup setup;
    setup.penStopsAfter = 3000;
    FakePlotter plotter(setup);
    std::vector<std::string> args = {"--plot", plotter.Path(), "--serial", "9600,query", "--timeout", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto outcome = Run(args);
    plotter.Finish();
    EXPECT_EQ(outcome.code, 152) << outcome.err;
    EXPECT_TRUE(plotter.stream.ends_with(";PU;SP0;"));
    drawn = plotter.stream.substr(0, plotter.stream.size() - 8 - plotter.discarded);
    return ResumePoint(outcome.err);
  };
  std::string first;
  std::string second;
  const long long n1 = stall({}, first);
  ASSERT_GT(n1, 0);
  const std::string rest1 = Rest(n1);
  const long long n2 = stall({"--resume-at", std::to_string(n1)}, second);
  ASSERT_GT(n2, n1);
  // The second run sent a set-up and the pen's state, then the job from n1.
  ASSERT_GE(rest1.size(), whole.size() - static_cast<std::size_t>(n1));
  const std::size_t preamble = rest1.size() - (whole.size() - static_cast<std::size_t>(n1));
  EXPECT_TRUE(testsupport::BytesEqual(whole.substr(static_cast<std::size_t>(n1)), rest1.substr(preamble)));
  const std::size_t cut = preamble + static_cast<std::size_t>(n2 - n1);
  ASSERT_LE(cut, second.size());
  EXPECT_TRUE(testsupport::BytesEqual(rest1.substr(0, second.size()), second));
  EXPECT_TRUE(Drawn(second.substr(0, second.rfind(';') + 1)).lines == Drawn(rest1.substr(0, cut)).lines)
      << "the second plotter drew nothing beyond where the third run goes on";
  const Drawing all = Joined(Joined(Drawn(whole.substr(0, static_cast<std::size_t>(n1))), Drawn(rest1.substr(0, cut))),
                             Drawn(Rest(n2)));
  EXPECT_EQ(all.problems, 0u);
  EXPECT_TRUE(all.lines == Drawn(whole).lines);
  EXPECT_TRUE(all.labels == Drawn(whole).labels);
}

// Ctrl-C while the plotter's buffer is full: the same, on a line of its own
// after the signal's.
TEST_F(Resume, ASignalThenTheRestDrawTheJobOnce) {
  const std::string whole = Whole();
  FakePlotterSetup setup;
  setup.penStopsAfter = 4000;
  FakePlotter plotter(setup);
  testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
  launch.args = {"--plot", plotter.Path(), "--serial", "9600,query"};
  launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
  testsupport::Child child = testsupport::Start(launch);
  // Once the pen has stopped, nothing the plotter holds changes.
  (void)plottertest::WaitUntil([&] { return plotter.penHasStopped.load(); });
  ::kill(child.pid, SIGINT);
  const auto outcome = testsupport::Wait(child);
  plotter.Finish();
  EXPECT_TRUE(testsupport::EndedBySignal(outcome, SIGINT));
  EXPECT_NE(outcome.err.find("cut short by a signal"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("\r\novalboth: To plot what is left: ovalboth --plot "), std::string::npos) << outcome.err;
  ASSERT_TRUE(plotter.stream.ends_with(";PU;SP0;"));
  const std::string drawn = plotter.stream.substr(0, plotter.stream.size() - 8 - plotter.discarded);
  ExpectWholeOnce(whole, drawn, ResumePoint(outcome.err));
}

// The adapter is pulled: nothing tells how much of the last bytes reached the
// plotter, which keeps drawing what it holds. The job goes on from what the
// plotter had received when it last answered a query, so nothing is lost;
// what it received after that (less than its buffer) may be drawn twice.
TEST_F(Resume, AHangUpLosesNothing) {
  const std::string whole = Whole();
  for (const std::size_t k : {std::size_t{2000}, std::size_t{6000}}) {
    SCOPED_TRACE(k);
    FakePlotterSetup setup;
    setup.hangUpAfter = k;
    FakePlotter plotter(setup);
    const auto outcome = Run({"--plot", plotter.Path(), "--serial", "9600,query"});
    plotter.Finish();
    EXPECT_EQ(outcome.code, 160) << outcome.err;
    const long long at = ResumePoint(outcome.err);
    ASSERT_GT(at, 0) << outcome.err;
    const auto n = static_cast<std::size_t>(at);
    ASSERT_LE(n, plotter.stream.size());
    EXPECT_LT(plotter.stream.size() - n, setup.buffer);
    const Drawing both = Joined(Drawn(whole.substr(0, n)), Drawn(Rest(at)));
    EXPECT_TRUE(both.lines == Drawn(whole).lines);
  }
}

// The program that reads a FIFO ends after K bytes: what the FIFO still held
// was never read, and the job goes on from the first command the reader did
// not read whole. The FIFO holds a page at most, so the job cannot all fit
// in it before the reader ends.
TEST_F(Resume, AFifoWhoseReaderEndsGoesOnFromWhatItRead) {
  const std::string whole = Whole();
  const std::string fifo = cwd_ + "/plot.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::size_t k : {std::size_t{100}, std::size_t{3000}}) {
    SCOPED_TRACE(k);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    ASSERT_LT(static_cast<std::size_t>(::fcntl(reader, F_GETPIPE_SZ)) + k, whole.size());
    std::string drawn;
    std::thread read([&] {
      char chunk[512];
      pollfd data{reader, POLLIN, 0};
      while (drawn.size() < k && ::poll(&data, 1, 30000) == 1) {
        const ssize_t n = ::read(reader, chunk, std::min(sizeof chunk, k - drawn.size()));
        if (n <= 0) break;
        drawn.append(chunk, static_cast<std::size_t>(n));
      }
      ::close(reader);
    });
    const auto outcome = Run({"--plot", "plot.fifo"});
    read.join();
    EXPECT_EQ(outcome.code, 160) << outcome.err;
    EXPECT_NE(outcome.err.find("Writing to plot.fifo failed: Broken pipe; the program that read it has ended."),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(ResumeCommand(outcome.err), "ovalboth --plot plot.fifo ");
    ASSERT_EQ(drawn.size(), k);
    ExpectWholeOnce(whole, drawn, ResumePoint(outcome.err));
  }
}

// A network printer that breaks the connection drops the job (the program
// resets it): all of it is left, from where the run began, whole or resumed.
TEST_F(Resume, ANetworkPrinterDropsTheJobAndItGoesOnFromWhereItBegan) {
  // A small buffer that is never read empty: no run can send its whole job
  // before the reset.
  uint16_t port = 0;
  const int listener = plottertest::ListenOnLoopback(port, 2048);
  ASSERT_GE(listener, 0);
  const std::string target = std::string("tcp:127.0.0.1:").append(std::to_string(port));
  // Each job: it reads a little, then resets the connection.
  const auto serve = [listener] {
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1) return;
    const int peer = ::accept(listener, nullptr, nullptr);
    char chunk[100];
    pollfd data{peer, POLLIN, 0};
    if (::poll(&data, 1, 30000) == 1) (void)::read(peer, chunk, sizeof chunk);
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);
  };
  for (const std::string& resumed : {std::string(), std::string("3000")}) {
    SCOPED_TRACE(resumed);
    std::thread printer(serve);
    std::vector<std::string> args = {"--plot", target};
    if (!resumed.empty()) args.insert(args.end(), {"--resume-at", resumed});
    const auto outcome = Run(args);
    printer.join();
    EXPECT_NE(outcome.code, 0) << outcome.err;
    EXPECT_EQ(ResumeCommand(outcome.err), std::string("ovalboth --plot ").append(target).append(" "));
    // Where this run began, at the start of its command.
    const long long at = ResumePoint(outcome.err);
    if (resumed.empty()) {
      EXPECT_EQ(at, 0) << outcome.err;
    } else {
      EXPECT_LE(at, 3000) << outcome.err;
      EXPECT_TRUE(testsupport::BytesEqual(Rest(3000), Rest(at)));
    }
  }
  ::close(listener);
}

// A byte in the plot's end or past the job leaves nothing to plot: the run
// sends the set-up and the end, draws no line, and says so at its end; a
// byte within the job says nothing.
TEST_F(Resume, NothingLeftToPlotIsSaid) {
  const std::string whole = Whole();
  const std::string job = std::to_string(whole.size());
  for (const std::size_t at : {std::size_t{5000}, whole.size() - 1, whole.size(), std::size_t{4294967295}}) {
    SCOPED_TRACE(at);
    const bool nothingLeft = at >= whole.size() - 1;
    const auto outcome = Run({"--plot", "rest.plt", "--resume-at", std::to_string(at)});
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << outcome.err;
    const std::string line =
        "ovalboth: Nothing is left to plot from byte " + std::to_string(at) + ": the job has " + job + " bytes.\r\n";
    EXPECT_EQ(outcome.err, nothingLeft ? line : "");
    EXPECT_EQ(Drawn(File("rest.plt")).lines.empty(), nothingLeft);
  }
}

// The preview of a resumed job shows what is left, and a resume of the whole
// job (0) is the job.
TEST_F(Resume, ThePreviewShowsWhatIsLeft) {
  const std::string whole = Whole();
  ASSERT_TRUE(testsupport::ExitedWith(Run({"--preview", "rest.svg", "--resume-at", "5000"}), 0));
  ASSERT_TRUE(testsupport::ExitedWith(Run({"--plot", "left.plt", "--resume-at", "5000"}), 0));
  const preview::Plot left = preview::ReadPlotStream(File("left.plt"));
  const preview::Plot all = preview::ReadPlotStream(whole);
  EXPECT_LT(left.Segments, all.Segments);
  EXPECT_NE(
      File("rest.svg").find("<title>ovalboth \u2014 A4 landscape (RO90) \u2014 what is left from byte 5000 \u2014 "),
      std::string::npos);
  std::string counts = std::to_string(left.Strokes.size());
  counts.append(" strokes (").append(std::to_string(left.Segments)).append(" lines)");
  EXPECT_NE(File("rest.svg").find(counts), std::string::npos);
  ASSERT_TRUE(testsupport::ExitedWith(Run({"--plot", "all.plt", "--resume-at", "0"}), 0));
  EXPECT_TRUE(testsupport::BytesEqual(whole, File("all.plt")));
}

}  // namespace
