// The floating-point state a caller of the library may have set: the x87
// control word, the x87 exception flags and SSE's MXCSR, for the tests that
// check that none of it reaches the bits and that the caller has all of it
// back afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

inline uint16_t X87ControlWord() {
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void SetX87ControlWord(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

// The caller's part of the status word: the sticky exception flags (bits
// 0-5), the stack fault (6) and the error summary (7). The condition codes
// and the stack top are scratch between calls.
inline constexpr uint16_t X87FlagBits = 0x00FF;

inline uint16_t X87Flags() {
  uint16_t status = 0;
  __asm__ volatile("fnstsw %0" : "=a"(status) : : "memory");
  return static_cast<uint16_t>(status & X87FlagBits);
}

// The control word and the flags at once, through the stored environment:
// flags a word unmasks would trap at the next x87 instruction.
inline void SetX87State(uint16_t word, uint16_t flags) {
  uint32_t environment[7];
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment[0] = (environment[0] & 0xFFFF0000u) | word;
  environment[1] = (environment[1] & ~uint32_t{X87FlagBits | 0x8000}) | flags;
  __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

// A 32-bit x86 processor may have no SSE, and then no MXCSR.
inline bool HasMxcsr() {
#if defined(__x86_64__)
  return true;
#else
  __builtin_cpu_init();  // a constructor that runs before libgcc's may ask
  return __builtin_cpu_supports("sse");
#endif
}

inline uint32_t Mxcsr() {
  uint32_t mxcsr = 0x1F80;
  if (HasMxcsr()) __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  return mxcsr;
}

inline void SetMxcsr(uint32_t mxcsr) {
  if (HasMxcsr()) __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// Every precision (24, 53 and 64 significand bits, precision control 0, 2
// and 3) with every rounding (to nearest, down, up, toward zero), all
// exceptions masked; 0x037F, the default, among them.
inline constexpr uint16_t CallerControlWords[] = {
    0x007F, 0x047F, 0x087F, 0x0C7F, 0x027F, 0x067F, 0x0A7F, 0x0E7F, 0x037F, 0x077F, 0x0B7F, 0x0F7F,
};

// Words that unmask exceptions: every one (0x0340), the inexact result alone
// (0x035F, every operation of the library raises it), and every one with 24
// bits and rounding toward zero (0x0C40).
inline constexpr uint16_t UnmaskingControlWords[] = {0x0340, 0x035F, 0x0C40};

// MXCSR as a caller may have set it: the default (0x1F80), flush-to-zero and
// denormals-are-zero (0x9FC0), those with rounding toward zero (0xFFC0),
// every exception unmasked (0x0000), rounding up with every flag raised
// (0x5FBF).
inline constexpr uint32_t CallerMxcsrs[] = {0x1F80, 0x9FC0, 0xFFC0, 0x0000, 0x5FBF};

inline constexpr uint16_t DefaultControlWord = 0x037F;
inline constexpr uint32_t DefaultMxcsr = 0x1F80;

// The whole state a test sets and compares.
struct FpState {
  uint16_t word;
  uint16_t flags;
  uint32_t mxcsr;
  bool operator==(const FpState&) const = default;
};

inline std::string Describe(const FpState& s) {
  char text[64];
  std::snprintf(text, sizeof text, "control word %04X, flags %02X, MXCSR %04X", s.word, s.flags,
                static_cast<unsigned>(s.mxcsr));
  return text;
}

inline FpState ReadFpState() { return {X87ControlWord(), X87Flags(), Mxcsr()}; }

inline void SetFpState(const FpState& state) {
  SetMxcsr(state.mxcsr);
  SetX87State(state.word, state.flags);
}

// The state of a process that has set nothing.
inline void SetDefaultFpState() { SetFpState({DefaultControlWord, 0, DefaultMxcsr}); }

// The states a caller may leave: every precision and rounding and the words
// that unmask exceptions, each with every MXCSR of the table; and the masked
// words with flags of the caller's own standing, the inexact result (which
// every operation raises too) and the division by zero (which few do).
inline std::vector<FpState> CallerFpStates() {
  std::vector<FpState> states;
  for (const uint16_t word : CallerControlWords) {
    for (const uint32_t mxcsr : CallerMxcsrs) states.push_back({word, 0, mxcsr});
    states.push_back({word, 0x20, DefaultMxcsr});
    states.push_back({word, 0x04, 0x9FC0});
  }
  for (const uint16_t word : UnmaskingControlWords) {
    for (const uint32_t mxcsr : CallerMxcsrs) states.push_back({word, 0, mxcsr});
  }
  states.push_back({0x035F, 0x04, DefaultMxcsr});  // a masked flag under an unmasked inexact result
  return states;
}

}  // namespace testsupport
