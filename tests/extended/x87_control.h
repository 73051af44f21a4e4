// The x87 control word as a caller of the library may set it, for the tests
// that check that no precision or rounding of the caller's reaches the bits.
#pragma once

#include <cstdint>

namespace testsupport {

inline uint16_t X87ControlWord() {
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void SetX87ControlWord(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

// Every precision (24, 53 and 64 significand bits, precision control 0, 2
// and 3) with every rounding (to nearest, down, up, toward zero), all
// exceptions masked; 0x037F, the default, among them.
inline constexpr uint16_t CallerControlWords[] = {
    0x007F, 0x047F, 0x087F, 0x0C7F, 0x027F, 0x067F, 0x0A7F, 0x0E7F, 0x037F, 0x077F, 0x0B7F, 0x0F7F,
};

}  // namespace testsupport
