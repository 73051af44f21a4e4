// The oval tracer through the record of the graphics calls it makes and the
// plot stream it writes.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "oval/programs.h"
#include "platform/graphics.h"
#include "support/test_support.h"

namespace {

using namespace worldplot;
using Lines = std::vector<std::string>;
using Tracer = testsupport::PlotFixture;

TEST_F(Tracer, TracerMovesAndLinesPerBranch) {
  struct Case {
    const char* name;
    int16_t n;
    std::size_t moves, lines;
  } cases[] = {{"Shipped", 200, 2, 402}, {"Negative", -5, 2, 0}, {"Zero", 0, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWorld();
    oval::TraceOval(ovalboth::Program, 3, 2, 7, 1, 0, oval::T1, c.n);
    const Lines drawn = Drawn();
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(),
                                                     [](const std::string& l) { return l.rfind("MoveTo", 0) == 0; })),
              c.moves);
    EXPECT_EQ(static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), "SetColor 15")), c.lines);
    EXPECT_EQ(PenColor, 15);
    platform::CloseGraph();
  }
}

TEST_F(Tracer, TracerWithDegenerateParametersDrawsEveryLineInsideTheWorld) {
  // Each branch is one move and n + 1 lines in colour 15 whatever the
  // parameters; every point is clamped into the World and a NaN coordinate
  // maps to 0, so nothing lands outside the box from (0, 0) to the World's
  // far screen corner (638, 474).
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  struct Case {
    const char* name;
    const oval::Variant& program;
    int branches;
    Extended alpha, beta, c, t0, t1;
  } cases[] = {
      {"EqualWeights", ovalone::Program, 1, 2, 2, worldplot::FromBits(0x4001, 0xD000000000000000) /* 6.5 */, 0,
       oval::T1},
      {"NaNWeightInfiniteConstant", ovalone::Program, 1, nan, 2, inf, 0, oval::T1},
      {"InfiniteAngles", ovalboth::Program, 2, 3, 2, 7, -inf, inf},
      {"DiscriminantNeverPositive", ovalboth::Program, 2, 3, 2,
       worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */, 0, oval::T1},
  };
  OpenWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skip_ = Record().size();
    oval::TraceOval(c.program, c.alpha, c.beta, c.c, 1, c.t0, c.t1, 10);
    int moves = 0, lines = 0;
    for (const std::string& call : Drawn()) {
      int x = -1, y = -1;
      if (std::sscanf(call.c_str(), "MoveTo %d %d", &x, &y) == 2) {
        ++moves;
      } else if (std::sscanf(call.c_str(), "LineTo %d %d", &x, &y) == 2) {
        ++lines;
      } else {
        EXPECT_EQ(call, "SetColor 15");
        continue;
      }
      EXPECT_TRUE(x >= 0 && x <= 638 && y >= 0 && y <= 474) << call;
    }
    EXPECT_EQ(moves, c.branches);
    EXPECT_EQ(lines, 11 * c.branches);
    EXPECT_EQ(PenColor, 15);
  }
}

TEST(PolarToXY, StartPointsOfTheBranches) {
  Extended x = 0, y = 0;
  oval::PolarToXY(worldplot::ExtendedZero, worldplot::Extended(3), x, y);
  EXPECT_EQ(x, worldplot::Extended(3));
  EXPECT_EQ(y, worldplot::ExtendedZero);
  oval::PolarToXY(worldplot::FromBits(0x4000, 0xC90FDAA22168C235),
                  worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */, x, y);  // pi
  EXPECT_EQ(x, -worldplot::ExtendedHalf);
  EXPECT_LT(worldplot::Abs(y), worldplot::FromBits(0x3FC4, 0x8000000000000000));  // 2^-59
}

TEST_F(Tracer, BranchesStartWithTheProgramsPenWidth) {
  PlotterOn = true;
  PlotterMaxX = 10860;
  PlotterMaxY = 7910;
  OpenWorld();
  const std::string both = Captured([] { oval::DrawOval(ovalboth::Program); });
  const std::string one = Captured([] { oval::DrawOval(ovalone::Program); });
  EXPECT_EQ(both.substr(0, 5), "PW0.1");
  EXPECT_EQ(both.find("PW0.1", 1) != std::string::npos, true);
  EXPECT_EQ(one.substr(0, 7), "PWPU;PA");
  EXPECT_EQ(one.find("PW", 2), std::string::npos);  // nothing after the branch
}

TEST_F(Tracer, NothingReachesTheChannelWithThePlotterOff) {
  OpenWorld();
  EXPECT_EQ(Captured([] {
              oval::DrawOval(ovalboth::Program);
              oval::ShowLegend(ovalboth::Program);
            }),
            "");
}

}  // namespace
