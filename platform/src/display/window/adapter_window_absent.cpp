// The window adapter of a build without the window library (WORLDPLOT_WINDOW
// off): the word "window" is still understood, no display is ever found, and
// asking for a window says why there is none.
#include "console/key_codes.h"
#include "display/adapter.h"
#include "display/window/window.h"

namespace platform::window {

bool Available() { return false; }
bool Open(std::string_view) { return false; }
bool IsOpen() { return false; }
void FrameChanged() {}
void Close() {}
bool KeyPressed() { return false; }
char ReadKey() { return keys::EndOfInput; }

}  // namespace platform::window

namespace platform::adapters {
namespace {

bool Open(Slot&) {
  Complain("cannot open the graphics window", ": this build has no window adapter", {});
  return false;
}

void Drop(Slot& slot) { slot.open = false; }

bool Finish(Slot& slot) {
  Drop(slot);
  return true;
}

}  // namespace

const Adapter Window{"window", false, window::Available, Open, nullptr, Finish, Drop, nullptr, nullptr};

}  // namespace platform::adapters
