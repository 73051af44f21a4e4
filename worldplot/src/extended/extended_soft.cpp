// The extended format in integer arithmetic. Every operation forms its exact
// result (or enough of it, with a sticky bit for what lies beyond) and rounds
// once, to nearest with ties to even on 64 bits, on the x87 exponent range:
// results below the normal range are rounded on the subnormal grid, results
// above it become infinity. NaN results follow the x87 rules: a signaling NaN
// comes back quiet; of two NaN operands the quiet one wins over a signaling
// one, otherwise the one with the larger significand; an invalid operation on
// numbers gives the default NaN.
//
// Encodings the x87 refuses as operands (a nonzero exponent with the explicit
// bit clear: unnormals, pseudo-infinities, pseudo-NaN) are invalid operands
// and give the default NaN; a pseudo-denormal (exponent 0, explicit bit set)
// counts, as on the x87, as the normal number with exponent 1.
#include <limits>
#include <utility>

#include "extended/wide.h"
#include "worldplot/extended.h"

namespace worldplot {

namespace {

constexpr uint16_t SignMask = 0x8000;
constexpr uint16_t ExponentMask = 0x7FFF;
constexpr int Bias = 16383;
constexpr uint64_t TopBit = uint64_t{1} << 63;
constexpr uint64_t QuietBit = uint64_t{1} << 62;
constexpr ExtendedBits DefaultNaN{0xFFFF, 0xC000000000000000};

enum class Kind { Zero, Finite, Infinity, QuietNaN, SignalingNaN, Invalid };

// One operand taken apart: value = Significand * 2^(Exponent - Bias - 63),
// with Exponent 1 for subnormals (the significand is then below 2^63).
struct Unpacked {
  Kind K;
  bool Negative;
  int Exponent;
  uint64_t Significand;
};

Unpacked Unpack(ExtendedBits b) {
  const bool negative = (b.SignExponent & SignMask) != 0;
  const int biased = b.SignExponent & ExponentMask;
  const uint64_t s = b.Significand;
  if (biased == 0) return {s == 0 ? Kind::Zero : Kind::Finite, negative, 1, s};
  if ((s & TopBit) == 0) return {Kind::Invalid, negative, biased, s};
  if (biased == ExponentMask) {
    if (s == TopBit) return {Kind::Infinity, negative, biased, s};
    return {(s & QuietBit) != 0 ? Kind::QuietNaN : Kind::SignalingNaN, negative, biased, s};
  }
  return {Kind::Finite, negative, biased, s};
}

bool IsNaNKind(Kind k) { return k == Kind::QuietNaN || k == Kind::SignalingNaN; }

ExtendedBits Quiet(ExtendedBits b) { return {b.SignExponent, b.Significand | QuietBit}; }

// The NaN an operation on a and b gives, where at least one of them is a NaN
// or an invalid encoding.
ExtendedBits PropagateNaN(ExtendedBits a, const Unpacked& ua, ExtendedBits b, const Unpacked& ub) {
  if (ua.K == Kind::Invalid || ub.K == Kind::Invalid) return DefaultNaN;
  if (!IsNaNKind(ub.K)) return Quiet(a);
  if (!IsNaNKind(ua.K)) return Quiet(b);
  if (ua.K != ub.K) return ua.K == Kind::QuietNaN ? a : b;
  if (a.Significand != b.Significand) return Quiet(a.Significand > b.Significand ? a : b);
  return Quiet((a.SignExponent & SignMask) == 0 ? a : b);  // same payload: the positive one
}

ExtendedBits Signed(bool negative, uint16_t biased, uint64_t significand) {
  return {static_cast<uint16_t>((negative ? SignMask : 0) | biased), significand};
}

// Rounds (m + a bit of sticky weight below it) * 2^scale to the format.
ExtendedBits RoundPack(bool negative, int scale, wide::U128 m, bool sticky) {
  if (wide::IsZero(m)) return Signed(negative, 0, 0);  // callers never pass a sticky-only value
  const int lz = wide::CountLeadingZeros(m);
  m = wide::ShiftLeft(m, lz);
  // Biased exponent of the leading bit, now at bit 127.
  int biased = scale + 127 - lz + Bias;
  if (biased < 1) {
    m = wide::ShiftRightSticky(m, 1 - biased, sticky);
    biased = 0;
  }
  uint64_t kept = m.Hi;
  const uint64_t rest = m.Lo;
  if (rest > TopBit || (rest == TopBit && (sticky || (kept & 1) != 0))) {
    ++kept;
    if (kept == 0) {  // carried out of the top bit
      kept = TopBit;
      ++biased;
    } else if (biased == 0 && (kept & TopBit) != 0) {
      biased = 1;  // a subnormal rounded up to the smallest normal
    }
  }
  if (biased >= ExponentMask) return Signed(negative, ExponentMask, TopBit);
  return Signed(negative, static_cast<uint16_t>(biased), kept);
}

// Moves the leading one of a finite nonzero significand to bit 63.
void Normalize(Unpacked& u) {
  const int lz = std::countl_zero(u.Significand);
  u.Significand <<= lz;
  u.Exponent -= lz;
}

ExtendedBits Add(ExtendedBits a, ExtendedBits b, bool subtract) {
  Unpacked ua = Unpack(a), ub = Unpack(b);
  if (subtract) ub.Negative = !ub.Negative;
  if (ua.K == Kind::Invalid || ub.K == Kind::Invalid || IsNaNKind(ua.K) || IsNaNKind(ub.K))
    return PropagateNaN(a, ua, b, ub);
  if (ua.K == Kind::Infinity || ub.K == Kind::Infinity) {
    if (ua.K == Kind::Infinity && ub.K == Kind::Infinity && ua.Negative != ub.Negative) return DefaultNaN;
    const bool negative = ua.K == Kind::Infinity ? ua.Negative : ub.Negative;
    return Signed(negative, ExponentMask, TopBit);
  }
  if (ua.K == Kind::Zero && ub.K == Kind::Zero) return Signed(ua.Negative && ub.Negative, 0, 0);
  // The larger exponent first; the other operand is shifted right below it.
  if (ub.Exponent > ua.Exponent) std::swap(ua, ub);
  // One bit of headroom for the carry of a sum.
  wide::U128 ma{ua.Significand >> 1, ua.Significand << 63};
  wide::U128 mb{ub.Significand >> 1, ub.Significand << 63};
  bool sticky = false;
  mb = wide::ShiftRightSticky(mb, ua.Exponent - ub.Exponent, sticky);
  const int scale = ua.Exponent - Bias - 63 - 63;
  if (ua.Negative == ub.Negative) return RoundPack(ua.Negative, scale, wide::Add(ma, mb), sticky);
  // A difference: the bits shifted out (sticky) are taken away too, so the
  // truncated difference is one unit less with the sticky weight left over.
  bool negative = ua.Negative;
  if (wide::Less(ma, mb)) {
    std::swap(ma, mb);
    negative = !negative;
  }
  wide::U128 d = wide::Sub(ma, mb);
  if (sticky) d = wide::Sub(d, {0, 1});
  if (wide::IsZero(d) && !sticky) return Signed(false, 0, 0);  // an exact zero difference is +0
  return RoundPack(negative, scale, d, sticky);
}

ExtendedBits Multiply(ExtendedBits a, ExtendedBits b) {
  const Unpacked ua = Unpack(a), ub = Unpack(b);
  if (ua.K == Kind::Invalid || ub.K == Kind::Invalid || IsNaNKind(ua.K) || IsNaNKind(ub.K))
    return PropagateNaN(a, ua, b, ub);
  const bool negative = ua.Negative != ub.Negative;
  if (ua.K == Kind::Infinity || ub.K == Kind::Infinity) {
    if (ua.K == Kind::Zero || ub.K == Kind::Zero) return DefaultNaN;
    return Signed(negative, ExponentMask, TopBit);
  }
  if (ua.K == Kind::Zero || ub.K == Kind::Zero) return Signed(negative, 0, 0);
  const wide::U128 p = wide::Mul64(ua.Significand, ub.Significand);
  return RoundPack(negative, ua.Exponent + ub.Exponent - 2 * (Bias + 63), p, false);
}

ExtendedBits Divide(ExtendedBits a, ExtendedBits b) {
  Unpacked ua = Unpack(a), ub = Unpack(b);
  if (ua.K == Kind::Invalid || ub.K == Kind::Invalid || IsNaNKind(ua.K) || IsNaNKind(ub.K))
    return PropagateNaN(a, ua, b, ub);
  const bool negative = ua.Negative != ub.Negative;
  if (ua.K == Kind::Infinity) {
    if (ub.K == Kind::Infinity) return DefaultNaN;
    return Signed(negative, ExponentMask, TopBit);
  }
  if (ub.K == Kind::Infinity) return Signed(negative, 0, 0);
  if (ub.K == Kind::Zero) {
    if (ua.K == Kind::Zero) return DefaultNaN;
    return Signed(negative, ExponentMask, TopBit);  // division by zero
  }
  if (ua.K == Kind::Zero) return Signed(negative, 0, 0);
  Normalize(ua);
  Normalize(ub);
  // floor(sa * 2^127 / sb) in two words; sa * 2^63 / sb is below 2^64 since
  // both significands have their top bit set.
  uint64_t r1 = 0, r2 = 0;
  const uint64_t q1 = wide::Div128By64(ua.Significand >> 1, ua.Significand << 63, ub.Significand, r1);
  const uint64_t q2 = wide::Div128By64(r1, 0, ub.Significand, r2);
  return RoundPack(negative, ua.Exponent - ub.Exponent - 127, {q1, q2}, r2 != 0);
}

}  // namespace

Soft80 operator+(Soft80 a, Soft80 b) { return Soft80(Add(a.Bits(), b.Bits(), false)); }
Soft80 operator-(Soft80 a, Soft80 b) { return Soft80(Add(a.Bits(), b.Bits(), true)); }
Soft80 operator*(Soft80 a, Soft80 b) { return Soft80(Multiply(a.Bits(), b.Bits())); }
Soft80 operator/(Soft80 a, Soft80 b) { return Soft80(Divide(a.Bits(), b.Bits())); }

std::partial_ordering operator<=>(Soft80 a, Soft80 b) {
  Unpacked ua = Unpack(a.Bits()), ub = Unpack(b.Bits());
  if (ua.K == Kind::Invalid || ub.K == Kind::Invalid || IsNaNKind(ua.K) || IsNaNKind(ub.K))
    return std::partial_ordering::unordered;
  if (ua.K == Kind::Zero && ub.K == Kind::Zero) return std::partial_ordering::equivalent;
  if (ua.K == Kind::Zero) ua.Negative = !ub.Negative;  // zero sits between the signs
  if (ub.K == Kind::Zero) ub.Negative = !ua.Negative;
  if (ua.Negative != ub.Negative) return ua.Negative ? std::partial_ordering::less : std::partial_ordering::greater;
  // Same sign, both nonzero: order the magnitudes by exponent, then significand.
  const auto magnitude = [](const Unpacked& u) {
    return u.K == Kind::Infinity ? wide::U128{~uint64_t{0}, ~uint64_t{0}}
                                 : wide::U128{static_cast<uint64_t>(u.Exponent), u.Significand};
  };
  const wide::U128 ma = magnitude(ua), mb = magnitude(ub);
  std::partial_ordering order = std::partial_ordering::equivalent;
  if (wide::Less(ma, mb)) order = std::partial_ordering::less;
  if (wide::Less(mb, ma)) order = std::partial_ordering::greater;
  if (ua.Negative) {
    if (order == std::partial_ordering::less) return std::partial_ordering::greater;
    if (order == std::partial_ordering::greater) return std::partial_ordering::less;
  }
  return order;
}

namespace soft80 {

Soft80 Sqrt(Soft80 x) {
  const ExtendedBits b = x.Bits();
  Unpacked u = Unpack(b);
  if (u.K == Kind::Invalid) return Soft80(DefaultNaN);
  if (IsNaNKind(u.K)) return Soft80(Quiet(b));
  if (u.K == Kind::Zero) return x;  // the square root of -0 is -0
  if (u.Negative) return Soft80(DefaultNaN);
  if (u.K == Kind::Infinity) return x;
  Normalize(u);
  // value = 1.f * 2^e; the root of M * 2^(e - 127) or M * 2^(e - 126), with
  // the exponent made even and M's top bit at 127 or 126.
  const int e = u.Exponent - Bias;
  const bool odd = (e & 1) != 0;
  const wide::U128 m = odd ? wide::U128{u.Significand, 0} : wide::U128{u.Significand >> 1, u.Significand << 63};
  const int half = (e - (odd ? 127 : 126)) / 2;
  // Integer square root, one bit of the root a step: root = floor(sqrt(M)),
  // rest = M - root^2.
  wide::U128 rest = m, root{0, 0}, bit{uint64_t{1} << 62, 0};
  while (!wide::IsZero(bit)) {
    const wide::U128 trial = wide::Add(root, bit);
    bool unused = false;
    root = wide::ShiftRightSticky(root, 1, unused);
    if (!wide::Less(rest, trial)) {
      rest = wide::Sub(rest, trial);
      root = wide::Add(root, bit);
    }
    bit = wide::ShiftRightSticky(bit, 2, unused);
  }
  // The root lies above root + 1/2 exactly when M > root^2 + root; it never
  // lies on the half.
  uint64_t kept = root.Lo;
  int biased = half + 63 + Bias;
  if (wide::Less(root, rest)) {
    ++kept;
    if (kept == 0) {
      kept = TopBit;
      ++biased;
    }
  }
  return Soft80(Signed(false, static_cast<uint16_t>(biased), kept));
}

int32_t TruncateInRange(Soft80 x) {
  const ExtendedBits b = x.Bits();
  if (Unpack(b).K == Kind::Invalid) return std::numeric_limits<int32_t>::min();
  const int e = (b.SignExponent & ExponentMask) - Bias;
  if (e < 0) return 0;
  const int64_t magnitude = static_cast<int64_t>(b.Significand >> (63 - e));
  return static_cast<int32_t>((b.SignExponent & SignMask) != 0 ? -magnitude : magnitude);
}

}  // namespace soft80

}  // namespace worldplot
