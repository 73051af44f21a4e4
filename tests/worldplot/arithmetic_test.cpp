#include <cfenv>
#include <cmath>
#include <limits>

#include "support/test_support.h"

namespace {

using testsupport::SameBits;
using worldplot::Extended;

constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr int32_t I32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t I32Min = std::numeric_limits<int32_t>::min();

// Every case in every rounding mode: the conversion must not depend on it.
TEST(TruncToInt32, TruncatesTowardZeroAndSaturates) {
  struct Case {
    const char* name;
    Extended value;
    int32_t expected;
  } cases[] = {
      {"PositiveFraction", 7.9L, 7},
      {"NegativeFraction", -7.6L, -7},
      {"HalfBelowEven", 2.5L, 2},
      {"HalfAboveOdd", 3.5L, 3},
      {"NegativeHalfAboveOdd", -3.5L, -3},
      {"JustBelowTwo", 0x1.fffffffffffffffep0L, 1},
      {"JustAboveMinusTwo", -0x1.fffffffffffffffep0L, -1},
      {"NegativeBelowOne", -0.384791L, 0},
      {"Zero", 0.0L, 0},
      {"NegativeZero", -0.0L, 0},
      {"LargestInRange", 2147483647.999L, I32Max},
      {"SmallestInRange", -2147483648.999L, I32Min},
      {"JustAboveRange", 2147483648.0L, I32Max},
      {"JustBelowRange", -2147483649.0L, I32Min},
      {"Huge", 1e4000L, I32Max},
      {"HugeNegative", -1e4000L, I32Min},
      {"Infinity", Inf, I32Max},
      {"NegativeInfinity", -Inf, I32Min},
      {"NaN", NaN, 0},
      {"Tiny", 1e-4000L, 0},
  };
  const int saved = std::fegetround();
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in rounding mode " + std::to_string(mode));
      EXPECT_EQ(worldplot::TruncToInt32(c.value), c.expected);
    }
  }
  std::fesetround(saved);
}

TEST(Low16, KeepsTheLowSixteenBits) {
  EXPECT_EQ(worldplot::Low16(474), 474);
  EXPECT_EQ(worldplot::Low16(-5), -5);
  EXPECT_EQ(worldplot::Low16(32768), -32768);
  EXPECT_EQ(worldplot::Low16(65536 + 12), 12);
  EXPECT_EQ(worldplot::Low16(I32Max), -1);
  EXPECT_EQ(worldplot::Low16(I32Min), 0);
}

TEST(ToReal48, RoundsToFortyBitsAndKeepsTheRange) {
  struct Case {
    const char* name;
    Extended value;
    Extended expected;
  } cases[] = {
      {"TickSize", 0.1L, 0xCCCCCCCCCD000000p-67L},  // 0.10000000000002273737...
      {"Third", 1.0L / 3.0L, 0xAAAAAAAAAB000000p-65L},
      {"Margin", 0.001L, 0x83126E978D000000p-73L},
      {"ExactStep", 5.0L, 5.0L},
      {"NegativeRounded", -0.1L, -0xCCCCCCCCCD000000p-67L},
      {"TieToEven", 0x1.00000000008p0L, 1.0L},           // bit 41 set, nothing below: a tie
      {"TieToEvenUp", 0x1.00000000018p0L, 0x1.0000000002p0L},
      {"Underflow", 0x1p-129L, 0.0L},
      {"Smallest", 0x1p-128L, 0x1p-128L},
      {"Overflow", 0x1p127L, Inf},
      {"Largest", 0x1.fffffffffep126L, 0x1.fffffffffep126L},
      {"RoundsIntoOverflow", 0x1.ffffffffffp126L, Inf},
      {"Infinity", -Inf, -Inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameBits(c.expected, worldplot::ToReal48(c.value).Value));
  }
  EXPECT_TRUE(std::isnan(worldplot::ToReal48(NaN).Value));
  EXPECT_TRUE(std::signbit(worldplot::ToReal48(-0x1p-200L).Value));
}

TEST(NumberText, OneDecimalPaddedToFiveCutToTen) {
  struct Case {
    const char* name;
    Extended value;
    const char* expected;
  } cases[] = {
      {"NegativeWhole", -19.0L, "-19.0"},
      {"RoundsDown", 0x80C0A18FC2E586B4p-60L, "  8.0"},  // ovalboth's World.Xmax
      {"RoundsAwayNegative", -0.57L, " -0.6"},
      {"RoundsUp", 1.07L, "  1.1"},
      {"Ten", 10.0L, " 10.0"},
      {"HalfUp", 0.25L, "  0.3"},
      {"HalfAwayFromZero", -0.25L, " -0.3"},
      {"NegativeZeroDigits", -0.04L, " -0.0"},
      {"CutToTen", 123456789.0L, "123456789."},
      {"JustAboveTenPointSeven", 0xAB33333333333334p-60L, " 10.7"},  // ovalboth's World.Ymax
      {"EighteenDigitsDecide", 0.04999999999999999999L, "  0.1"},    // 18 digits give 0.05
      {"CarryIntoNewDigit", 99.96L, "100.0"},
      {"Zero", 0.0L, "  0.0"},
      {"NegativeZero", -0.0L, " -0.0"},
      {"Tiny", 1e-300L, "  0.0"},
      {"Huge", 1e4000L, "1000000000"},
      {"HugeNegative", -1e4000L, "-100000000"},
      {"NaN", NaN, "  NaN"},
      {"Infinity", Inf, "  Inf"},
      {"NegativeInfinity", -Inf, " -Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(worldplot::NumberText(c.value).View(), c.expected);
  }
}

TEST(ShortString, KeepsTheFirstCharacters) {
  worldplot::ShortString<5> s{};
  s.Assign("abc").Append("defg");
  EXPECT_EQ(s.View(), "abcde");
  s.Assign("");
  EXPECT_EQ(s.View(), "");
}

}  // namespace
