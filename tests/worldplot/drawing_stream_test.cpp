// Plotter side of the drawing operations, byte for byte.
#include <functional>
#include <string>

#include "internal.h"
#include "preview/preview.h"
#include "support/test_support.h"

namespace {

using namespace worldplot;
using testsupport::BytesEqual;

class DrawingStream : public testsupport::PlotFixture {
 protected:
  // ovalboth's world on the screen and the A4 landscape plotter port.
  void SetUp() override {
    PlotFixture::SetUp();
    PlotterOn = true;
    // Plotter coordinates run from 0 to one less than these extents, which is why the right and
    // upper borders appear as 10859 and 7909 in the expected streams.
    PlotterMaxX = 10860;
    PlotterMaxY = 7910;
    // This corner puts the World origin 19 units from the left and 9 from the bottom. At about
    // 401.5 plotter steps to a unit it lands on 7628,3613, the point that recurs in the tests.
    World.Xmin = -worldplot::Extended(19);
    World.Ymin = -worldplot::Extended(9);
    OpenGraphicsDefault("");
    SetWorldFromScale(worldplot::Extended(1));
    SetScreenPort();
    SetPlotterPort();
    ComputeMaps();
  }
};

TEST_F(DrawingStream, FrameIsTheWholePortInPenEight) {
  EXPECT_TRUE(BytesEqual("PW0.1PU;PA0,0;SP8;PD;PA10859,0;SP8;PD;PA10859,7909;SP8;PD;PA0,7909;SP8;PD;PA0,0;PUPW",
                         Captured(DrawFrame)));
}

TEST_F(DrawingStream, WorldMovesAndLinesSendPenCommands) {
  EXPECT_TRUE(BytesEqual("PU;PA7628,3613;SP15;PD;PA8029,4014;SP7;PD;PA10859,0;", Captured([] {
                           WorldMoveTo({0, 0});
                           WorldLineTo({1, 1}, 15);
                           WorldLineTo({100, -100}, 7);  // clamped onto the border
                         })));
}

TEST_F(DrawingStream, AxesAndTicksAroundPenWidth) {
  EXPECT_TRUE(BytesEqual("PW0.1PU;PA0,3613;SP8;PD;PA10859,3613;PU;PA7628,0;SP8;PD;PA7628,7909;PW", Captured(DrawAxes)));
  // 0.1 World units are about 40 steps, so the major tick at the origin runs from 3572 to 3653
  // across the axis at 3613. Of this stream only the two ends and that tick are compared.
  const std::string ticks = Captured([] {
    DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */), ToReal48(worldplot::Extended(1)),
              ToReal48(worldplot::Extended(5)));
  });
  EXPECT_EQ(ticks.substr(0, 5), "PW0.1");
  EXPECT_EQ(ticks.substr(ticks.size() - 2), "PW");
  // The major tick at the origin is sent by the rightward and the leftward pass.
  const std::string originMajor = "PU;PA7628,3572;SP7;PD;PA7628,3653;";
  std::size_t count = 0;
  for (std::size_t at = ticks.find(originMajor); at != std::string::npos; at = ticks.find(originMajor, at + 1)) ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(DrawingStream, TextBlockLabels) {
  LegendLines lines{};
  lines[0].Assign("Oval");
  struct Case {
    const char* name;
    int16_t count;
    std::string expected;
  } cases[] = {
      {"None", 0, "SI,0.09,0.2"},
      {"One", 1, "SI,0.09,0.2PU;PA20,7770;LBOval\x03;"},
      {"EmptySecond", 2, "SI,0.09,0.2PU;PA20,7770;LBOval\x03;PU;PA20,7630;LB\x03;"},
  };
  // The size command SI goes out even with no lines. The first label sits 140 below PlotterMaxY
  // (7910 - 140 = 7770), each further one 140 lower, and an empty line still sends a label with
  // its terminator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(BytesEqual(c.expected, Captured([&] { WriteTextBlock(lines, c.count); })));
  }
  const std::string ten = Captured([&] { WriteTextBlock(lines, 10); });
  EXPECT_NE(ten.find("PU;PA20,6510;LB\x03;"), std::string::npos);  // PlotterMaxY - 1400
}

