/*
 * Tests clipping of line segments to a rectangle, first the code that says on which sides of the
 * window a point lies, then ClipLine, which moves the ends of a segment onto the edges and reports
 * whether a part remains. ClipLine changes its two points in place, so the tests copy their inputs
 * and check where the ends stand even after a rejection. The later tests turn to input that could
 * keep a clipper from finishing: rounding near a corner, infinities and NaN.
 */
#include "support/test_support.h"

namespace {

using namespace worldplot;

const WorldRect Window{0, 0, 10, 10};

TEST(ClipOutcode, RegionCodesWithBorderInside) {
  // The code is a sum of bits: 1 for left, 2 for right, 4 for below and 8 for above. The point
  // (-5, 12) is left and above, so it gets 1 + 8 = 9. A point on the border, such as (10, 0),
  // counts as inside.
  struct Case {
    const char* name;
    Extended x, y;
    uint8_t code;
  } cases[] = {
      {"Inside", 5, 5, 0}, {"OnEdge", 10, 0, 0}, {"Above", 5, 11, 8},   {"Below", 5, -1, 4},
      {"Right", 11, 5, 2}, {"Left", -1, 5, 1},   {"Corner", -5, 12, 9}, {"CornerRightBelow", 20, -1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with all bits set, so that a function which only added bits or wrote nothing would be
    // caught.
    uint8_t code = 0xFF;
    ClipOutcode(c.x, c.y, code, Window);
    EXPECT_EQ(code, c.code);
  }
}

TEST(ClipLine, MovesEndsOntoTheWindow) {
  // q1 and q2 are where the ends must stand afterwards. In "MovedEndStaysWhenRejected" the first
  // end moves to x = 0, where y = 5 + 15 * 5 / 10 = 12.5. Now both ends are above the window and
  // the line is rejected, but the moved end is not put back. When both ends share a side from the
  // start, neither is moved.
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
      {"MovedEndStaysWhenRejected",
       {-5, 5},
       {5, 20},
       false,
       {0, worldplot::FromBits(0x4002, 0xC800000000000000) /* 12.5 */},
       {5, 20}},
      {"OnlySecondMoves", {5, 5}, {20, 20}, true, {5, 5}, {10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldPoint p1 = c.p1, p2 = c.p2;
    // Starts as the opposite of the expected answer, so that the call has to write it.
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
  // Both ends are references to one variable, so a write to one changes the other. The point
  // inside is accepted; at x = 12 both codes say right, and it is rejected without being moved.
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
  const WorldRect window{worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */,
                         worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */,
                         worldplot::FromBits(0x3FFE, 0xB333333333333333) /* 0.7 */,
                         worldplot::FromBits(0x3FFD, 0x999999999999999A) /* 0.3 */};
  // The values are bit patterns because the alternation depends on the last bits. The first
  // segment starts about 150000 to the left and ends inside the window, near (0.109, 0.297);
  // giving up means that even this one is reported as rejected.
  const WorldPoint farEnds[][2] = {
      {{-worldplot::FromBits(0x4010, 0x92A4118B176E20D1), worldplot::FromBits(0x400E, 0xCC99D57DE6CFEAA7)},
       {worldplot::FromBits(0x3FFB, 0xDFB3438A2ECDF079), worldplot::FromBits(0x3FFD, 0x97F3AC506A3DC650)}},
      {{worldplot::FromBits(0x4009, 0xCB801E6E102DAB25), -worldplot::FromBits(0x400B, 0xC2CE968231A9A67F)},
       {worldplot::FromBits(0x3FFB, 0xCC12FC6B12EB235F), worldplot::FromBits(0x3FFD, 0x9A4B7EDCF9B88C8C)}},
  };
  for (const auto& ends : farEnds) {
    WorldPoint p1 = ends[0], p2 = ends[1];
    bool accepted = true;
    ClipLine(p1, p2, window, accepted);
    EXPECT_FALSE(accepted);
  }
}

// The region code's view of inside: a comparison with NaN fails, so NaN
// counts as inside.
bool InsideForTheCode(WorldPoint p, WorldRect w) {
  // Written as the negation of "outside" on purpose. The form with >= and <= would make a NaN
  // coordinate count as outside.
  return !(p.X < w.Xmin || p.X > w.Xmax || p.Y < w.Ymin || p.Y > w.Ymax);
}

TEST(ClipLine, NonFiniteInputsReturnAndAcceptOnlyWhatIsInside) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended big = worldplot::FromBits(0x73E6, 0xD1BA8323FE558C61);  // 1e4000
  const WorldPoint points[] = {{nan, 5}, {5, nan}, {inf, 5}, {-inf, -inf}, {big, -big}, {3, 3}};
  // Each point is paired with each, itself included, so both orders of the ends are tried.
  for (const auto& a : points) {
    for (const auto& b : points) {
      SCOPED_TRACE(::testing::Message() << "points " << (&a - points) << " and " << (&b - points));
      WorldPoint p1 = a, p2 = b;
      bool accepted = false;
      ClipLine(p1, p2, Window, accepted);
      // Acceptance is demanded only when both ends count as inside. For the other pairs either
      // answer will do, provided that an accepted line has both its ends inside.
      if (InsideForTheCode(a, Window) && InsideForTheCode(b, Window)) {
        EXPECT_TRUE(accepted) << "both ends inside";
      }
      if (accepted) {
        EXPECT_TRUE(InsideForTheCode(p1, Window));
        EXPECT_TRUE(InsideForTheCode(p2, Window));
      }
    }
  }
  // Both ends beyond the same edge: nothing is inside.
  WorldPoint p1{inf, 5}, p2{inf, 7};
  bool accepted = true;
  ClipLine(p1, p2, Window, accepted);
  EXPECT_FALSE(accepted);
  // A NaN window: every edge test fails, so the line is inside as it is.
  p1 = {-5, 5};
  p2 = {15, 5};
  accepted = false;
  ClipLine(p1, p2, {nan, nan, nan, nan}, accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(p1.X, -5);
  EXPECT_EQ(p2.X, 15);
}

}  // namespace
