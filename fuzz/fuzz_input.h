// Reads typed values out of a fuzzer's input bytes. When the bytes run out
// every value reads as zero, so any input, the empty one included, is a
// complete case.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "worldplot/worldplot.h"

namespace fuzzinput {

using worldplot::Extended;

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }

  int16_t Int16() {
    const auto lo = static_cast<uint16_t>(Byte());
    const auto hi = static_cast<uint16_t>(Byte());
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }

  // An extended value. The first byte picks how it is made, so that the
  // values worth trying (special values, whole numbers, the neighbours of
  // ordinary values) are a byte away and any bit pattern of the 80-bit
  // format, unnormals and pseudo-NaNs included, is reachable too.
  Extended Value() {
    const uint8_t how = Byte();
    switch (how % 4) {
      case 0: {  // the ten bytes of the 80-bit format as they are
        uint8_t bits[16]{};
        for (int i = 0; i < 10; ++i) bits[i] = Byte();
        Extended v;
        std::memcpy(&v, bits, sizeof v);
        return v;
      }
      case 1:
        return Special(Byte());
      case 2:  // a whole number or a simple fraction
        return static_cast<Extended>(Int16()) / static_cast<Extended>(1 + Byte() % 16);
      default: {  // a double, widened
        uint8_t bits[8];
        for (auto& b : bits) b = Byte();
        double d;
        std::memcpy(&d, bits, sizeof d);
        return static_cast<Extended>(d);
      }
    }
  }

  // Bytes of a text of at most `max` characters.
  std::string_view Text(std::size_t max) {
    std::size_t n = Byte();
    if (n > max) n = max;
    if (n > size_ - pos_) n = size_ - pos_;
    std::string_view text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return text;
  }

 private:
  static Extended Special(uint8_t k) {
    using L = std::numeric_limits<Extended>;
    // clang-format off
    static const Extended table[] = {
        0.0L,         -0.0L,        1.0L,          -1.0L,         L::infinity(), -L::infinity(),
        L::quiet_NaN(), -L::quiet_NaN(), L::max(),  -L::max(),     L::min(),      -L::min(),
        L::denorm_min(), -L::denorm_min(), L::epsilon(), 0.5L,      2.0L,          3.0L,
        6.5L,         7.0L,         -19.0L,        -9.0L,         -0.57L,        -0.9L,
        0xC.90FDAA22168C235p-1L,    1e9L,          -1e9L,         2147483648.0L, -2147483649.0L,
        32767.5L,     -32768.5L,    1e-9L,         10.0L,
    };
    // clang-format on
    return table[k % (sizeof table / sizeof table[0])];
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzzinput
