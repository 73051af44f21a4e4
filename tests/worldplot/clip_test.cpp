#include "support/test_support.h"

namespace {

using namespace worldplot;

const WorldRect Window{0, 0, 10, 10};

TEST(ClipOutcode, RegionCodesWithBorderInside) {
  struct Case {
    const char* name;
    Extended x, y;
    uint8_t code;
  } cases[] = {
      {"Inside", 5, 5, 0},      {"OnEdge", 10, 0, 0},   {"Above", 5, 11, 8},  {"Below", 5, -1, 4},
      {"Right", 11, 5, 2},      {"Left", -1, 5, 1},     {"Corner", -5, 12, 9}, {"CornerRightBelow", 20, -1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t code = 0xFF;
    ClipOutcode(c.x, c.y, code, Window);
    EXPECT_EQ(code, c.code);
  }
}

TEST(ClipLine, MovesEndsOntoTheWindow) {
  struct Case {
    const char* name;
    WorldPoint p1, p2;
    bool accepted;
    WorldPoint q1, q2;
  } cases[] = {
      {"BothInside", {2, 3}, {10, 10}, true, {2, 3}, {10, 10}},
      {"SharedEdgeRejectedAtOnce", {-5, 12}, {20, 11}, false, {-5, 12}, {20, 11}},
      {"DiagonalThroughCorners", {-10, -10}, {20, 20}, true, {0, 0}, {10, 10}},
      {"Horizontal", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
      {"MovedEndStaysWhenRejected", {-5, 5}, {5, 20}, false, {0, 12.5L}, {5, 20}},
      {"OnlySecondMoves", {5, 5}, {20, 20}, true, {5, 5}, {10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldPoint p1 = c.p1, p2 = c.p2;
    bool accepted = !c.accepted;
    ClipLine(p1, p2, Window, accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(p1.X, c.q1.X);
    EXPECT_EQ(p1.Y, c.q1.Y);
    EXPECT_EQ(p2.X, c.q2.X);
    EXPECT_EQ(p2.Y, c.q2.Y);
  }
}

TEST(ClipLine, SameVariableAsBothEnds) {
  WorldPoint p{4, 4};
  bool accepted = false;
  ClipLine(p, p, Window, accepted);
  EXPECT_TRUE(accepted);
  p = {12, 4};
  ClipLine(p, p, Window, accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(p.X, 12);
  EXPECT_EQ(p.Y, 4);
}

// Far-away segments aimed within rounding of the top-left window corner, where
// each computed intersection falls just outside the other edge and the moved
// end alternates between the two edges. The clipper gives them up.
TEST(ClipLine, FarSegmentPastACornerReturns) {
  const WorldRect window{0.1L, 0.1L, 0.7L, 0.3L};
  const WorldPoint farEnds[][2] = {
      {{-0x9.2a4118b176e20d1p+14L, 0xc.c99d57de6cfeaa7p+12L}, {0xd.fb3438a2ecdf079p-7L, 0x9.7f3ac506a3dc65p-5L}},
      {{0xc.b801e6e102dab25p+7L, -0xc.2ce968231a9a67fp+9L}, {0xc.c12fc6b12eb235fp-7L, 0x9.a4b7edcf9b88c8cp-5L}},
  };
  for (const auto& ends : farEnds) {
    WorldPoint p1 = ends[0], p2 = ends[1];
    bool accepted = true;
    ClipLine(p1, p2, window, accepted);
    EXPECT_FALSE(accepted);
  }
}

TEST(ClipLine, NonFiniteInputsReturn) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const WorldPoint points[] = {{nan, 5}, {5, nan}, {inf, 5}, {-inf, -inf}, {1e4000L, -1e4000L}, {3, 3}};
  for (const auto& a : points) {
    for (const auto& b : points) {
      WorldPoint p1 = a, p2 = b;
      bool accepted = false;
      ClipLine(p1, p2, Window, accepted);
    }
  }
  WorldPoint p1{-5, 5}, p2{15, 5};
  bool accepted = false;
  ClipLine(p1, p2, {nan, nan, nan, nan}, accepted);
}

}  // namespace
