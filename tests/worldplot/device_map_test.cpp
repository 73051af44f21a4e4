/*
 * Checks how worldplot turns world coordinates into screen and plotter coordinates, step by step:
 * the scale gives the size of the world window, the window and the device ports give a factor and
 * an offset for each device, and WorldToDevice applies them to a point. These steps pass their
 * results on through global variables, so their order matters and the fixture resets them around
 * each test. Sizes and factors are compared to the last bit, because a tiny difference there can
 * move a point by a whole device unit.
 */
#include <cmath>

#include "internal.h"
#include "support/test_support.h"
#include "worldplot_testing.h"

namespace {

using namespace worldplot;
using testsupport::SameBits;

// The two programs' worlds, with the sizes the scale gives to the last bit.
struct WorldCase {
  const char* name;
  // These three are the inputs; the four below are what SetWorldFromScale must make of them.
  Extended scale, xmin, ymin;
  Extended width, height, xmax, ymax;
};
const WorldCase Worlds[] = {
    {"Both", worldplot::Extended(1), -worldplot::Extended(19), -worldplot::Extended(9),
     worldplot::FromBits(0x4003, 0xD86050C7E172C35A), worldplot::FromBits(0x4003, 0x9D9999999999999A),
     worldplot::FromBits(0x4002, 0x80C0A18FC2E586B4), worldplot::FromBits(0x4002, 0xAB33333333333334)},
    {"One", worldplot::Extended(10), -worldplot::FromBits(0x3FFE, 0x91EB851EB851EB85) /* 0.57 */,
     -worldplot::FromBits(0x3FFE, 0xE666666666666666) /* 0.9 */, worldplot::FromBits(0x4000, 0xAD19DA3981289C48),
     worldplot::FromBits(0x3FFF, 0xFC28F5C28F5C28F6), worldplot::FromBits(0x4000, 0x889EF8F1D3142167),
     worldplot::FromBits(0x3FFF, 0x88F5C28F5C28F5C3)},
};

class DeviceMapTest : public ::testing::Test {
 protected:
  // The plot state is global. It is reset before a test so that nothing is inherited, and after it
  // so that nothing is left for tests elsewhere in the process.
  void SetUp() override { worldplot::testing::ResetPlotState(); }
  void TearDown() override { worldplot::testing::ResetPlotState(); }

