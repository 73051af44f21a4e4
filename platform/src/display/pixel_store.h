// One pixel of a window surface: the surface's mapped colour value, as wide
// as the surface's pixels, in the machine's byte order. A 24-bit pixel is the
// low three bytes of the value, which lie at the end of the word on a
// big-endian machine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform::display {

inline void StorePixel(uint8_t* out, uint32_t value, int bytes) {  // bytes: 1 to 4
  const auto* low = reinterpret_cast<const uint8_t*>(&value);
  if constexpr (std::endian::native == std::endian::big) low += 4 - bytes;
  std::memcpy(out, low, static_cast<std::size_t>(bytes));
}

}  // namespace platform::display
