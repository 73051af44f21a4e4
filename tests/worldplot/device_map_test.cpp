#include "internal.h"
#include <cmath>

#include "support/test_support.h"

namespace {

using namespace worldplot;
using testsupport::SameBits;

// The two programs' worlds, with the sizes the scale gives to the last bit.
struct WorldCase {
  const char* name;
  Extended scale, xmin, ymin;
  Extended width, height, xmax, ymax;
};
const WorldCase Worlds[] = {
    {"Both", 1.0L, -19.0L, -9.0L, 0xD86050C7E172C35Ap-59L, 0x9D9999999999999Ap-59L,
     0x80C0A18FC2E586B4p-60L, 0xAB33333333333334p-60L},
    {"One", 10.0L, -0.57L, -0.9L, 0xAD19DA3981289C48p-62L, 0xFC28F5C28F5C28F6p-63L,
     0x889EF8F1D3142167p-62L, 0x88F5C28F5C28F5C3p-63L},
};

class DeviceMapTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlotStateForTest(); }
  void TearDown() override { ResetPlotStateForTest(); }

  // The set-up sequence of a plot with the plotter in the given orientation.
  void Fit(const WorldCase& w, bool plotter, int16_t maxX = 10860, int16_t maxY = 7910) {
    World.Xmin = w.xmin;
    World.Ymin = w.ymin;
    PlotterOn = plotter;
    if (plotter) {
      PlotterMaxX = maxX;
      PlotterMaxY = maxY;
    }
    AspectRatio = 1.0L;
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
    EXPECT_TRUE(SameBits(w.width, WorldWidth));
    EXPECT_TRUE(SameBits(w.height, WorldHeight));
    EXPECT_TRUE(SameBits(w.xmax, World.Xmax));
    EXPECT_TRUE(SameBits(w.ymax, World.Ymax));
  }
  // ovalboth's top edge is one unit in the last place above the value nearest 10.7.
  EXPECT_TRUE(SameBits(std::nextafter(10.7L, 20.0L), Worlds[0].ymax));
}

TEST_F(DeviceMapTest, DoublingTheScaleHalvesTheWindow) {
  World.Xmin = -19.0L;
  World.Ymin = -9.0L;
  SetWorldFromScale(1.0L);
  const Extended width = WorldWidth, height = WorldHeight;
  SetWorldFromScale(2.0L);
  EXPECT_TRUE(SameBits(width / 2.0L, WorldWidth));
  EXPECT_TRUE(SameBits(height / 2.0L, WorldHeight));
  EXPECT_TRUE(SameBits(-19.0L, World.Xmin));
  EXPECT_TRUE(SameBits(-9.0L, World.Ymin));
}

TEST_F(DeviceMapTest, PortsAreFixedOrFollowThePlotterExtents) {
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
    DevicePoint screen{-1, -1};
    DevicePoint plot{-1, -1};
    WorldToDevice({c.x, c.y}, screen, plot);
    const DevicePoint& p = plotter ? plot : screen;
    EXPECT_EQ(p.X, c.sx);
    EXPECT_EQ(p.Y, c.sy);
  }
}

TEST_F(DeviceMapTest, ScreenMapOfBothPrograms) {
  Fit(Worlds[0], false);
  EXPECT_TRUE(SameBits(0xBD010E2DF698470Cp-59L, ScreenMap.FactorX));  // 639 / WorldWidth
  EXPECT_TRUE(SameBits(ScreenMap.FactorX, ScreenMap.FactorY));
  EXPECT_EQ(ScreenArea.X1, 0);
  EXPECT_EQ(ScreenArea.Y1, 473);
  EXPECT_EQ(ScreenArea.X2, 639);
  EXPECT_EQ(ScreenArea.Y2, 6);
  EXPECT_TRUE(SameBits(448.0L, ScreenMap.OffsetX));
  EXPECT_TRUE(SameBits(261.0L, ScreenMap.OffsetY));
  ExpectPoints({{"Origin", 0, 0, 448, 261},
                {"One", 1, 1, 472, 237},
                {"LowerLeftTruncatesTowardZero", -19, -9, 0, 474},
                {"UpperRight", Worlds[0].xmax, Worlds[0].ymax, 638, 8},
                {"ClampedPerCoordinate", 100, -100, 638, 474}},
               false);

  Fit(Worlds[1], false);
  EXPECT_TRUE(SameBits(0xEC4151B9743E58CFp-56L, ScreenMap.FactorX));
  EXPECT_EQ(ScreenArea.Y1, 473);
  EXPECT_EQ(ScreenArea.Y2, 6);
  ExpectPoints({{"Origin", 0, 0, 134, 261}}, false);
}