  // The set-up sequence of a plot with the plotter in the given orientation.
  void Fit(const WorldCase& w, bool plotter, int16_t maxX = 10860, int16_t maxY = 7910) {
    // The lower left corner must be set before SetWorldFromScale, which derives Xmax and Ymax from
    // it, and both ports must stand before ComputeMaps reads them.
    World.Xmin = w.xmin;
    World.Ymin = w.ymin;
    PlotterOn = plotter;
    // With the plotter off, its extents are left as they were, and maxX and maxY have no effect.
    if (plotter) {
      PlotterMaxX = maxX;
      PlotterMaxY = maxY;
    }
    AspectRatio = worldplot::Extended(1);
    SetWorldFromScale(w.scale);
    SetScreenPort();
    SetPlotterPort();
    ComputeMaps();
  }
};

TEST_F(DeviceMapTest, WorldFromScaleIsBitExact) {
  for (const auto& w : Worlds) {
    SCOPED_TRACE(w.name);
    World.Xmin = w.xmin;
    World.Ymin = w.ymin;
    SetWorldFromScale(w.scale);
    // In the first world the width is about 27.047, so Xmax is -19 + 27.047 = 8.047; the height of
    // 19.7 puts Ymax at 10.7.
    EXPECT_TRUE(SameBits(w.width, WorldWidth));
    EXPECT_TRUE(SameBits(w.height, WorldHeight));
    EXPECT_TRUE(SameBits(w.xmax, World.Xmax));
    EXPECT_TRUE(SameBits(w.ymax, World.Ymax));
  }
  // ovalboth's top edge is one unit in the last place above the value nearest 10.7.
  EXPECT_TRUE(SameBits(worldplot::FromBits(0x4002, 0xAB33333333333334), Worlds[0].ymax));
}

TEST_F(DeviceMapTest, DoublingTheScaleHalvesTheWindow) {
  World.Xmin = -worldplot::Extended(19);
  World.Ymin = -worldplot::Extended(9);
  SetWorldFromScale(worldplot::Extended(1));
  const Extended width = WorldWidth, height = WorldHeight;
  SetWorldFromScale(worldplot::Extended(2));
  // Halving a binary number only lowers its exponent, so the result must agree to the last bit.
  // The lower left corner stays, and the window shrinks toward it.
  EXPECT_TRUE(SameBits(width / worldplot::Extended(2), WorldWidth));
  EXPECT_TRUE(SameBits(height / worldplot::Extended(2), WorldHeight));
  EXPECT_TRUE(SameBits(-worldplot::Extended(19), World.Xmin));
  EXPECT_TRUE(SameBits(-worldplot::Extended(9), World.Ymin));
}

TEST_F(DeviceMapTest, PortsAreFixedOrFollowThePlotterExtents) {
  // Y1 is the lower edge of a port. Screen rows count downward, so it is 479 there and the upper
  // edge is 0; the plotter counts upward from 0.
  SetScreenPort();
  EXPECT_EQ(ScreenPort.X1, 0);
  EXPECT_EQ(ScreenPort.Y1, 479);
  EXPECT_EQ(ScreenPort.X2, 639);
  EXPECT_EQ(ScreenPort.Y2, 0);
  SetPlotterPort();  // plotter never set up: all zero
  EXPECT_EQ(PlotterPort.X2, 0);
  EXPECT_EQ(PlotterPort.Y2, 0);
  PlotterMaxX = 7910;
  PlotterMaxY = 10860;
  SetPlotterPort();
  EXPECT_EQ(PlotterPort.X1, 0);
  EXPECT_EQ(PlotterPort.Y1, 0);
  EXPECT_EQ(PlotterPort.X2, 7910);
  EXPECT_EQ(PlotterPort.Y2, 10860);
}

struct PointCase {
  const char* name;
  Extended x, y;
  int16_t sx, sy;
};

void ExpectPoints(std::initializer_list<PointCase> cases, bool plotter) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both points start at -1, which no row expects, so a coordinate that was not written shows
    // up.
    DevicePoint screen{-1, -1};
    DevicePoint plot{-1, -1};
    WorldToDevice({c.x, c.y}, screen, plot);
    // WorldToDevice fills both devices in one call; the flag picks the one that the expected
    // values are for.
    const DevicePoint& p = plotter ? plot : screen;
    EXPECT_EQ(p.X, c.sx);
    EXPECT_EQ(p.Y, c.sy);
  }
}

TEST_F(DeviceMapTest, ScreenMapOfBothPrograms) {
  // The factor is 639 / 27.047 = 23.63, set by the width. At that factor the height of 19.7 needs
  // about 465 of the 479 rows, and the rest is shared out above and below, which gives the area
  // from 473 to 6. The offsets are cut to whole numbers: 19 * 23.63 is 448.9 and gives 448, and 9
  // * 23.63 is 212.6, so the origin lies at row 473 - 212 = 261.
  Fit(Worlds[0], false);
  EXPECT_TRUE(SameBits(worldplot::FromBits(0x4003, 0xBD010E2DF698470C), ScreenMap.FactorX));  // 639 / WorldWidth
  EXPECT_TRUE(SameBits(ScreenMap.FactorX, ScreenMap.FactorY));
  EXPECT_EQ(ScreenArea.X1, 0);
  EXPECT_EQ(ScreenArea.Y1, 473);
  EXPECT_EQ(ScreenArea.X2, 639);
  EXPECT_EQ(ScreenArea.Y2, 6);
  EXPECT_TRUE(SameBits(worldplot::Extended(448), ScreenMap.OffsetX));
  EXPECT_TRUE(SameBits(worldplot::Extended(261), ScreenMap.OffsetY));
  // World (1, 1) comes to 471.63 and 237.37 and lands on 472 and 237. The left edge comes to -0.89
  // and lands on 0, not on -1, which fits adding one half and then cutting toward zero. The point
  // (100, -100) is first held to the window, each coordinate by itself, and so shares its x with
  // the upper right corner and its y with the lower left.
  ExpectPoints({{"Origin", 0, 0, 448, 261},
                {"One", 1, 1, 472, 237},
                {"LowerLeftTruncatesTowardZero", -19, -9, 0, 474},
                {"UpperRight", Worlds[0].xmax, Worlds[0].ymax, 638, 8},
                {"ClampedPerCoordinate", 100, -100, 638, 474}},
               false);

  Fit(Worlds[1], false);
  EXPECT_TRUE(SameBits(worldplot::FromBits(0x4006, 0xEC4151B9743E58CF), ScreenMap.FactorX));
  EXPECT_EQ(ScreenArea.Y1, 473);
  EXPECT_EQ(ScreenArea.Y2, 6);
  // Here 0.57 * 236.26 is 134.7, cut to 134. The row is the same as in the first world because 0.9
  // times a factor ten times as large gives the same 212.6.
  ExpectPoints({{"Origin", 0, 0, 134, 261}}, false);
}

