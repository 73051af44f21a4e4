// Extended: the 80-bit extended format (sign, 15-bit exponent, explicit
// 64-bit significand) and the operations the library and its clients use on
// it. Every operation is done one at a time and rounds to nearest, ties to
// even, on 64 significand bits; its result is the bit pattern the x87 unit
// gives, subnormals, infinities and NaN included (NaN payloads aside).
//
// Two types serve as Extended, chosen when the library is configured:
//   - long double, where the compiler's long double is this very format
//     (WORLDPLOT_EXTENDED=NATIVE; WORLDPLOT_SOFT_EXTENDED is 0);
//   - Soft80, the same format computed with integer arithmetic, anywhere
//     (WORLDPLOT_EXTENDED=SOFT; WORLDPLOT_SOFT_EXTENDED is 1).
// AUTO, the default, takes long double where it is the x87 format. The choice
// is fixed in the generated header worldplot/extended_config.h.
// Code written against the surface below (construction from integers and bit
// patterns, + - * /, negation, comparisons, Sqrt, Cos, Sin, the queries and
// the conversions) gives the same bits with either type. Constants come from
// bit patterns: a long double literal is rounded to whatever long double is
// on the compiler at hand.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>

#include "worldplot/extended_config.h"

namespace worldplot {

// The fields of one value: sign and biased exponent in SignExponent (sign in
// bit 15), the significand with its explicit leading bit in Significand.
struct ExtendedBits {
  uint16_t SignExponent;
  uint64_t Significand;
  constexpr bool operator==(const ExtendedBits&) const = default;
};

// The extended format computed in software.
class Soft80 {
 public:
  constexpr Soft80() = default;
  constexpr explicit Soft80(ExtendedBits bits) : significand_(bits.Significand), signExponent_(bits.SignExponent) {}
  // Exact: every 64-bit integer is a value of the format. Implicit, as the
  // conversion of an integer to long double is, so that integer operands mix
  // with extended ones the same way for both types.
  constexpr Soft80(int64_t value) {  // NOLINT(google-explicit-constructor)
    if (value == 0) return;
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    significand_ = magnitude << shift;
    signExponent_ = static_cast<uint16_t>((negative ? 0x8000 : 0) | (16383 + 63 - shift));
  }
  constexpr Soft80(int value) : Soft80(static_cast<int64_t>(value)) {}  // NOLINT(google-explicit-constructor)
  Soft80(float) = delete;                                               // no rounding from a host format
  Soft80(double) = delete;
  Soft80(long double) = delete;

  constexpr ExtendedBits Bits() const { return {signExponent_, significand_}; }

  friend Soft80 operator+(Soft80 a, Soft80 b);
  friend Soft80 operator-(Soft80 a, Soft80 b);
  friend Soft80 operator*(Soft80 a, Soft80 b);
  friend Soft80 operator/(Soft80 a, Soft80 b);
  friend constexpr Soft80 operator-(Soft80 a) {
    a.signExponent_ ^= 0x8000u;
    return a;
  }
  Soft80& operator+=(Soft80 b) { return *this = *this + b; }
  Soft80& operator-=(Soft80 b) { return *this = *this - b; }
  Soft80& operator*=(Soft80 b) { return *this = *this * b; }
  Soft80& operator/=(Soft80 b) { return *this = *this / b; }
  // NaN is unordered with everything; -0 equals +0.
  friend std::partial_ordering operator<=>(Soft80 a, Soft80 b);
  friend bool operator==(Soft80 a, Soft80 b) { return (a <=> b) == 0; }

 private:
  uint64_t significand_ = 0;
  uint16_t signExponent_ = 0;
};

namespace soft80 {
Soft80 Sqrt(Soft80 x);
// Toward zero, for |x| < 2^31 + 1; an encoding the x87 refuses gives INT32_MIN,
// the integer indefinite its store gives.
int32_t TruncateInRange(Soft80 x);
}  // namespace soft80

// Correctly rounded cosine and sine of any finite argument (the reduction by
// pi/2 is exact enough for the largest ones). Infinities and the encodings the
// x87 refuses give the default NaN (sign set, significand 0xC000000000000000);
// a NaN comes back quiet.
ExtendedBits CosBits(ExtendedBits x);
ExtendedBits SinBits(ExtendedBits x);

// Decimal form of |x| (a number: no NaN, infinity or encoding the x87 refuses;
// a pseudo-denormal is the number it stands for) rounded to 18 significant
// digits, ties to even: digits[0].digits[1..17] * 10^exponent, as printf's
// "%.17Le" gives it. Zero gives eighteen '0' and exponent 0.
void ScientificDigits(ExtendedBits x, char (&digits)[18], int& exponent);

#if WORLDPLOT_SOFT_EXTENDED

using Extended = Soft80;

constexpr Extended FromBits(uint16_t signExponent, uint64_t significand) {
  return Soft80(ExtendedBits{signExponent, significand});
}
constexpr ExtendedBits ToBits(Extended x) { return x.Bits(); }
inline Extended Sqrt(Extended x) { return soft80::Sqrt(x); }
inline int32_t TruncateInRange(Extended x) { return soft80::TruncateInRange(x); }

#else

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384,
              "the native Extended needs long double in the x87 extended format; configure with "
              "WORLDPLOT_EXTENDED=SOFT");

