// Signed 128-bit integers for the rasterizer's clipping of very long lines.
// Wide is the compiler's __int128 where it has one; elsewhere (32-bit
// targets, MSVC) it is Int128, two 64-bit words with the same results:
// two's complement arithmetic modulo 2^128, division truncated toward zero
// and a remainder with the sign of the dividend. Division by zero, and the
// quotient of the most negative value by -1, are not defined, as for the
// built-in type.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

namespace platform::screen {

class Int128 {
 public:
  constexpr Int128() = default;
  constexpr Int128(int64_t v) : hi_(v < 0 ? -1 : 0), lo_(static_cast<uint64_t>(v)) {}  // implicit, as from int

  static constexpr Int128 FromWords(int64_t hi, uint64_t lo) { return Words(static_cast<uint64_t>(hi), lo); }
  constexpr int64_t High() const { return hi_; }
  constexpr uint64_t Low() const { return lo_; }

  template <std::integral I>
  constexpr explicit operator I() const {  // the low bits, as a cast of __int128 gives them
    return static_cast<I>(lo_);
  }

  // Members in this order make the defaulted comparison the signed one:
  // the high word as signed, then the low word as unsigned.
  friend constexpr bool operator==(const Int128&, const Int128&) = default;
  friend constexpr std::strong_ordering operator<=>(const Int128&, const Int128&) = default;

  friend constexpr Int128 operator+(Int128 a, Int128 b) {
    const uint64_t lo = a.lo_ + b.lo_;
    return Words(Unsigned(a.hi_) + Unsigned(b.hi_) + (lo < a.lo_ ? 1u : 0u), lo);
  }
  friend constexpr Int128 operator-(Int128 a) { return Words(~Unsigned(a.hi_) + (a.lo_ == 0 ? 1u : 0u), ~a.lo_ + 1); }
  friend constexpr Int128 operator-(Int128 a, Int128 b) { return a + -b; }
  friend constexpr Int128 operator*(Int128 a, Int128 b) {
    // The low words' full product, plus the cross products that reach the
    // high word; the high words' product lies wholly beyond 2^128.
    const uint64_t a0 = a.lo_ & 0xFFFFFFFFu, a1 = a.lo_ >> 32, b0 = b.lo_ & 0xFFFFFFFFu, b1 = b.lo_ >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t hi = a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return Words(hi + Unsigned(a.hi_) * b.lo_ + a.lo_ * Unsigned(b.hi_), (middle << 32) | (p00 & 0xFFFFFFFFu));
  }
  friend constexpr Int128 operator/(Int128 a, Int128 b) {
    const Int128 q = Magnitude(a).DivideBy(Magnitude(b), nullptr);
    return (a.hi_ < 0) != (b.hi_ < 0) ? -q : q;
  }
  friend constexpr Int128 operator%(Int128 a, Int128 b) {
    Int128 r;
    Magnitude(a).DivideBy(Magnitude(b), &r);
    return a.hi_ < 0 ? -r : r;
  }

 private:
  static constexpr uint64_t Unsigned(int64_t v) { return static_cast<uint64_t>(v); }
  static constexpr Int128 Words(uint64_t hi, uint64_t lo) {
    Int128 r;
    r.hi_ = static_cast<int64_t>(hi);  // modulo 2^64 (C++20)
    r.lo_ = lo;
    return r;
  }
  static constexpr Int128 Magnitude(Int128 a) { return a.hi_ < 0 ? -a : a; }

  // Both words taken as one unsigned 128-bit number: the quotient by d,
  // one bit a step, and the remainder into *rem when asked for.
  constexpr Int128 DivideBy(Int128 d, Int128* rem) const {
    uint64_t qHi = 0, qLo = 0, rHi = 0, rLo = 0;
    const uint64_t nHi = Unsigned(hi_), dHi = Unsigned(d.hi_);
    for (int i = 127; i >= 0; --i) {
      const uint64_t bit = i >= 64 ? (nHi >> (i - 64)) & 1u : (lo_ >> i) & 1u;
      rHi = (rHi << 1) | (rLo >> 63);
      rLo = (rLo << 1) | bit;
      if (rHi > dHi || (rHi == dHi && rLo >= d.lo_)) {
        rHi = rHi - dHi - (rLo < d.lo_ ? 1u : 0u);
        rLo -= d.lo_;
        if (i >= 64) {
          qHi |= uint64_t{1} << (i - 64);
        } else {
          qLo |= uint64_t{1} << i;
        }
      }
    }
    if (rem != nullptr) *rem = Words(rHi, rLo);
    return Words(qHi, qLo);
  }

  int64_t hi_ = 0;
  uint64_t lo_ = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;
#else
using Wide = Int128;
#endif

}  // namespace platform::screen
