// The floating-point state the preview computes its doubles in, whatever its
// caller has set.
#pragma once

#include <cstdint>

namespace preview {

// While a DefaultFpState lives, SSE's MXCSR is at its default, 0x1F80 (every
// exception masked, rounding to nearest, subnormals neither flushed nor read
// as zero), and the x87 unit at the word a process starts with, 0x037F (every
// exception masked, to nearest, 64 bits): it computes the doubles on 32-bit
// x86, and the C library's number conversions read its rounding. A caller
// may have set either otherwise, and the picture's numbers would follow. At
// its end the caller has its MXCSR and its x87 control word and flags back as
// they were, none of the preview's own flags among them, and nothing is
// raised. It costs an environment stored and loaded and two MXCSR loads: the
// preview's operations hold one per call, never one per number.
class DefaultFpState {
 public:
#if defined(__x86_64__) || defined(__i386__)
  DefaultFpState() noexcept {
    __asm__ volatile("fnstcw %0" : "=m"(callerWord_));
    __asm__ volatile("fnstsw %0" : "=a"(callerStatus_));
    __asm__ volatile("fldcw %0" : : "m"(X87Default) : "memory");
#if defined(__SSE__)
    __asm__ volatile("stmxcsr %0" : "=m"(callerMxcsr_));
    __asm__ volatile("ldmxcsr %0" : : "m"(MxcsrDefault) : "memory");
#endif
  }
  // The environment is stored and loaded back with the caller's word and
  // flags in it: only a load of it sets flags, and the register stack's tags
  // in it stay as they are now.
  ~DefaultFpState() {
#if defined(__SSE__)
    __asm__ volatile("ldmxcsr %0" : : "m"(callerMxcsr_) : "memory");
#endif
    uint32_t environment[7];  // the 28-byte image: control, status, tag, then the last instruction and operand
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = (environment[0] & 0xFFFF0000u) | callerWord_;
    environment[1] = (environment[1] & ~uint32_t{StatusFlags}) | (callerStatus_ & uint32_t{StatusFlags});
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
  }
#else
  DefaultFpState() noexcept {}
#endif
  DefaultFpState(const DefaultFpState&) = delete;
  DefaultFpState& operator=(const DefaultFpState&) = delete;

#if defined(__x86_64__) || defined(__i386__)
 private:
  static constexpr uint16_t X87Default = 0x037F;
  static constexpr uint32_t MxcsrDefault = 0x1F80;
  static constexpr uint16_t StatusFlags = 0x80FF;  // exception flags, stack fault, error summary, busy
  uint16_t callerWord_ = 0;
  uint16_t callerStatus_ = 0;
#if defined(__SSE__)
  uint32_t callerMxcsr_ = 0;
#endif
#endif
};

}  // namespace preview
