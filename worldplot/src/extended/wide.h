// Double-word unsigned arithmetic for the integer evaluation of the extended
// format. unsigned __int128 where the compiler has it, two 64-bit halves
// elsewhere; both give the same results.
#pragma once

#include <bit>
#include <cstdint>

namespace worldplot::wide {

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Native128;
#endif

struct U128 {
  uint64_t Hi;
  uint64_t Lo;
};

// The full 128-bit product of two 64-bit words.
inline U128 Mul64(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const Native128 p = static_cast<Native128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

// a + b + carryIn; carryOut receives the carry (0 or 1).
inline uint64_t AddCarry(uint64_t a, uint64_t b, uint64_t carryIn, uint64_t& carryOut) {
  const uint64_t s = a + b;
  const uint64_t r = s + carryIn;
  carryOut = static_cast<uint64_t>(s < a) + static_cast<uint64_t>(r < s);
  return r;
}

// a - b - borrowIn; borrowOut receives the borrow (0 or 1).
inline uint64_t SubBorrow(uint64_t a, uint64_t b, uint64_t borrowIn, uint64_t& borrowOut) {
  const uint64_t d = a - b;
  const uint64_t r = d - borrowIn;
  borrowOut = static_cast<uint64_t>(a < b) + static_cast<uint64_t>(d < borrowIn);
  return r;
}

inline U128 Add(U128 a, U128 b) {
  uint64_t c = 0;
  const uint64_t lo = AddCarry(a.Lo, b.Lo, 0, c);
  return {a.Hi + b.Hi + c, lo};
}
inline U128 Sub(U128 a, U128 b) {
  uint64_t c = 0;
  const uint64_t lo = SubBorrow(a.Lo, b.Lo, 0, c);
  return {a.Hi - b.Hi - c, lo};
}
inline bool Less(U128 a, U128 b) { return a.Hi < b.Hi || (a.Hi == b.Hi && a.Lo < b.Lo); }
inline bool IsZero(U128 a) { return (a.Hi | a.Lo) == 0; }
inline int CountLeadingZeros(U128 a) { return a.Hi != 0 ? std::countl_zero(a.Hi) : 64 + std::countl_zero(a.Lo); }
inline U128 ShiftLeft(U128 a, int n) {  // 0 <= n < 128
  if (n == 0) return a;
  if (n >= 64) return {a.Lo << (n - 64), 0};
  return {(a.Hi << n) | (a.Lo >> (64 - n)), a.Lo << n};
}
// Shift right; sticky is set when a one bit falls off. Any n >= 0.
inline U128 ShiftRightSticky(U128 a, int n, bool& sticky) {
  if (n == 0) return a;
  if (n >= 128) {
    sticky = sticky || !IsZero(a);
    return {0, 0};
  }
  if (n >= 64) {
    sticky = sticky || a.Lo != 0 || (n > 64 && (a.Hi << (128 - n)) != 0);
    return {0, a.Hi >> (n - 64)};
  }
  sticky = sticky || (a.Lo << (64 - n)) != 0;
  return {a.Hi >> n, (a.Lo >> n) | (a.Hi << (64 - n))};
}

// The quotient of (hi:lo) by d, which must be above hi; remainder in rem.
inline uint64_t Div128By64(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__SIZEOF_INT128__)
  const Native128 n = (static_cast<Native128>(hi) << 64) | lo;
  rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#else
  uint64_t q = 0;
  for (int i = 63; i >= 0; --i) {  // restoring division, one quotient bit a step
    const bool top = (hi >> 63) != 0;
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    if (top || hi >= d) {
      hi -= d;
      q |= uint64_t{1} << i;
    }
  }
  rem = hi;
  return q;
#endif
}

}  // namespace worldplot::wide
