// The encodings of the 80-bit format that no operation produces, through
// every operation of Extended: the ones the x87 refuses as operands
// (unnormals, pseudo-NaN, pseudo-infinities: a nonzero exponent with the
// explicit bit clear) and the pseudo-denormals it reads as the number with
// exponent 1. The expected patterns are those the x87 gives.
#include <cstdint>
#include <limits>

#include "support/test_support.h"

namespace {

using testsupport::BitsText;
using testsupport::SameBits;
using worldplot::Extended;
using worldplot::ExtendedBits;

// A value the compiler cannot see into. Given the constant, it would fold
// x * 1 into x, or read the pattern its own way (clang takes an unnormal for
// a NaN of its own), and the operation under test would not run.
Extended Opaque(ExtendedBits b) {
  asm volatile("" : "+m"(b));
  return worldplot::FromBits(b.SignExponent, b.Significand);
}

constexpr ExtendedBits DefaultNaN{0xFFFF, 0xC000000000000000};

// The other operand: each class of value, these encodings among them.
constexpr ExtendedBits Operands[] = {
    {0x0000, 0x0000000000000000},  // zero
    {0x8000, 0x0000000000000000},  // negative zero
    {0x3FFF, 0x8000000000000000},  // one
    {0xBFFF, 0x8000000000000000},  // minus one
    {0x7FFF, 0x8000000000000000},  // infinity
    {0xFFFF, 0x8000000000000000},  // negative infinity
    {0x7FFF, 0xC000000000000000},  // quiet NaN
    {0xFFFF, 0xC000000000000123},  // negative quiet NaN with a payload
    {0x7FFF, 0x8000000000000001},  // signaling NaN
    {0x7FFE, 0xFFFFFFFFFFFFFFFF},  // the largest number
    {0x0001, 0x8000000000000000},  // the smallest normal
    {0x8000, 0x0000000000000001},  // the smallest negative subnormal
    {0x3FC0, 0x8000000000000000},  // 2^-63
    {0x0000, 0x8000000000000000},  // a pseudo-denormal
    {0x3FFF, 0x4000000000000000},  // an unnormal
    {0x7FFF, 0x0000000000000000},  // a pseudo-infinity
};

// Which of < <= > >= == != hold, one bit each.
int Order(Extended a, Extended b) {
  return static_cast<int>(a < b) | static_cast<int>(a <= b) << 1 | static_cast<int>(a > b) << 2 |
         static_cast<int>(a >= b) << 3 | static_cast<int>(a == b) << 4 | static_cast<int>(a != b) << 5;
}
constexpr int Unordered = 1 << 5;  // only != holds

ExtendedBits SignFlipped(ExtendedBits b) { return {static_cast<uint16_t>(b.SignExponent ^ 0x8000), b.Significand}; }
ExtendedBits SignCleared(ExtendedBits b) { return {static_cast<uint16_t>(b.SignExponent & 0x7FFF), b.Significand}; }

TEST(InvalidEncoding, EveryOperationGivesTheDefaultNaNAndTheLegendNaN) {
  struct Case {
    const char* name;
    ExtendedBits bits;
  } cases[] = {
      // The inputs number_text_fuzz found (fuzz/corpus/number_text_fuzz/unnormal_exponent_*), which
      // the legend printed as 0.0 or, from 4545 on, as digits.
      {"UnnormalFuzzedExponent0001", {0x0001, 0x00253B240000A5FD}},
      {"UnnormalFuzzedExponent0009", {0x0009, 0x000000E800392B00}},
      {"UnnormalFuzzedExponent000B", {0x000B, 0x0B0B0B3A3A3A3A03}},
      {"UnnormalFuzzedExponent003D", {0x003D, 0x666556F7A9035D19}},
      {"UnnormalFuzzedExponent0048", {0x0048, 0x650900000000005B}},
      {"UnnormalFuzzedExponent0075", {0x0075, 0x40A100754000A1D8}},
      {"UnnormalFuzzedExponent00FF", {0x00FF, 0x0000000ADB3AE600}},
      {"UnnormalFuzzedExponent01DE", {0x01DE, 0x407A000000000000}},
      {"UnnormalFuzzedExponent1692", {0x1692, 0x410000FFFFFFED7C}},
      {"UnnormalFuzzedExponent4545", {0x4545, 0x030BF80946030303}},  // "5849537007"
      {"UnnormalFuzzedExponent74B6", {0x74B6, 0x120A000000000000}},  // "3538306734"
      {"UnnormalHalfIfReadAsItStands", {0x3FFF, 0x4000000000000000}},
      {"UnnormalZeroSignificand", {0x3FFF, 0}},
      {"UnnormalNegative", {0xC002, 0x7FFFFFFFFFFFFFFF}},
      {"UnnormalSmallestExponent", {0x0001, 0x4000000000000000}},
      {"UnnormalLargestExponent", {0x7FFE, 0x7FFFFFFFFFFFFFFF}},
      {"PseudoNaNQuietBit", {0x7FFF, 0x4000000000000000}},
      {"PseudoNaNLowestBit", {0x7FFF, 1}},
      {"PseudoNaNNegative", {0xFFFF, 0x7FFFFFFFFFFFFFFF}},
      {"PseudoInfinity", {0x7FFF, 0}},
      {"PseudoInfinityNegative", {0xFFFF, 0}},
  };
  const Extended defaultNaN = Opaque(DefaultNaN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Extended x = Opaque(c.bits);
    for (const ExtendedBits& operand : Operands) {
      SCOPED_TRACE("with " + BitsText(operand));
      const Extended y = Opaque(operand);
      for (const Extended result : {x + y, y + x, x - y, y - x, x * y, y * x, x / y, y / x})
        EXPECT_TRUE(SameBits(defaultNaN, result));
      EXPECT_EQ(Order(x, y), Unordered);
      EXPECT_EQ(Order(y, x), Unordered);
    }
    EXPECT_EQ(Order(x, x), Unordered);
    EXPECT_TRUE(SameBits(defaultNaN, worldplot::Sqrt(x)));
    EXPECT_TRUE(SameBits(defaultNaN, worldplot::Cos(x)));
    EXPECT_TRUE(SameBits(defaultNaN, worldplot::Sin(x)));
    // Negation and the absolute value touch the sign alone, as fchs and fabs do.
    EXPECT_TRUE(SameBits(Opaque(SignFlipped(c.bits)), -x));
    EXPECT_TRUE(SameBits(Opaque(SignCleared(c.bits)), worldplot::Abs(x)));
    EXPECT_TRUE(worldplot::IsNaN(x));
    EXPECT_FALSE(worldplot::IsInf(x));
    EXPECT_EQ(worldplot::SignBit(x), (c.bits.SignExponent & 0x8000) != 0);
    // fist stores the integer indefinite; the saturating truncation takes it for a NaN.
    EXPECT_EQ(worldplot::TruncateInRange(x), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(worldplot::TruncToInt32(x), 0);
    EXPECT_TRUE(SameBits(defaultNaN, worldplot::ToReal48(x).Value));
    EXPECT_EQ(worldplot::NumberText(x).View(), "  NaN");
  }
}

TEST(PseudoDenormal, EveryOperationReadsItAsTheNumberWithExponentOne) {
  struct Case {
    const char* name;
    ExtendedBits bits;
    ExtendedBits sqrt;
    const char* text;
  } cases[] = {
      {"PseudoDenormalSmallest", {0x0000, 0x8000000000000000}, {0x2000, 0x8000000000000000}, "  0.0"},
      {"PseudoDenormalLargest", {0x0000, 0xFFFFFFFFFFFFFFFF}, {0x2000, 0xB504F333F9DE6484}, "  0.0"},
      {"PseudoDenormalNegative", {0x8000, 0xC000000000000001}, DefaultNaN, " -0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Extended x = Opaque(c.bits);
    const ExtendedBits twinBits{static_cast<uint16_t>(c.bits.SignExponent | 1), c.bits.Significand};
    const Extended twin = Opaque(twinBits);
    EXPECT_TRUE(SameBits(twin, x + Opaque({0x0000, 0})));  // the sum is the number itself, normal
    for (const ExtendedBits& operand : Operands) {
      SCOPED_TRACE("with " + BitsText(operand));
      const Extended y = Opaque(operand);
      EXPECT_TRUE(SameBits(twin + y, x + y));
      EXPECT_TRUE(SameBits(y + twin, y + x));
      EXPECT_TRUE(SameBits(twin - y, x - y));
      EXPECT_TRUE(SameBits(y - twin, y - x));
      EXPECT_TRUE(SameBits(twin * y, x * y));
      EXPECT_TRUE(SameBits(y * twin, y * x));
      EXPECT_TRUE(SameBits(twin / y, x / y));
      EXPECT_TRUE(SameBits(y / twin, y / x));
      EXPECT_EQ(Order(x, y), Order(twin, y));
      EXPECT_EQ(Order(y, x), Order(y, twin));
    }
    EXPECT_EQ(Order(x, twin), Order(twin, twin));
    EXPECT_TRUE(SameBits(Opaque(c.sqrt), worldplot::Sqrt(x)));
    EXPECT_TRUE(SameBits(worldplot::Cos(twin), worldplot::Cos(x)));
    EXPECT_TRUE(SameBits(twin, worldplot::Sin(x)));
    EXPECT_TRUE(SameBits(Opaque(SignFlipped(c.bits)), -x));
    EXPECT_TRUE(SameBits(Opaque(SignCleared(c.bits)), worldplot::Abs(x)));
    EXPECT_FALSE(worldplot::IsNaN(x));
    EXPECT_FALSE(worldplot::IsInf(x));
    EXPECT_EQ(worldplot::TruncateInRange(x), 0);
    EXPECT_EQ(worldplot::TruncToInt32(x), 0);
    const ExtendedBits signedZero{static_cast<uint16_t>(c.bits.SignExponent & 0x8000), 0};
    EXPECT_TRUE(SameBits(Opaque(signedZero), worldplot::ToReal48(x).Value));  // far below 2^-128
    EXPECT_EQ(worldplot::NumberText(x).View(), c.text);
  }
}

}  // namespace
