// Conversions of extended values that the language leaves undefined or that
// the plot needs in a format of its own.
#include "internal.h"

namespace worldplot {

namespace {

// Truncation of a value known to lie within (-2^31 - 1, 2^31).
#if !WORLDPLOT_SOFT_EXTENDED && (defined(__x86_64__) || defined(__i386__))
// A plain conversion switches the x87 control word to truncation and back
// around its store, and each switch stalls the pipeline: that was a good part
// of drawing a picture. fistp stores in the current rounding mode without a
// switch (what llrint does, without the call); where that went away from zero
// the result is stepped back by one, which gives the truncated value in any
// rounding mode.
int32_t TruncateTowardZero(Extended value) {
  long long rounded = 0;
  asm("fistpll %0" : "=m"(rounded) : "t"(value) : "st");
  const Extended back = static_cast<Extended>(rounded);  // exact: |rounded| <= 2^31 + 1
  // Without branches: which way the rounding went follows the data, and a
  // mispredicted jump costs more than the conversion.
  const bool positive = value >= ExtendedZero;
  rounded -= static_cast<long long>(positive & (back > value));
  rounded += static_cast<long long>(!positive & (back < value));
  return static_cast<int32_t>(rounded);  // in range
}
#else
int32_t TruncateTowardZero(Extended value) { return TruncateInRange(value); }
#endif

}  // namespace

int32_t TruncToInt32(Extended value) {
  // The comparisons flag a NaN and the store an inexact value: under a
  // caller's unmasked exceptions either would trap, and the flags are not
  // the caller's to keep.
  const ExtendedScope scope;
  return TruncToInt32InScope(value);
}

int32_t TruncToInt32InScope(Extended value) {
  // A float-to-integer conversion out of range is undefined in C++; the
  // saturating answer keeps far-away points on the side they lie on.
  constexpr Extended TwoTo31 = FromBits(0x401E, 0x8000000000000000);            // 2^31
  constexpr Extended MinusTwoTo31Less1 = FromBits(0xC01E, 0x8000000100000000);  // -2^31 - 1
  // The range test first, on comparisons alone: it is the path of every
  // mapped point, and a NaN fails all of them.
  if (value < TwoTo31 && value > MinusTwoTo31Less1) return TruncateTowardZero(value);
  if (value >= TwoTo31) return std::numeric_limits<int32_t>::max();
  if (value <= MinusTwoTo31Less1) return std::numeric_limits<int32_t>::min();
  return 0;  // NaN
}

Real48 ToReal48(Extended value) {
  const ExtendedBits bits = ToBits(value);
  const int biased = bits.SignExponent & 0x7FFF;
  const uint16_t sign = bits.SignExponent & 0x8000;
  // An encoding the x87 refuses becomes the default NaN, as in any operation.
  if (biased != 0 && (bits.Significand >> 63) == 0) return {FromBits(0xFFFF, 0xC000000000000000)};
  if (biased == 0x7FFF || (biased == 0 && bits.Significand == 0)) return {value};
  // The format's exponent spans 2^-128 .. 2^126 for the leading bit; every
  // extended subnormal lies far below it.
  constexpr int Smallest = 16383 - 128;
  constexpr int Largest = 16383 + 126;
  if (biased == 0 || biased < Smallest - 1) return {FromBits(sign, 0)};
  // Round the significand to its top 40 bits, to nearest with ties to even.
  constexpr uint64_t Unit = uint64_t{1} << 24;
  const uint64_t low = bits.Significand & (Unit - 1);
  uint64_t kept = bits.Significand - low;
  int exponent = biased;
  if (low > Unit / 2 || (low == Unit / 2 && (kept & Unit) != 0)) {
    kept += Unit;
    if (kept == 0) {  // carried out of the top bit
      kept = uint64_t{1} << 63;
      ++exponent;
    }
  }
  if (exponent < Smallest) return {FromBits(sign, 0)};
  if (exponent > Largest) return {FromBits(static_cast<uint16_t>(sign | 0x7FFF), uint64_t{1} << 63)};
  return {FromBits(static_cast<uint16_t>(sign | exponent), kept)};
}

}  // namespace worldplot