TEST_F(DeviceMapTest, LandscapePlotterPortIsATie) {
  for (const auto& w : Worlds) {
    SCOPED_TRACE(w.name);
    Fit(w, true);
    // World and port have exactly the same proportions, so width and height ask for the same
    // factor, the area fills the port and no margin is left to share out.
    EXPECT_EQ(WorldWidth / WorldHeight, worldplot::Extended(10860) / worldplot::Extended(7910));
    EXPECT_EQ(PlotterArea.X1, 0);
    EXPECT_EQ(PlotterArea.Y1, 0);
    EXPECT_EQ(PlotterArea.X2, 10860);
    EXPECT_EQ(PlotterArea.Y2, 7910);
    EXPECT_TRUE(SameBits(PlotterMap.FactorX, PlotterMap.FactorY));
  }
  // The loop ended with the second world, so the first one is set up again.
  Fit(Worlds[0], true);
  EXPECT_TRUE(SameBits(worldplot::FromBits(0x4007, 0xC8C2EC81F3014CAB), PlotterMap.FactorX));  // 7910 / 19.7
  EXPECT_TRUE(SameBits(worldplot::Extended(7628), PlotterMap.OffsetX));
  EXPECT_TRUE(SameBits(worldplot::Extended(3613), PlotterMap.OffsetY));
  // Unlike on the screen, nothing is rounded up here: world x = 1 comes to 7628 + 401.52 = 8029.52
  // and gives 8029. The lower left corner comes to a little below 0 and is cut to 0.
  ExpectPoints({{"Origin", 0, 0, 7628, 3613},
                {"One", 1, 1, 8029, 4014},
                {"LowerLeft", -19, -9, 0, 0},
                {"UpperRight", Worlds[0].xmax, Worlds[0].ymax, 10859, 7909}},
               true);
}

TEST_F(DeviceMapTest, PortraitPlotterPortCentresVertically) {
  // On the upright sheet the width decides: 7910 / 27.047 = 292.45. The height then needs about
  // 5761 of 10860, which leaves a margin of 2549 below and the same above, so the area ends at
  // 10860 - 2549 = 8311. The origin is at 2549 + 2632 = 5181.
  Fit(Worlds[0], true, 7910, 10860);
  EXPECT_EQ(PlotterArea.X1, 0);
  EXPECT_EQ(PlotterArea.Y1, 2549);
  EXPECT_EQ(PlotterArea.X2, 7910);
  EXPECT_EQ(PlotterArea.Y2, 8311);
  ExpectPoints({{"Origin", 0, 0, 5556, 5181}}, true);
}

TEST_F(DeviceMapTest, PlotterOffLeavesPlotterMapAndPointAlone) {
  // Four different values, so that the check of FactorX below also shows which field it was. They
  // must survive ComputeMaps while the plotter is off.
  PlotterMap = {worldplot::Extended(1), worldplot::Extended(2), worldplot::Extended(3), worldplot::Extended(4)};
  Fit(Worlds[0], false);
  EXPECT_TRUE(SameBits(worldplot::Extended(3), PlotterMap.FactorX));
  DevicePoint screen{};
  DevicePoint plot{123, -45};
  WorldToDevice({0, 0}, screen, plot);
  EXPECT_EQ(plot.X, 123);
  EXPECT_EQ(plot.Y, -45);
}

