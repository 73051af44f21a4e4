// Linked into test copies of the programs: before main, the floating-point
// state a runtime or a library may leave a program in, from
// WORLDPLOT_CALLER_FP_STATE ("WORD,MXCSR" in hex, such as "0340,9FC0": the
// x87 control word, its flags cleared, and SSE's MXCSR); at exit, a check
// that the program has it back as it was set, which ends the run with exit
// code 70 where it has not.
#include <cstdio>
#include <cstdlib>

#include "extended/x87_control.h"

namespace {

testsupport::FpState caller{};

void CheckCallerState() {
  const testsupport::FpState now = testsupport::ReadFpState();
  if (now == caller) return;
  std::fprintf(stderr, "caller state: %s at exit, not %s\n", testsupport::Describe(now).c_str(),
               testsupport::Describe(caller).c_str());
  std::fflush(nullptr);
  std::_Exit(70);
}

struct CallerState {
  CallerState() {
    const char* text = std::getenv("WORLDPLOT_CALLER_FP_STATE");
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    caller.word = static_cast<uint16_t>(std::strtoul(text, &end, 16));
    caller.mxcsr = *end == ',' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 16)) : testsupport::Mxcsr();
    testsupport::SetFpState(caller);
    std::atexit(CheckCallerState);
  }
} callerState;

}  // namespace
