// Screen side of the drawing operations, checked through the record of the
// graphics calls they make.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "internal.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using namespace worldplot;
using Lines = std::vector<std::string>;

using DrawingTest = testsupport::PlotFixture;

const Lines FrameCalls = {"MoveTo 0 474", "SetColor 8", "LineTo 638 474", "SetColor 8",  "LineTo 638 8",
                          "SetColor 8",   "LineTo 0 8", "SetColor 8",     "LineTo 0 474"};

TEST_F(DrawingTest, OpenGraphicsUsesTheDetectedDriverWhateverIsPassed) {
  OpenGraphics(3, 7, "C:\\DRIVERS");
  const int16_t driver = GraphDriver, mode = GraphMode;
  EXPECT_EQ(Record(), (Lines{"InitGraph", "ClearDevice"}));
  EXPECT_EQ(MaxX, 639);
  EXPECT_EQ(MaxY, 479);
  EXPECT_EQ(MaxColor, 15);
  EXPECT_EQ(AspectRatio, worldplot::Extended(1));
  EXPECT_EQ(DriverPath.View(), "C:\\DRIVERS");
  platform::CloseGraph();
  OpenGraphicsDefault("");
  EXPECT_EQ(GraphDriver, driver);
  EXPECT_EQ(GraphMode, mode);
}

TEST_F(DrawingTest, ScreenRectRunsRoundFromItsFirstCorner) {
  OpenWorld();
  ScreenRect({0, 474, 638, 8}, 8);
  EXPECT_EQ(Drawn(), FrameCalls);
}

TEST_F(DrawingTest, FrameAndRectanglesAreClampedIntoTheWorld) {
  OpenWorld();
  DrawFrame();
  EXPECT_EQ(PenColor, 8);
  DrawWorldRect({-1000, -1000, 1000, 1000}, 8);
  Lines twice = FrameCalls;
  twice.insert(twice.end(), FrameCalls.begin(), FrameCalls.end());
  EXPECT_EQ(Drawn(), twice);
}

TEST_F(DrawingTest, WorldLinesGoToTheClampedPoint) {
  OpenWorld();
  WorldMoveTo({0, 0});
  WorldLineTo({100, -100}, 15);
  WorldLineTo({1, 1}, 7);
  EXPECT_EQ(Drawn(), (Lines{"MoveTo 448 261", "SetColor 15", "LineTo 638 474", "SetColor 7", "LineTo 472 237"}));
}

