/*
 * Checks the numeric conversions, the pi constant and the fixed-capacity text that worldplot
 * relies on, down to single bits and characters. The larger tests walk a table of named cases and
 * trace the name, so a failure says which case broke. Inputs that must be exact are given as
 * exponent and significand, which keeps decimal parsing from shifting a value that sits on a
 * rounding edge. The tests share only constants and can run in any order, provided the first one
 * puts back the floating-point rounding mode it changes.
 */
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
  // FromBits(e, m) stands for m / 2^63 * 2^(e - 0x3FFF), with the leading 1 bit written out in m.
  // For 2.5, 0xA000000000000000 is 1.25 and 0x4000 doubles it. The sign is applied by negating the
  // result.
  struct Case {
    const char* name;
    Extended value;
    // Out-of-range values and infinities go to the nearer limit, but NaN has no nearer limit and
    // gives 0. -2147483648.999 lies below I32Min and still truncates exactly onto it.
    int32_t expected;
  } cases[] = {
      {"PositiveFraction", worldplot::FromBits(0x4001, 0xFCCCCCCCCCCCCCCD) /* 7.9 */, 7},
      {"NegativeFraction", -worldplot::FromBits(0x4001, 0xF333333333333333) /* 7.6 */, -7},
      {"HalfBelowEven", worldplot::FromBits(0x4000, 0xA000000000000000) /* 2.5 */, 2},
      {"HalfAboveOdd", worldplot::FromBits(0x4000, 0xE000000000000000) /* 3.5 */, 3},
      {"NegativeHalfAboveOdd", -worldplot::FromBits(0x4000, 0xE000000000000000) /* 3.5 */, -3},
      {"JustBelowTwo", worldplot::FromBits(0x3FFF, 0xFFFFFFFFFFFFFFFF), 1},
      {"JustAboveMinusTwo", -worldplot::FromBits(0x3FFF, 0xFFFFFFFFFFFFFFFF), -1},
      {"NegativeBelowOne", -worldplot::FromBits(0x3FFD, 0xC5035371971C10D8) /* 0.384791 */, 0},
      {"Zero", worldplot::ExtendedZero, 0},
      {"NegativeZero", -worldplot::ExtendedZero, 0},
      {"LargestInRange", worldplot::FromBits(0x401D, 0xFFFFFFFFFF7CED91) /* 2147483647.999 */, I32Max},
      {"SmallestInRange", -worldplot::FromBits(0x401E, 0x80000000FFBE76C9) /* 2147483648.999 */, I32Min},
      {"JustAboveRange", worldplot::Extended(2147483648), I32Max},
      {"JustBelowRange", -worldplot::Extended(2147483649), I32Min},
      {"Huge", worldplot::FromBits(0x73E6, 0xD1BA8323FE558C61) /* 1e4000 */, I32Max},
      {"HugeNegative", -worldplot::FromBits(0x73E6, 0xD1BA8323FE558C61) /* 1e4000 */, I32Min},
      {"Infinity", Inf, I32Max},
      {"NegativeInfinity", -Inf, I32Min},
      {"NaN", NaN, 0},
      {"Tiny", worldplot::FromBits(0x0C17, 0x9C3D73864F3805C0) /* 1e-4000 */, 0},
  };
  const int saved = std::fegetround();
  // A conversion that followed the current mode would give itself away here: 2.5 would become 3
  // under FE_UPWARD, and -7.6 would become -8 under FE_DOWNWARD.
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    // Stops the test if the mode cannot be set, since the cases would otherwise pass without
    // having run in that mode.
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in rounding mode " + std::to_string(mode));
      EXPECT_EQ(worldplot::TruncToInt32(c.value), c.expected);
    }
  }
  // The loop ends in FE_TOWARDZERO, which would otherwise stay in force for later tests on this
  // thread.
  std::fesetround(saved);
}

