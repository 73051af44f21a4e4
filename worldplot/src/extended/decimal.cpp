// Exact decimal digits of an extended value. The value m * 2^e is written out
// in full as a decimal integer (m * 2^e, or m * 5^-e with the decimal point
// moved by -e places), so the rounding to 18 digits sees every digit.
#include <array>
#include <cstddef>

#include "worldplot/extended.h"

namespace worldplot {

namespace {

// A decimal integer in base 10^9, least significant limb first, big enough
// for m * 5^16445 (11 515 digits) and m * 2^16320 (4 933 digits).
class BigDecimal {
 public:
  explicit BigDecimal(uint64_t m) {
    while (m != 0) {
      limbs_[size_++] = static_cast<uint32_t>(m % Base);
      m /= Base;
    }
  }
  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const uint64_t t = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(t % Base);
      carry = t / Base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<uint32_t>(carry % Base);
      carry /= Base;
    }
  }
  // The digits, most significant first; returns how many.
  int Digits(char* out) const {
    int n = 0;
    char top[10];
    int t = 0;
    for (uint32_t v = limbs_[size_ - 1]; v != 0; v /= 10) top[t++] = static_cast<char>('0' + v % 10);
    while (t > 0) out[n++] = top[--t];
    for (std::size_t i = size_ - 1; i-- > 0;) {
      uint32_t v = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        out[n + k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      n += 9;
    }
    return n;
  }

 private:
  static constexpr uint64_t Base = 1'000'000'000;
  std::array<uint32_t, 1300> limbs_{};
  std::size_t size_ = 0;
};

}  // namespace

void ScientificDigits(ExtendedBits x, char (&digits)[18], int& exponent) {
  uint64_t m = x.Significand;
  const int biased = x.SignExponent & 0x7FFF;
  int e = (biased == 0 ? 1 : biased) - 16383 - 63;
  for (char& d : digits) d = '0';
  exponent = 0;
  if (m == 0) return;
  while ((m & 1) == 0 && e < 0) {
    m >>= 1;
    ++e;
  }
  BigDecimal n(m);
  int pointShift = 0;  // the value is n * 10^-pointShift
  if (e >= 0) {
    for (; e >= 29; e -= 29) n.Multiply(uint32_t{1} << 29);
    if (e > 0) n.Multiply(uint32_t{1} << e);
  } else {
    pointShift = -e;
    int k = -e;
    for (; k >= 13; k -= 13) n.Multiply(1'220'703'125u);  // 5^13
    uint32_t rest = 1;
    for (; k > 0; --k) rest *= 5;
    n.Multiply(rest);
  }
  static thread_local char all[11700];
  const int count = n.Digits(all);
  exponent = count - 1 - pointShift;
  for (int i = 0; i < 18 && i < count; ++i) digits[i] = all[i];
  if (count <= 18) return;
  // Round to nearest, ties to even, on everything past the 18th digit.
  const char next = all[18];
  bool sticky = false;
  for (int i = 19; i < count && !sticky; ++i) sticky = all[i] != '0';
  const bool up = next > '5' || (next == '5' && (sticky || ((digits[17] - '0') & 1) != 0));
  if (!up) return;
  int i = 17;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
  } else {
    digits[0] = '1';  // 9.99...9 became 10.00...0
    ++exponent;
  }
}

}  // namespace worldplot