// The clipped line draws the part inside the World and nothing where the
// segment misses it, beside the clamping line, which goes to the border point
// nearest to its end.
TEST_F(DrawingTest, ClippedLinesDrawOnlyThePartInside) {
  struct Case {
    const char* name;
    WorldPoint from, to;
    Lines drawn;
  } cases[] = {
      {"Inside", {0, 0}, {1, 1}, {"MoveTo 448 261", "SetColor 15", "LineTo 472 237"}},
      {"LeavesRight", {0, 0}, {100, 1}, {"MoveTo 448 261", "SetColor 15", "LineTo 638 259"}},
      {"CrossesBoth", {-100, 0}, {100, 0}, {"MoveTo 0 261", "SetColor 15", "LineTo 638 261"}},
      {"MissesAbove", {-100, 50}, {100, 60}, {}},
      {"MissesPastACorner", {7, 20}, {20, 9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWorld();
    WorldClippedLine(c.from, c.to, 15);
    EXPECT_EQ(Drawn(), c.drawn);
    platform::CloseGraph();
  }
  OpenWorld();
  WorldMoveTo({0, 0});
  WorldLineTo({100, 1}, 15);
  EXPECT_EQ(Drawn(), (Lines{"MoveTo 448 261", "SetColor 15", "LineTo 638 237"})) << "the clamping line";
}

TEST_F(DrawingTest, TextSitsOnItsWorldPoint) {
  OpenWorld();
  WorldText({0, 0}, "x = 0", 14);
  WorldText({-100, 100}, "corner", 3);  // clamped to the top-left corner
  EXPECT_EQ(Drawn(), (Lines{"SetColor 14", "OutTextXY 448 254 x = 0", "SetColor 3", "OutTextXY 0 1 corner"}));
}

// The screen, and so the record, shows a text as its label does: a byte
// outside printable ASCII as '?' (a line end would have split the record's
// line), the first 380 bytes of a long one.
TEST_F(DrawingTest, TextOnTheScreenIsTheLabelsText) {
  OpenWorld();
  WorldText({0, 0},
            "A\x03PD;\nPA0,0;\x1b"
            "E\xc3\xa4",
            15);
  WorldText({0, 0}, std::string(500, 'a'), 15);
  LegendLines lines{};
  lines[0].Assign("line\r\n1\t\x7f");
  WriteTextBlock(lines, 1);
  EXPECT_EQ(Drawn(), (Lines{"SetColor 15", "OutTextXY 448 254 A?PD;?PA0,0;?E??", "SetColor 15",
                            "OutTextXY 448 254 " + std::string(380, 'a'), "SetColor 15", "OutTextXY 1 0 line??1??"}));
}

// The program's choice of displays serves where GRAPH_DISPLAY names none; a
// set GRAPH_DISPLAY wins.
TEST_F(DrawingTest, ChosenDisplaysServeWhereGraphDisplayIsUnset) {
  const std::string chosen = Path("chosen.txt");
  const std::string named = Path("named.txt");
  const std::string namedList = "record:" + named;
  struct Case {
    const char* name;
    const char* env;  // null: unset
    std::string drawnInto;
    std::string untouched;
  } cases[] = {
      {"Unset", nullptr, chosen, named},
      {"Empty", "", chosen, named},
      {"Set", namedList.c_str(), named, chosen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ResetGraphics();  // no list of the tests' own: GRAPH_DISPLAY is read
    if (c.env) {
      setenv("GRAPH_DISPLAY", c.env, 1);
    } else {
      unsetenv("GRAPH_DISPLAY");
    }
    ChooseDisplay("record:" + chosen);
    OpenGraphicsDefault("");
    platform::CloseGraph();
    EXPECT_EQ(testsupport::ReadFile(c.drawnInto), "InitGraph\nClearDevice\nCloseGraph\n");
    EXPECT_FALSE(std::filesystem::exists(c.untouched));
    std::filesystem::remove(c.drawnInto);
  }
  unsetenv("GRAPH_DISPLAY");
}

// A bad word is named as the caller's: the words ChooseDisplay was given as
// ChooseDisplay's, a set GRAPH_DISPLAY's as the variable's; graphics do not
// start, and the run ends with the graphics error.
TEST_F(DrawingTest, BadDisplayWordsAreNamedAsTheirSource) {
  struct Case {
    const char* name;
    const char* env;  // null: unset
    std::string line;
  } cases[] = {
      {"Chosen", nullptr, ": ChooseDisplay: unknown display adapter \"pgn:x.png\" (use "},
      {"Variable", "pgn:y.png", ": GRAPH_DISPLAY: unknown display adapter \"pgn:y.png\" (use "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::Outcome r = testsupport::Run({.body = [&] {
      platform::testing::ResetGraphics();
      if (c.env) {
        setenv("GRAPH_DISPLAY", c.env, 1);
      } else {
        unsetenv("GRAPH_DISPLAY");
      }
      ChooseDisplay("pgn:x.png");
      OpenGraphicsDefault("");
    }});
    EXPECT_TRUE(testsupport::ExitedWith(r, 1));
    EXPECT_NE(r.err.find(std::string(platform::ProgramName()) + c.line), std::string::npos) << r.err;
  }
}

// StartPlot is the set-up sequence: the same calls, the same state.
TEST_F(DrawingTest, StartPlotIsTheSetUpInItsOrder) {
  OpenWorld(Extended(4), Extended(-3), Extended(-2));
  const Lines stepByStep = Record();
  const WorldRect world = World;
  const DeviceMap map = ScreenMap;
  platform::CloseGraph();
  std::filesystem::remove(recordPath_);
  World = {Extended(-3), Extended(-2), Extended(0), Extended(0)};
  ScaleCm = Extended(4);
  StartPlot();
  EXPECT_EQ(Record(), stepByStep);
  EXPECT_TRUE(testsupport::SameBits(world.Xmax, World.Xmax));
  EXPECT_TRUE(testsupport::SameBits(world.Ymax, World.Ymax));
  EXPECT_TRUE(testsupport::SameBits(map.FactorX, ScreenMap.FactorX));
  EXPECT_TRUE(testsupport::SameBits(map.OffsetY, ScreenMap.OffsetY));
}

TEST_F(DrawingTest, EndPlotClosesWithoutTheMarkerOrTheKeyWait) {
  OpenWorld();
  platform::testing::ScriptKeys("k");
  EndPlot();
  EXPECT_EQ(Drawn(), (Lines{"CloseGraph"}));
  EXPECT_EQ(platform::testing::ScriptKeysRead(), 0u);
}

// Number of ticks drawn, read off the record (each is a move, colour 7, a line).
int CountTicks(const Lines& lines) { return static_cast<int>(std::count(lines.begin(), lines.end(), "SetColor 7")); }

TEST_F(DrawingTest, TicksOfTheWorkedExample) {
  OpenWorld();
  DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */), ToReal48(worldplot::Extended(1)),
            ToReal48(worldplot::Extended(5)));
  EXPECT_EQ(CountTicks(Drawn()), 59);
  EXPECT_EQ(PenColor, 15);
}

TEST_F(DrawingTest, TickMarginsAtTheWorldEdges) {
  struct Case {
    const char* name;
    Extended xmin, ymin, width, height;
    int ticks;
  } cases[] = {
      // x from -0.5 to 10: majors 0 and 5 only to the right (10 is on the edge).
      {"MajorOnRightEdgeNotDrawn", -worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */,
       -worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */,
       worldplot::FromBits(0x4002, 0xA800000000000000) /* 10.5 */, worldplot::Extended(1),
       2 + 10 + 1 + 1 + 1 + 1 + 1 + 1},
      // y down to -9.02: the minor tick at -9 is not drawn, the major at -5 is.
      {"LastPassKeepsMinorHalfLength", -worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */,
       -worldplot::FromBits(0x4002, 0x9051EB851EB851EC) /* 9.02 */, worldplot::Extended(1),
       worldplot::FromBits(0x4002, 0x9800000000000000) /* 9.5 */, 1 + 1 + 1 + 1 + 1 + 1 + 2 + 9},
      // The origin outside the World: ticks at 0 and 1 land on the border x = 2.
      {"OriginOutside", worldplot::Extended(2), -worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */,
       worldplot::FromBits(0x3FFF, 0xC000000000000000) /* 1.5 */, worldplot::Extended(1),
       1 + 4 + 0 + 0 + 1 + 1 + 1 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World.Xmin = c.xmin;
    World.Ymin = c.ymin;
    WorldWidth = c.width;
    WorldHeight = c.height;
    if (!platform::GraphResult()) platform::CloseGraph();
    OpenGraphicsDefault("");
    SetScreenPort();
    ComputeMaps();
    skip_ = Record().size();
    DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */), ToReal48(worldplot::Extended(1)),
              ToReal48(worldplot::Extended(5)));
    EXPECT_EQ(CountTicks(Drawn()), c.ticks);
  }
}

TEST_F(DrawingTest, TicksEndForStepsThatNeverReachTheEdge) {
  // A zero, negative or NaN step does not move the position: each pass ends
  // after its first tick. PenColor is 15 after, as after any tick drawing.
  OpenWorld();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const struct {
    const char* name;
    Extended step;
  } steps[] = {{"Zero", worldplot::ExtendedZero}, {"Negative", -worldplot::Extended(1)}, {"NaN", nan}};
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    skip_ = Record().size();
    DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */), ToReal48(step), ToReal48(step));
    const Lines drawn = Drawn();
    const auto ticks = std::count(drawn.begin(), drawn.end(), "SetColor 7");
    EXPECT_EQ(ticks, 8) << "one tick in each of the eight passes";
    EXPECT_EQ(PenColor, 15);
  }
}