// sin x is -(x - pi) to far below an ulp here, and Sin is correctly rounded:
// a negative sine smaller than half the constant's ulp (2^-62 between 2 and
// 4) puts the constant above pi and nearer to it than to any other value.
TEST(ExtendedPi, IsTheExtendedValueNearestToPi) {
  const worldplot::ExtendedScope scope;
  const Extended sine = worldplot::Sin(worldplot::ExtendedPi);
  EXPECT_TRUE(worldplot::SignBit(sine));
  // The two bounds bracket the constant's error: under 2^-63 it is the nearest value, and over
  // 2^-65 the sine is a real residue, not a zero or a stray tiny result.
  EXPECT_TRUE(-sine < worldplot::FromBits(0x3FFF - 63, 0x8000000000000000)) << "below 2^-63";
  EXPECT_TRUE(-sine > worldplot::FromBits(0x3FFF - 65, 0x8000000000000000)) << "above 2^-65";
  // With an error e below 2^-63, the cosine differs from -1 by about e^2/2, under 2^-127, so
  // correct rounding gives exactly -1.
  EXPECT_TRUE(SameBits(worldplot::Cos(worldplot::ExtendedPi), Extended(-1)));
  // Doubling only raises the exponent, so this also fixes every significand bit of the constant
  // itself.
  EXPECT_TRUE(SameBits(worldplot::ExtendedPi * Extended(2), worldplot::FromBits(0x4001, 0xC90FDAA22168C235)))
      << "twice it is the programs' 2 pi";
}

// The low half is read as a signed 16-bit number and wraps instead of saturating: 32768 is 0x8000
// and gives -32768, while I32Max ends in 0xFFFF and gives -1.
TEST(Low16, KeepsTheLowSixteenBits) {
  EXPECT_EQ(worldplot::Low16(474), 474);
  EXPECT_EQ(worldplot::Low16(-5), -5);
  EXPECT_EQ(worldplot::Low16(32768), -32768);
  EXPECT_EQ(worldplot::Low16(65536 + 12), 12);
  EXPECT_EQ(worldplot::Low16(I32Max), -1);
  EXPECT_EQ(worldplot::Low16(I32Min), 0);
}

// Of the 64 significand bits the upper 40 stay, so results end in six zero hex digits. Exponents
// from 0x3F7F to 0x407D survive; below that the result is zero, above it infinity. The range has
// to be checked after rounding too: 0xFFFFFFFFFF800000 at 0x407D is exactly half a step above an
// odd value, rounds up and carries to 2^127, which is out of range.
TEST(ToReal48, RoundsToFortyBitsAndKeepsTheRange) {
  struct Case {
    const char* name;
    Extended value;
    Extended expected;
  } cases[] = {
      {"TickSize", worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */,
       worldplot::FromBits(0x3FFB, 0xCCCCCCCCCD000000)},  // 0.10000000000002273737...
      {"Third", worldplot::Extended(1) / worldplot::Extended(3), worldplot::FromBits(0x3FFD, 0xAAAAAAAAAB000000)},
      {"Margin", worldplot::FromBits(0x3FF5, 0x83126E978D4FDF3B) /* 0.001 */,
       worldplot::FromBits(0x3FF5, 0x83126E978D000000)},
      {"ExactStep", worldplot::Extended(5), worldplot::Extended(5)},
      {"NegativeRounded", -worldplot::FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD) /* 0.1 */,
       -worldplot::FromBits(0x3FFB, 0xCCCCCCCCCD000000)},
      {"TieToEven", worldplot::FromBits(0x3FFF, 0x8000000000400000),
       worldplot::Extended(1)},  // bit 41 set, nothing below: a tie
      {"TieToEvenUp", worldplot::FromBits(0x3FFF, 0x8000000000C00000), worldplot::FromBits(0x3FFF, 0x8000000001000000)},
      {"Underflow", worldplot::FromBits(0x3F7E, 0x8000000000000000), worldplot::ExtendedZero},
      {"Smallest", worldplot::FromBits(0x3F7F, 0x8000000000000000), worldplot::FromBits(0x3F7F, 0x8000000000000000)},
      {"Overflow", worldplot::FromBits(0x407E, 0x8000000000000000), Inf},
      {"Largest", worldplot::FromBits(0x407D, 0xFFFFFFFFFF000000), worldplot::FromBits(0x407D, 0xFFFFFFFFFF000000)},
      {"RoundsIntoOverflow", worldplot::FromBits(0x407D, 0xFFFFFFFFFF800000), Inf},
      {"Infinity", -Inf, -Inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameBits(c.expected, worldplot::ToReal48(c.value).Value));
  }
  // NaN is kept out of the table because a bitwise comparison would also demand one particular NaN
  // pattern.
  EXPECT_TRUE(worldplot::IsNaN(worldplot::ToReal48(NaN).Value));
  // 2^-200 underflows to zero, and the zero keeps its minus sign. An ordinary comparison could not
  // show this, since -0 equals +0.
  EXPECT_TRUE(worldplot::SignBit(worldplot::ToReal48(-worldplot::FromBits(0x3F37, 0x8000000000000000)).Value));
}