TEST_F(DrawingStream, ClosePlotEndsThePlot) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // E would become part of the escape's value instead of a byte of its own.
  EXPECT_TRUE(
      BytesEqual("SP0;\x1b"
                 "E",
                 Captured(ClosePlot)));
}

TEST_F(DrawingStream, ClippedLinesTextAndEndPlot) {
  EXPECT_TRUE(BytesEqual("PU;PA7628,3613;SP15;PD;PA10859,3645;", Captured([] {
                           WorldClippedLine({0, 0}, {100, 1}, 15);
                         })));
  EXPECT_EQ(Captured([] { WorldClippedLine({-100, 50}, {100, 60}, 15); }), "");
  // No text block has set the size yet: the label sets it itself.
  EXPECT_TRUE(BytesEqual("PU;PA7628,3613;SP14;SI0.09,0.2;LBx = 0\x03;", Captured([] {
                           WorldText({0, 0}, "x = 0", 14);
                         })));
  const std::string longText = Captured([] { WorldText({0, 0}, std::string(500, 'a'), 2); });
  EXPECT_EQ(longText.substr(longText.size() - 2), "\x03;") << "a cut label keeps its terminator";
  EXPECT_TRUE(
      BytesEqual("SP0;\x1b"
                 "E",
                 Captured(EndPlot)));
}

// A caller's text stays inside its label: no byte of it ends the label or
// acts as a command. The preview's reader is the judge: the stream reads with
// no problem as one label of the text shown and nothing drawn.
TEST_F(DrawingStream, LabelTextNeverLeavesTheLabel) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"Printable", "x = 0; y = A^2", "x = 0; y = A^2"},
      {"TerminatorThenCommands", "A\x03PD;PA0,0;", "A?PD;PA0,0;"},
      {"EscapeToPcl",
       "a\x1b%0A\x1b"
       "E",
       "a?%0A?E"},
      {"PenMovesAndFonts", "\b\t\n\r\x0e\x0f", "??????"},
      {"NulAndDelete", std::string("a\0b\x7f", 4), "a?b?"},
      {"HighBytes", "\x83\x9b\xc3\xa4\xff", "?????"},
  };
  const auto judge = [](const std::string& stream, const std::string& shown) {
    // The stream's own start: HP-GL/2 mode and a pen, which the block selects none of.
    const preview::Plot plot = preview::ReadPlotStream("\x1b%0BSP1;" + stream);
    EXPECT_TRUE(plot.Problems.empty()) << (plot.Problems.empty() ? "" : plot.Problems[0]);
    EXPECT_TRUE(plot.Strokes.empty());
    ASSERT_EQ(plot.Labels.size(), 1u);
    EXPECT_EQ(plot.Labels[0].Text, shown);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Captured([&] { WorldText({0, 0}, c.text, 15); });
    EXPECT_TRUE(BytesEqual("PU;PA7628,3613;SP15;SI0.09,0.2;LB" + c.shown + "\x03;", text));
    judge(text, c.shown);
    LegendLines lines{};
    lines[0].Assign(c.text);
    const std::string block = Captured([&] { WriteTextBlock(lines, 1); });
    EXPECT_TRUE(BytesEqual("SI,0.09,0.2PU;PA20,7770;LB" + c.shown + "\x03;", block));
    judge(block, c.shown);
  }
}

TEST_F(DrawingStream, NothingReachesTheChannelWithThePlotterOff) {
  PlotterOn = false;
  EXPECT_EQ(Captured([] {
              DrawFrame();
              DrawAxes();
              DrawTicks(ToReal48(worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */),
                        ToReal48(worldplot::Extended(1)), ToReal48(worldplot::Extended(5)));
              PlotterBegin();
              WorldClippedLine({0, 0}, {1, 1}, 15);
              WorldText({0, 0}, "text", 15);
              ClosePlot();
              EndPlot();
            }),
            "");
}

}  // namespace