namespace detail {
// long double's bytes as 16-bit words, low first: the significand in four,
// then the sign and exponent, then the padding (none, one or three words).
// Words keep the image as long as long double whatever alignment the ABI
// gives a uint64_t in a struct (8 on 32-bit Windows, where long double is 12
// bytes).
struct LongDoubleImage {
  uint16_t Words[sizeof(long double) / 2];
};
static_assert(sizeof(LongDoubleImage) == sizeof(long double));
}  // namespace detail

constexpr Extended FromBits(uint16_t signExponent, uint64_t significand) {
  detail::LongDoubleImage image{};
  for (int i = 0; i < 4; ++i) image.Words[i] = static_cast<uint16_t>(significand >> (16 * i));
  image.Words[4] = signExponent;
  return std::bit_cast<long double>(image);
}
inline ExtendedBits ToBits(Extended x) {
  ExtendedBits bits{};
  std::memcpy(&bits.Significand, &x, 8);
  std::memcpy(&bits.SignExponent, reinterpret_cast<const char*>(&x) + 8, 2);
  return bits;
}
// The x87 square root itself, correctly rounded: a negative operand gives the
// default NaN (sign set, significand 0xC000000000000000), as Soft80's does,
// and no library call is made, so errno stays as it was and nothing of SSE is
// touched.
#if defined(__x86_64__) || defined(__i386__)
inline Extended Sqrt(Extended x) {
  __asm__("fsqrt" : "+t"(x));
  return x;
}
#else
inline Extended Sqrt(Extended x) { return __builtin_sqrtl(x); }
#endif

#endif

// The queries, written on the bit pattern so they mean the same for both types.
// IsNaN holds for the NaNs and for the encodings the x87 refuses as operands
// (a nonzero exponent with the explicit bit clear: unnormals, pseudo-NaN,
// pseudo-infinities), which compare unordered and which every operation turns
// into the default NaN. A pseudo-denormal (exponent 0, explicit bit set) is the
// number it stands for.
inline bool IsNaN(Extended x) {
  const ExtendedBits b = ToBits(x);
  const int biased = b.SignExponent & 0x7FFF;
  const bool explicitBit = (b.Significand >> 63) != 0;
  return biased != 0 && (!explicitBit || (biased == 0x7FFF && (b.Significand << 1) != 0));
}
#if !WORLDPLOT_SOFT_EXTENDED
// Toward zero; a NaN or an encoding the x87 refuses gives INT32_MIN, the
// integer indefinite its store gives, where converting it would be undefined.
inline int32_t TruncateInRange(Extended x) {
  return IsNaN(x) ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(x);
}
#endif
inline bool IsInf(Extended x) {
  const ExtendedBits b = ToBits(x);
  return (b.SignExponent & 0x7FFF) == 0x7FFF && b.Significand == uint64_t{1} << 63;
}
inline bool SignBit(Extended x) { return (ToBits(x).SignExponent & 0x8000) != 0; }
inline Extended Abs(Extended x) {
  const ExtendedBits b = ToBits(x);
  return FromBits(static_cast<uint16_t>(b.SignExponent & 0x7FFF), b.Significand);
}
inline Extended Cos(Extended x) {
  const ExtendedBits r = CosBits(ToBits(x));
  return FromBits(r.SignExponent, r.Significand);
}
inline Extended Sin(Extended x) {
  const ExtendedBits r = SinBits(ToBits(x));
  return FromBits(r.SignExponent, r.Significand);
}