// The value is first taken to 18 significant digits, then to one decimal with halves away from
// zero, so 0.04999999999999999999 becomes 0.05 and prints as 0.1. Padding goes on the left.
// Cutting drops characters from the right, even whole digits: 123456789.0 loses its final 0, and
// 1e4000 shows just its first ten digits, or nine after a minus sign.
TEST(NumberText, OneDecimalPaddedToFiveCutToTen) {
  struct Case {
    const char* name;
    Extended value;
    const char* expected;
  } cases[] = {
      {"NegativeWhole", -worldplot::Extended(19), "-19.0"},
      {"RoundsDown", worldplot::FromBits(0x4002, 0x80C0A18FC2E586B4), "  8.0"},  // ovalboth's World.Xmax
      {"RoundsAwayNegative", -worldplot::FromBits(0x3FFE, 0x91EB851EB851EB85) /* 0.57 */, " -0.6"},
      {"RoundsUp", worldplot::FromBits(0x3FFF, 0x88F5C28F5C28F5C3) /* 1.07 */, "  1.1"},
      {"Ten", worldplot::Extended(10), " 10.0"},
      {"HalfUp", worldplot::FromBits(0x3FFD, 0x8000000000000000) /* 0.25 */, "  0.3"},
      {"HalfAwayFromZero", -worldplot::FromBits(0x3FFD, 0x8000000000000000) /* 0.25 */, " -0.3"},
      {"NegativeZeroDigits", -worldplot::FromBits(0x3FFA, 0xA3D70A3D70A3D70A) /* 0.04 */, " -0.0"},
      {"CutToTen", worldplot::Extended(123456789), "123456789."},
      {"JustAboveTenPointSeven", worldplot::FromBits(0x4002, 0xAB33333333333334), " 10.7"},  // ovalboth's World.Ymax
      {"EighteenDigitsDecide", worldplot::FromBits(0x3FFA, 0xCCCCCCCCCCCCCCCA) /* 0.04999999999999999999 */,
       "  0.1"},  // 18 digits give 0.05
      {"CarryIntoNewDigit", worldplot::FromBits(0x4005, 0xC7EB851EB851EB85) /* 99.96 */, "100.0"},
      {"Zero", worldplot::ExtendedZero, "  0.0"},
      {"NegativeZero", -worldplot::ExtendedZero, " -0.0"},
      {"Tiny", worldplot::FromBits(0x3C1A, 0xAB70FE17C79AC6CA) /* 1e-300 */, "  0.0"},
      {"Huge", worldplot::FromBits(0x73E6, 0xD1BA8323FE558C61) /* 1e4000 */, "1000000000"},
      {"HugeNegative", -worldplot::FromBits(0x73E6, 0xD1BA8323FE558C61) /* 1e4000 */, "-100000000"},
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
  // The capacity is 5: after "abc" there is room for two more characters, so Append takes "de" and
  // drops the rest without an error.
  worldplot::ShortString<5> s{};
  s.Assign("abc").Append("defg");
  EXPECT_EQ(s.View(), "abcde");
  // Assigning an empty text must also reset the length, or the previous characters would still
  // show in View.
  s.Assign("");
  EXPECT_EQ(s.View(), "");
}

}  // namespace