TEST_F(DeviceMapTest, LandscapePlotterPortIsATie) {
  for (const auto& w : Worlds) {
    SCOPED_TRACE(w.name);
    Fit(w, true);
    EXPECT_EQ(WorldWidth / WorldHeight, 10860.0L / 7910.0L);
    EXPECT_EQ(PlotterArea.X1, 0);
    EXPECT_EQ(PlotterArea.Y1, 0);
    EXPECT_EQ(PlotterArea.X2, 10860);
    EXPECT_EQ(PlotterArea.Y2, 7910);
    EXPECT_TRUE(SameBits(PlotterMap.FactorX, PlotterMap.FactorY));
  }
  Fit(Worlds[0], true);
  EXPECT_TRUE(SameBits(0xC8C2EC81F3014CABp-55L, PlotterMap.FactorX));  // 7910 / 19.7
  EXPECT_TRUE(SameBits(7628.0L, PlotterMap.OffsetX));
  EXPECT_TRUE(SameBits(3613.0L, PlotterMap.OffsetY));
  ExpectPoints({{"Origin", 0, 0, 7628, 3613},
                {"One", 1, 1, 8029, 4014},
                {"LowerLeft", -19, -9, 0, 0},
                {"UpperRight", Worlds[0].xmax, Worlds[0].ymax, 10859, 7909}},
               true);
}

TEST_F(DeviceMapTest, PortraitPlotterPortCentresVertically) {
  Fit(Worlds[0], true, 7910, 10860);
  EXPECT_EQ(PlotterArea.X1, 0);
  EXPECT_EQ(PlotterArea.Y1, 2549);
  EXPECT_EQ(PlotterArea.X2, 7910);
  EXPECT_EQ(PlotterArea.Y2, 8311);
  ExpectPoints({{"Origin", 0, 0, 5556, 5181}}, true);
}

TEST_F(DeviceMapTest, PlotterOffLeavesPlotterMapAndPointAlone) {
  PlotterMap = {1.0L, 2.0L, 3.0L, 4.0L};
  Fit(Worlds[0], false);
  EXPECT_TRUE(SameBits(3.0L, PlotterMap.FactorX));
  DevicePoint screen{};
  DevicePoint plot{123, -45};
  WorldToDevice({0, 0}, screen, plot);
  EXPECT_EQ(plot.X, 123);
  EXPECT_EQ(plot.Y, -45);
}

TEST_F(DeviceMapTest, PositiveXminTruncatesOffsetTowardZero) {
  // -Xmin * FactorX = -7.6 must give -7, not -8.
  World.Xmin = 7.6L;
  World.Ymin = 0.0L;
  WorldWidth = 639.0L;
  WorldHeight = 479.0L;
  AspectRatio = 1.0L;
  SetScreenPort();
  ComputeScreenMap();
  EXPECT_TRUE(SameBits(1.0L, ScreenMap.FactorX));
  EXPECT_TRUE(SameBits(-7.0L, ScreenMap.OffsetX));
}

TEST_F(DeviceMapTest, DegenerateInputsStayDefined) {
  struct Case {
    const char* name;
    Extended width, height, aspect;
  } cases[] = {
      {"ZeroWorld", 0.0L, 0.0L, 1.0L},
      {"NegativeWorld", -27.0L, -19.7L, 1.0L},
      {"ZeroAspect", 27.0L, 19.7L, 0.0L},
      {"NaNWorld", std::numeric_limits<Extended>::quiet_NaN(), 1.0L, 1.0L},
      {"InfiniteWorld", std::numeric_limits<Extended>::infinity(), 1.0L, 1.0L},
      {"TinyWorld", 1e-4900L, 1e-4900L, 1.0L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPlotStateForTest();
    World.Xmin = -1.0L;
    World.Ymin = -1.0L;
    WorldWidth = c.width;
    WorldHeight = c.height;
    AspectRatio = c.aspect;
    PlotterOn = true;
    SetScreenPort();
    ScreenPort.X2 = 0;  // a zero-size port too
    ComputeMaps();
    DevicePoint screen{};
    DevicePoint plot{};
    WorldToDevice({0.5L, std::numeric_limits<Extended>::quiet_NaN()}, screen, plot);
    WorldToDevice({1e30L, -1e30L}, screen, plot);
  }
}

}  // namespace
