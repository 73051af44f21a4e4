// The floating-point environment of the program, kept across calls into a
// system library whose own code may leave it changed: a status flag it
// raised (the inexact result's, which the imaging component leaves in MXCSR
// under wine), a control word it set. The program and its caller find it as
// they left it. Not installed.
#pragma once

#include <cfenv>

namespace platform::display {

// The flags are cleared apart from the environment: mingw-w64's fesetenv
// puts back MXCSR's control bits but leaves its status flags as they are.
class KeptFloatingPoint {
 public:
  // The system's code runs in the default environment, every exception
  // masked: a caller's unmasked x87 exceptions would trap in it, where
  // 32-bit Windows code computes its doubles on the x87 unit.
  KeptFloatingPoint() : raised_(std::fetestexcept(FE_ALL_EXCEPT)) {
    std::fegetenv(&kept_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~KeptFloatingPoint() {
    std::fesetenv(&kept_);
    std::feclearexcept(FE_ALL_EXCEPT & ~raised_);
  }
  KeptFloatingPoint(const KeptFloatingPoint&) = delete;
  KeptFloatingPoint& operator=(const KeptFloatingPoint&) = delete;

 private:
  int raised_;  // the flags that were up before
  std::fenv_t kept_;
};

}  // namespace platform::display
