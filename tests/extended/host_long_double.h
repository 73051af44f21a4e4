// The reference tests of the extended format run where long double is that
// format itself (x86), whichever type the library uses as Extended; these
// move bit patterns in and out of it.
#pragma once

#include <cstring>
#include <limits>

#include "worldplot/extended.h"

static_assert(std::numeric_limits<long double>::digits == 64, "the reference needs the x87 long double");

inline long double Host(worldplot::ExtendedBits b) {
  long double v = 0;
  std::memcpy(&v, &b.Significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &b.SignExponent, 2);
  return v;
}
inline worldplot::ExtendedBits Bits(long double v) {
  worldplot::ExtendedBits b{};
  std::memcpy(&b.Significand, &v, 8);
  std::memcpy(&b.SignExponent, reinterpret_cast<const char*>(&v) + 8, 2);
  return b;
}
