// The exact decimal digits against the C library's "%.17Le" on the x87 long double.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "support/test_support.h"

namespace {

std::string Expected(worldplot::ExtendedBits b) {
  long double v = 0;
  b.SignExponent &= 0x7FFF;
  std::memcpy(&v, &b.Significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &b.SignExponent, 2);
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.17Le", v);
  return std::string(sci, 1) + std::string(sci + 2, 17) + "e" + std::to_string(std::atoi(sci + 20));
}

std::string Actual(worldplot::ExtendedBits b) {
  char d[18];
  int e = 0;
  worldplot::ScientificDigits(b, d, e);
  return std::string(d, 18) + "e" + std::to_string(e);
}

TEST(ScientificDigits, MatchPrintfOnNormalsSubnormalsAndTies) {
  std::mt19937_64 rng(99);
  int mismatches = 0;
  auto check = [&](worldplot::ExtendedBits b) {
    if (Expected(b) != Actual(b) && ++mismatches <= 5) ADD_FAILURE() << Expected(b) << " vs " << Actual(b);
  };
  for (int i = 0; i < 20000; ++i) {
    const uint64_t m = rng() | (uint64_t{1} << 63);
    // Far from 1 a value costs milliseconds: a sample of the whole range.
    if (i % 25 == 0) check({static_cast<uint16_t>(1 + rng() % 32766), m});
    if (i % 25 == 0) check({0, m >> (1 + rng() % 63)});           // subnormals
    check({static_cast<uint16_t>(16383 - 80 + rng() % 160), m});  // the legend's magnitudes
    // Integers of 19 digits ending in 5 are ties at 18 digits.
    const uint64_t tie = (rng() % 900'000'000'000'000'000ull + 100'000'000'000'000'000ull) / 10 * 10 + 5;
    const int shift = std::countl_zero(tie);
    check({static_cast<uint16_t>(16383 + 63 - shift), tie << shift});
  }
  check({0, 0});
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
