// One thread at a time: a plot belongs to the thread that began it, and a
// call on another thread meanwhile is refused and reported, not let in to
// share the plot state, the screen and the plot channel's buffer.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "internal.h"
#include "preview/preview.h"
#include "support/test_support.h"

namespace {

using namespace worldplot;
using Lines = std::vector<std::string>;

std::atomic<int> refusals{0};
std::atomic<int> badReports{0};

class Threads : public testsupport::PlotFixture {
 protected:
  void SetUp() override {
    PlotFixture::SetUp();
    refusals = 0;
    badReports = 0;
  }
};
thread_local bool refusedHere = false;

// A client's handler: a refusal is counted and the call returns.
void NoteRefusal(const RunErrorReport& report) {
  refusedHere = true;
  ++refusals;
  if (report.Number != 5 || report.Unit != 0x10 || report.Step != 1 || report.AtExit ||
      report.Problem.find("called on a second thread while another thread is drawing") == std::string_view::npos) {
    ++badReports;
  }
}

// The plot streams the tap saw, each checked whole as its plot ends.
struct Streams {
  std::string current;
  int whole = 0;
  int broken = 0;
};

void KeepBytes(void* context, std::string_view bytes) { static_cast<Streams*>(context)->current.append(bytes); }

void PlotEnded(void* context) {
  auto& streams = *static_cast<Streams*>(context);
  const preview::Plot plot = preview::ReadPlotStream(streams.current);
  const bool whole = plot.Problems.empty() && plot.Segments == 200 &&
                     streams.current.starts_with(
                         "\x1b"
                         "E\x1b%0B") &&
                     streams.current.ends_with(
                         "SP0;\x1b"
                         "E");
  ++(whole ? streams.whole : streams.broken);
  streams.current.clear();
}

// Two threads each make plot after plot at once, plotter on. Without the
// guard the two wrote into the channel's block buffer together and ran past
// its end (the address sanitizer's report); now each plot is one thread's,
// whole, and the other thread's plot is refused at its first call.
TEST_F(Threads, TwoThreadsPlottingAtOnceNeverShareAPlot) {
  SetRunErrorHandler(NoteRefusal);
  Streams streams;
  SetPlotTap({KeepBytes, PlotEnded, &streams});
  constexpr int Rounds = 40;
  std::atomic<int> made{0};
  const std::string file = Path("plot.plt");
  const auto plotter = [&] {
    for (int round = 0; round < Rounds; ++round) {
      refusedHere = false;
      PlotInit();
      if (refusedHere) continue;
      SelectPlotTarget(file);
      PlotterOn = true;
      ScaleCm = Extended(1);
      World.Xmin = -Extended(19);
      World.Ymin = -Extended(9);
      StartPlot();
      for (int i = 0; i < 200; ++i) WorldLineTo({Extended(i % 7), Extended(i % 5)}, 15);
      EndPlot();
      if (!refusedHere) ++made;
    }
  };
  std::thread first(plotter);
  std::thread second(plotter);
  first.join();
  second.join();
  EXPECT_EQ(badReports, 0);
  EXPECT_EQ(streams.broken, 0);
  EXPECT_EQ(streams.whole, made.load());
  EXPECT_EQ(made + refusals, 2 * Rounds);
}

// While one thread's plot is open, a call on another thread is refused with
// the report and changes nothing; the calls that only compute run anywhere.
// Once the plot has ended, another thread may make the next one.
TEST_F(Threads, SecondThreadIsRefusedUntilThePlotEnds) {
  SetRunErrorHandler(NoteRefusal);
  PlotterOn = true;
  SelectPlotTapOnly();
  OpenWorld();
  const int16_t penColor = PenColor;
  std::thread([] {
    WorldLineTo({1, 1}, 15);
    WorldText({0, 0}, "x", 15);
    DevicePoint screen{7, 7};
    DevicePoint plotter{7, 7};
    WorldToDevice({0, 0}, screen, plotter);
    EXPECT_EQ(screen.X, 7) << "a refused call leaves its results as they were";
    DrawFrame();
    PlotInit();
    SetRunErrorHandler(nullptr);
    EndPlot();
    // Pure computations are no one's.
    WorldPoint a{-100, 0};
    WorldPoint b{100, 0};
    bool accepted = false;
    ClipLine(a, b, {-1, -1, 1, 1}, accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(NumberText(Extended(-19)).View(), "-19.0");
    EXPECT_EQ(TruncToInt32(Extended(7)), 7);
    EXPECT_EQ(ClassifyPlotTarget("tcp:printer:9100"), PlotTargetKind::Network);
  }).join();
  EXPECT_EQ(refusals, 7);
  EXPECT_EQ(badReports, 0);
  EXPECT_EQ(PenColor, penColor);
  EXPECT_TRUE(PlotterOn) << "a refusal is not a channel failure";
  EXPECT_EQ(Drawn(), Lines{}) << "nothing of the second thread's was drawn";
  // The handler is still this thread's: SetRunErrorHandler was refused too.
  EXPECT_EQ(SetRunErrorHandler(NoteRefusal), NoteRefusal);
  WorldLineTo({1, 1}, 15);
  EndPlot();

  std::thread([] {
    OpenGraphicsDefault("");
    WorldLineTo({1, 1}, 15);
    EndPlot();
  }).join();
  EXPECT_EQ(refusals, 7) << "the next plot was the other thread's";
  const Lines all = Record();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2], "LineTo 472 237") << "its line, on the world this thread had set";
  OpenGraphicsDefault("");  // and this thread's again
  EndPlot();
  EXPECT_EQ(refusals, 7);
}

// A handler may throw on the refused thread: the exception reaches that
// thread's caller, and the drawing thread's plot goes on as it was.
TEST_F(Threads, HandlerMayThrowOnTheRefusedThread) {
  SetRunErrorHandler([](const RunErrorReport& report) { throw std::runtime_error(std::string(report.Problem)); });
  OpenWorld();
  std::string caught;
  std::thread([&] {
    try {
      WorldMoveTo({0, 0});
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  }).join();
  EXPECT_EQ(caught, "WorldMoveTo: called on a second thread while another thread is drawing; refused");
  WorldLineTo({1, 1}, 15);
  EndPlot();
  EXPECT_EQ(Drawn(), (Lines{"SetColor 15", "LineTo 472 237", "CloseGraph"}));
}

// With no handler of the client's the refusal ends the process at once,
// with the sentence and the report line and exit code 5, as a plot channel
// failure does, without the exit handlers that would race the drawing thread.
// The child is forked, not started anew: under qemu-user a re-executed test
// binary is not found to be one (Exec format error).
TEST_F(Threads, SecondThreadEndsTheProcessByDefault) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        OpenWorld();
        std::thread([] { WorldLineTo({1, 1}, 15); }).join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(5),
      "WorldLineTo: called on a second thread while another thread is drawing; refused\r\n"
      "Runtime error 005 at 0010:0001\\.\r\n");
}

}  // namespace