// The x87 unit's control word chooses the precision (24, 53 or 64
// significand bits) and the rounding of every operation of the native type,
// and which exceptions trap; a caller may have set any of them (some runtimes
// and libraries do). While an ExtendedScope lives, the unit computes with 64
// bits, rounds to nearest and masks every exception, so that an inexact
// result, a NaN operand or a division by zero gives the format's answer and
// traps nowhere. At its end the caller has its whole x87 state back: its
// control word, and its exception flags exactly as it left them, none of the
// scope's own among them; nothing is raised on the way out. Every operation
// of the library that computes holds one, and so must a client's code that
// computes with Extended itself (+ - * /, the ordered comparisons, which flag
// a NaN, and Sqrt; the queries, the bit conversions, Cos and Sin do not touch
// the unit).
// SSE's MXCSR is neither read nor set: the library computes nothing in float
// or double, so its flush-to-zero, rounding and masks reach no result.
// Where the control word is already right and the scope raises no flag the
// caller's flags lack, it costs one read of the control word, two of the
// status word and their comparisons; where the word differs, two loads of it
// besides. Where the scope raises a flag the caller's lack (nearly every
// result is inexact, so a caller whose flags are all clear), it clears them
// (fnclex) as well, which on some processors costs more than mapping a point;
// a caller whose own inexact flag stands (raised by any inexact x87 result of
// its own) does not pay it. Where Extended is Soft80, or the unit is not an
// x87, it does nothing.
class ExtendedScope {
 public:
#if !WORLDPLOT_SOFT_EXTENDED && (defined(__x86_64__) || defined(__i386__))
  ExtendedScope() noexcept {
    __asm__ volatile("fnstcw %0" : "=m"(callerWord_));
    __asm__ volatile("fnstsw %0" : "=a"(callerStatus_));
    if (Switched()) {
      const uint16_t wanted = static_cast<uint16_t>((callerWord_ & ~Chosen) | Wanted);
      // The clobber keeps the computations that follow behind the switch.
      __asm__ volatile("fldcw %0" : : "m"(wanted) : "memory");
    }
  }
  ~ExtendedScope() {
    uint16_t status = 0;
    __asm__ volatile("fnstsw %0" : "=a"(status) : : "memory");
    if (((status ^ callerStatus_) & Flags) != 0) {
      // The scope's computations have raised flags of their own. They go
      // before the caller's word comes back: a flag left standing under an
      // exception the caller unmasks would trap at its next x87 instruction.
      if ((callerStatus_ & Flags) != 0) {
        GiveBackFlagsAndWord(callerWord_, callerStatus_);
        return;
      }
      __asm__ volatile("fnclex" : : : "memory");
    }
    if (Switched()) __asm__ volatile("fldcw %0" : : "m"(callerWord_) : "memory");
  }
#else
  ExtendedScope() noexcept {}
#endif
  ExtendedScope(const ExtendedScope&) = delete;
  ExtendedScope& operator=(const ExtendedScope&) = delete;

#if !WORLDPLOT_SOFT_EXTENDED && (defined(__x86_64__) || defined(__i386__))
 private:
  static constexpr uint16_t Chosen = 0x0F3F;   // exception masks (bits 0-5), precision (8-9), rounding (10-11)
  static constexpr uint16_t Wanted = 0x033F;   // every exception masked, 64 significand bits, to nearest
  static constexpr uint16_t Flags = 0x007F;    // the sticky exception flags (bits 0-5) and the stack fault (6)
  static constexpr uint16_t Summary = 0x8080;  // busy (15) and error summary (7), which follow the flags

  bool Switched() const { return (callerWord_ & Chosen) != Wanted; }

  // The caller had flags of its own and the scope has added others: only a
  // whole environment loaded sets flags, so the present one is stored, given
  // the caller's flags and control word, and loaded back. The rest of it (the
  // condition codes, the stack top and tags, the last instruction's
  // addresses) is as it stands.
  [[gnu::cold, gnu::noinline]] static void GiveBackFlagsAndWord(uint16_t word, uint16_t status) noexcept {
    uint32_t environment[7];  // the 28-byte image: control, status, tag, then the last instruction and operand
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment[0] = (environment[0] & 0xFFFF0000u) | word;
    environment[1] = (environment[1] & ~uint32_t{Flags | Summary}) | (status & uint32_t{Flags | Summary});
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
  }

  uint16_t callerWord_ = 0;
  uint16_t callerStatus_ = 0;
#endif
};

// Constants the library and the programs share.
inline constexpr Extended ExtendedZero = FromBits(0x0000, 0);
inline constexpr Extended ExtendedHalf = FromBits(0x3FFE, 0x8000000000000000);
inline constexpr Extended ExtendedPi = FromBits(0x4000, 0xC90FDAA22168C235);  // the extended value nearest to pi
inline constexpr Extended ExtendedInfinity = FromBits(0x7FFF, 0x8000000000000000);

}  // namespace worldplot

#if WORLDPLOT_SOFT_EXTENDED
// The limits of the format, so that generic code can ask for them.
template <>
class std::numeric_limits<worldplot::Soft80> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr bool is_iec559 = true;
  static constexpr int digits = 64;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static constexpr worldplot::Soft80 min() { return worldplot::Soft80({0x0001, 0x8000000000000000}); }
  static constexpr worldplot::Soft80 max() { return worldplot::Soft80({0x7FFE, ~uint64_t{0}}); }
  static constexpr worldplot::Soft80 lowest() { return worldplot::Soft80({0xFFFE, ~uint64_t{0}}); }
  static constexpr worldplot::Soft80 epsilon() { return worldplot::Soft80({0x3FC0, 0x8000000000000000}); }
  static constexpr worldplot::Soft80 denorm_min() { return worldplot::Soft80({0x0000, 1}); }
  static constexpr worldplot::Soft80 infinity() { return worldplot::Soft80({0x7FFF, 0x8000000000000000}); }
  static constexpr worldplot::Soft80 quiet_NaN() { return worldplot::Soft80({0x7FFF, 0xC000000000000000}); }
};
#endif