TEST_F(DrawingTest, TicksStopAfter65536ForAVanishingStep) {
  // A vanishing step moves the position for longer than any picture could
  // show: each pass stops at its tick limit. Into a picture rather than the
  // record, which would hold every tick; the ticks are counted on the
  // plotter, one pen selection each.
  if (!WORLDPLOT_HAS_PNG) GTEST_SKIP() << "this build has no PNG adapter";
  platform::testing::UseAdapters("png:" + dir_ + "/ticks.png");
  PlotterOn = true;
  OpenWorld();
  const Real48 tiny = ToReal48(worldplot::FromBits(0x3F9B, 0xA2425FF75E14FC32) /* 1e-30 */);
  const std::string stream =
      Captured([&] { DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */), tiny, tiny); });
  std::size_t ticks = 0;
  for (std::size_t at = stream.find("SP7;"); at != std::string::npos; at = stream.find("SP7;", at + 4)) ++ticks;
  EXPECT_EQ(ticks, 8u * 65536u) << "eight passes: minor and major ticks, each way along both axes";
  EXPECT_EQ(PenColor, 15);
}

TEST_F(DrawingTest, AxesCrossAtTheOriginOrRunAlongTheBorder) {
  OpenWorld();
  DrawAxes();
  EXPECT_EQ(PenColor, 8);
  platform::CloseGraph();
  OpenWorld(worldplot::Extended(1), worldplot::Extended(2),
            worldplot::Extended(1));  // origin below and left of the World
  DrawFrame();
  const Lines frame = Drawn();  // lower left, lower right, upper right, upper left
  skip_ = Record().size();
  DrawAxes();
  const Lines axes = Drawn();
  // The x axis runs along the bottom edge, the y axis up the left edge.
  ASSERT_EQ(axes.size(), 6u);
  EXPECT_EQ(axes[0], frame[0]);
  EXPECT_EQ(axes[2], frame[2]);
  EXPECT_EQ(axes[3], frame[0]);
  EXPECT_EQ(axes[5], frame[6]);
}

