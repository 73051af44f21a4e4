// Conversions of extended values that the language leaves undefined or that
// the plot needs in a format of its own.
#include <cmath>

#include "internal.h"

namespace worldplot {

int32_t TruncToInt32(Extended value) {
  // A float-to-integer conversion out of range is undefined in C++; the
  // saturating answer keeps far-away points on the side they lie on.
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0L) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483649.0L) return std::numeric_limits<int32_t>::min();
  // A plain conversion switches the x87 control word to truncation and back
  // around its store, and each switch stalls the pipeline: that was a good
  // part of drawing a picture. fistp stores in the current rounding mode
  // without a switch (what llrint does, without the call); where that went
  // away from zero the result is stepped back by one, which gives the
  // truncated value in any rounding mode.
  long long rounded = 0;
  asm("fistpll %0" : "=m"(rounded) : "t"(value) : "st");
  const Extended back = static_cast<Extended>(rounded);  // exact: |rounded| <= 2^31 + 1
  // Without branches: which way the rounding went follows the data, and a
  // mispredicted jump costs more than the conversion.
  const bool positive = value >= 0.0L;
  rounded -= static_cast<long long>(positive & (back > value));
  rounded += static_cast<long long>(!positive & (back < value));
  return static_cast<int32_t>(rounded);  // in range
}

Real48 ToReal48(Extended value) {
  if (std::isnan(value) || std::isinf(value) || value == 0.0L) return {value};
  // frexpl gives value = m * 2^e with 0.5 <= |m| < 1. Scaling m by 2^40 puts
  // the 40 significand bits before the point; rintl rounds the rest away in
  // the current rounding mode, which is to nearest with ties to even.
  int e = 0;
  Extended m = std::frexp(value, &e);
  Extended rounded = std::rint(std::ldexp(m, 40));
  Extended result = std::ldexp(rounded, e - 40);
  // The format's exponent spans 2^-128 .. 2^126 for the leading bit.
  constexpr Extended smallest = 0x1p-128L;
  constexpr Extended largest = 0x1.fffffffffep126L;  // (2 - 2^-39) * 2^126
  Extended magnitude = std::fabs(result);
  if (magnitude < smallest) return {std::signbit(value) ? -0.0L : 0.0L};
  if (magnitude > largest) return {std::signbit(value) ? -HUGE_VALL : HUGE_VALL};
  return {result};
}

}  // namespace worldplot