TEST_F(DeviceMapTest, PositiveXminTruncatesOffsetTowardZero) {
  // -Xmin * FactorX = -7.6 must give -7, not -8.
  World.Xmin = worldplot::FromBits(0x4001, 0xF333333333333333) /* 7.6 */;
  World.Ymin = worldplot::ExtendedZero;
  // The world is as large as the screen port, 639 by 479, so the factor is exactly 1 and the
  // offset is the cut value of -Xmin alone. The sizes are set directly, without SetWorldFromScale,
  // to get these round numbers.
  WorldWidth = worldplot::Extended(639);
  WorldHeight = worldplot::Extended(479);
  AspectRatio = worldplot::Extended(1);
  SetScreenPort();
  ComputeScreenMap();
  EXPECT_TRUE(SameBits(worldplot::Extended(1), ScreenMap.FactorX));
  EXPECT_TRUE(SameBits(-worldplot::Extended(7), ScreenMap.OffsetX));
}

TEST_F(DeviceMapTest, DegenerateInputsGiveWholeOffsetsAndNaNMapsToZero) {
  struct Case {
    const char* name;
    Extended width, height, aspect;
  } cases[] = {
      {"ZeroWorld", worldplot::ExtendedZero, worldplot::ExtendedZero, worldplot::Extended(1)},
      {"NegativeWorld", -worldplot::Extended(27), -worldplot::FromBits(0x4003, 0x9D9999999999999A) /* 19.7 */,
       worldplot::Extended(1)},
      {"ZeroAspect", worldplot::Extended(27), worldplot::FromBits(0x4003, 0x9D9999999999999A) /* 19.7 */,
       worldplot::ExtendedZero},
      {"NaNWorld", std::numeric_limits<Extended>::quiet_NaN(), worldplot::Extended(1), worldplot::Extended(1)},
      {"InfiniteWorld", std::numeric_limits<Extended>::infinity(), worldplot::Extended(1), worldplot::Extended(1)},
      {"TinyWorld", worldplot::FromBits(0x0069, 0xBBB4DF56BAF62972) /* 1e-4900 */,
       worldplot::FromBits(0x0069, 0xBBB4DF56BAF62972) /* 1e-4900 */, worldplot::Extended(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share the fixture, so without this a row would start with the maps and ports of the one
    // before.
    worldplot::testing::ResetPlotState();
    World.Xmin = -worldplot::Extended(1);
    World.Ymin = -worldplot::Extended(1);
    WorldWidth = c.width;
    WorldHeight = c.height;
    AspectRatio = c.aspect;
    PlotterOn = true;
    SetScreenPort();
    ScreenPort.X2 = 0;  // a zero-size port too
    ComputeMaps();
    // Whatever the factors, the offsets are truncations: whole numbers in 32 bits.
    for (const DeviceMap* map : {&ScreenMap, &PlotterMap}) {
      for (Extended offset : {map->OffsetX, map->OffsetY}) {
        // The equality also rules out NaN, which equals nothing, and infinity, which TruncToInt32
        // would turn into the nearest 32-bit limit.
        EXPECT_TRUE(offset == Extended(worldplot::TruncToInt32(offset))) << "not a whole 32-bit number";
      }
    }
    // A NaN coordinate escapes the clamp and maps to device coordinate 0.
    DevicePoint screen{77, 77};
    DevicePoint plot{77, 77};
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    // Only y is checked here: x is an ordinary number, and where it lands depends on the factors
    // of the row.
    WorldToDevice({worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */, nan}, screen, plot);
    EXPECT_EQ(screen.Y, 0);
    EXPECT_EQ(plot.Y, 0);
    WorldToDevice({nan, nan}, screen, plot);
    EXPECT_EQ(screen.X, 0);
    EXPECT_EQ(plot.X, 0);
  }
}

}  // namespace
