// The bytes the pen commands and the plot start put on the channel.
#include <cstdint>
#include <functional>

#include "internal.h"
#include "support/test_support.h"

namespace {

using testsupport::BytesEqual;
using namespace worldplot;

using HpglStream = testsupport::PlotFixture;

TEST_F(HpglStream, WorkedExampleMoveAndLine) {
  const std::string bytes = Captured([] {
    PlotterMoveTo({20, 7770});
    PlotterLineTo({5430, -12}, 15);
  });
  // The pen is selected before it goes down, and coordinates are not clamped at this level: -12
  // goes out as it is.
  EXPECT_TRUE(BytesEqual("PU;PA20,7770;SP15;PD;PA5430,-12;", bytes));
}

TEST_F(HpglStream, WorkedExampleRect) {
  const std::string bytes = Captured([] { PlotterRect({100, 200, 10760, 7710}, 8); });
  // The rectangle is a move to its first corner and four lines round it, each with its own pen
  // selection, then a closing PU without a semicolon.
  EXPECT_TRUE(
      BytesEqual("PU;PA100,200;SP8;PD;PA10760,200;SP8;PD;PA10760,7710;SP8;PD;PA100,7710;SP8;PD;PA100,200;PU", bytes));
}

TEST_F(HpglStream, NumbersInShortestDecimal) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    const char* expected;
  };
  const Case cases[] = {
      {"Zero",
       [] {
         PlotterMoveTo({0, 0});
       },
       "PU;PA0,0;"},
      {"Negative",
       [] {
         PlotterMoveTo({-5, 0});
       },
       "PU;PA-5,0;"},
      {"Extremes",
       [] {
         PlotterMoveTo({32767, -32768});
       },
       "PU;PA32767,-32768;"},
      {"ExtremesOnLine",
       [] {
         PlotterLineTo({-32768, 32767}, -32768);
       },
       "SP-32768;PD;PA-32768,32767;"},
      {"NegativePen",
       [] {
         PlotterLineTo({1, 2}, -1);
       },
       "SP-1;PD;PA1,2;"},
      {"PenBeyondDevice",
       [] {
         PlotterLineTo({0, 0}, 32767);
       },
       "SP32767;PD;PA0,0;"},
      {"SamePenTwice",
       [] {
         // No selected pen is remembered between lines, so the same SP7 is sent twice.
         PlotterLineTo({1, 1}, 7);
         PlotterLineTo({2, 2}, 7);
       },
       "SP7;PD;PA1,1;SP7;PD;PA2,2;"},
      {"DegenerateRect",
       [] {
         PlotterRect({-3, -3, -3, -3}, 0);
       },
       "PU;PA-3,-3;SP0;PD;PA-3,-3;SP0;PD;PA-3,-3;SP0;PD;PA-3,-3;SP0;PD;PA-3,-3;PU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(BytesEqual(c.expected, Captured(c.draw)));
  }
}

TEST(PlotOpInt, FullRangeOfThirtyTwoBits) {
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {{0, "0"}, {-1, "-1"}, {10, "10"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Int appends, so each row needs an empty PlotOp. INT32_MIN is the hard row: its magnitude
    // 2147483648 does not fit an int32_t, so its digits cannot come from negating the value in
    // that type.
    PlotOp op{};
    EXPECT_TRUE(BytesEqual(c.text, op.Int(c.value).View()));
  }
}

TEST(PlotOpText, KeepsWhatFitsAndDropsTheRest) {
  PlotOp op{};
  // After 399 bytes there is room for one more of the 400: b goes in, c is dropped, and the d and
  // -5 appended afterwards change nothing.
  op.Text(std::string(399, 'a')).Text("bc").Byte('d').Int(-5);
  EXPECT_EQ(op.Length, 400);
  EXPECT_EQ(op.View().back(), 'b');
}

using PlotStart = testsupport::PlotFixture;

TEST_F(PlotStart, ResetAndSetupByOrientation) {
  struct Case {
    const char* name;
    uint8_t orientation;
    const char* expected;
    int16_t maxX;
    int16_t maxY;
  };
  // Extents start at 1, 2 so that "unchanged" is visible.
  const Case cases[] = {
      {"Rotated", 0,
       "\x1b"
       "E\x1b%0BIN;IP;IW;VS20;SP1RO90",
       10860, 7910},
      {"Portrait", 1,
       "\x1b"
       "E\x1b%0BIN;IP;IW;VS20;SP1",
       7910, 10860},
      {"OtherValue", 2,
       "\x1b"
       "E\x1b%0BIN;IP;IW;VS20;SP1",
       1, 2},
      {"LargestValue", 255,
       "\x1b"
       "E\x1b%0BIN;IP;IW;VS20;SP1",
       1, 2},
  };
  // PlotterBegin overwrites these globals, so every row sets them afresh; PaperSize starts at 0 so
  // that the 4 is seen to come from the call. Only orientation 0 adds RO90, and the rows other
  // than 0 and 1 get the paper code but keep the old extents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotterOn = true;
    Orientation = c.orientation;
    PaperSize = 0;
    PlotterMaxX = 1;
    PlotterMaxY = 2;
    EXPECT_TRUE(BytesEqual(c.expected, Captured(PlotterBegin)));
    EXPECT_EQ(PaperSize, 4);
    EXPECT_EQ(PlotterMaxX, c.maxX);
    EXPECT_EQ(PlotterMaxY, c.maxY);
  }
}

TEST_F(PlotStart, NothingWhilePlotterOff) {
  PlotterOn = false;
  // The set-up would replace 9, 1 and 2, so finding them afterwards shows that it left its state
  // alone as well as the channel.
  PaperSize = 9;
  PlotterMaxX = 1;
  PlotterMaxY = 2;
  EXPECT_TRUE(BytesEqual("", Captured([] {
                           PlotterBegin();
                           PlotterSetup();
                         })));
  EXPECT_EQ(PaperSize, 9);
  EXPECT_EQ(PlotterMaxX, 1);
  EXPECT_EQ(PlotterMaxY, 2);
}

TEST_F(PlotStart, ResetIgnoresPlotterOn) {
  // PlotterBegin sends nothing in this state, so the check of PlotterOn that holds back the reset
  // lies outside PlotterReset.
  PlotterOn = false;
  EXPECT_TRUE(
      BytesEqual("\x1b"
                 "E\x1b%0B",
                 Captured(PlotterReset)));
}

}  // namespace