TEST_F(DrawingTest, TextBlockLinesAndCounts) {
  LegendLines lines{};
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].Assign("line " + std::to_string(i + 1));
  lines[2].Assign("");
  struct Case {
    const char* name;
    int16_t count;
    Lines expected;
  } cases[] = {
      {"Zero", 0, {"SetColor 15"}},
      {"Negative", -3, {"SetColor 15"}},
      {"One", 1, {"SetColor 15", "OutTextXY 1 0 line 1"}},
      {"EmptyLineStillMovesDown",
       4,
       {"SetColor 15", "OutTextXY 1 0 line 1", "OutTextXY 1 10 line 2", "OutTextXY 1 20 ", "OutTextXY 1 30 line 4"}},
  };
  OpenWorld();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    skip_ = Record().size();
    WriteTextBlock(lines, c.count);
    EXPECT_EQ(Drawn(), c.expected);
  }
  for (int16_t count : {int16_t{10}, int16_t{11}, int16_t{32767}}) {
    SCOPED_TRACE(count);
    skip_ = Record().size();
    WriteTextBlock(lines, count);
    const Lines drawn = Drawn();
    ASSERT_EQ(drawn.size(), 11u);
    EXPECT_EQ(drawn.back(), "OutTextXY 1 90 line 10");
  }
}

TEST_F(DrawingTest, ClosePlotDrawsTheMarkerFromTheScreenSize) {
  OpenWorld();
  MaxX = 319;  // a smaller mode still gets the marker 10 pixels in
  MaxY = 199;
  ClosePlot();
  EXPECT_EQ(Drawn(), (Lines{"SetColor 8", "Line 309 189 309 169", "Line 309 169 289 169", "Line 289 169 289 189",
                            "Line 289 189 309 189", "Line 309 189 289 169", "Line 289 189 309 169", "CloseGraph"}));
}

TEST_F(DrawingTest, ClosePlotDropsTypedAheadKeysAndReadsOneMore) {
  OpenWorld();
  platform::testing::ScriptKeys(std::string("ab\0H", 4) + "z" + "rest");
  // The script is all typed ahead, so everything but the end is dropped and the
  // wait ends at the end of the script.
  ClosePlot();
  EXPECT_EQ(platform::testing::ScriptKeysRead(), 9u);
}

}  // namespace
