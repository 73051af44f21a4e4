// One thread at a time: the library's owner, claimed by a call and kept from
// the start of a plot to its end.
#include "internal.h"

namespace worldplot::guard {

namespace {
// The holder, by the address of its own Held flag; null while the library
// is free. Taking it acquires what the last holder wrote; freeing it
// releases what this one wrote, so the plot state passes whole from one
// thread to the next.
std::atomic<const bool*> owner{nullptr};
}  // namespace

// Depth and PlotOpen are the holder's alone: no other thread reads them.
constinit thread_local bool Held = false;
unsigned Depth = 0;
bool PlotOpen = false;

bool Claim(const char* operation) {
  const bool* expected = nullptr;
  if (!owner.compare_exchange_strong(expected, &Held, std::memory_order_acquire, std::memory_order_relaxed)) {
    RefuseCall(operation);
    return false;
  }
  Held = true;
  Depth = 1;
  return true;
}

void Release() {
  Held = false;
  owner.store(nullptr, std::memory_order_release);
}

}  // namespace worldplot::guard

namespace worldplot {

void HoldForPlot() { guard::PlotOpen = true; }
void EndHoldForPlot() { guard::PlotOpen = false; }

}  // namespace worldplot
