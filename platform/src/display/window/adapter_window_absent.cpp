// The window adapter of a build without the window library (WORLDPLOT_WINDOW
// off): the word "window" is still understood, no display is ever found, and
// a display the environment names, or asking for a window, says why there is
// none.
#include <cstdlib>
#include <string>

#include "console/key_codes.h"
#include "display/adapter.h"
#include "display/window/window.h"

namespace platform::window {

bool Available() { return false; }
std::string DisplayName() {
  const char* x = std::getenv("DISPLAY");
  if (x && *x) return x;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland ? wayland : "";
}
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

// Asked for when GRAPH_DISPLAY is unset: a display that is there is not
// "no display found", so the report names what the build lacks.
bool Available() {
  const std::string display = window::DisplayName();
  if (!display.empty()) NoteUnavailable("this build has no window adapter for display " + display);
  return false;
}

bool Finish(Slot& slot) {
  Drop(slot);
  return true;
}

}  // namespace

extern const Adapter Window{.name = "window",
                            .description = "a desktop window, the frame enlarged by a whole number",
                            .available = Available,
                            .open = Open,
                            .finish = Finish,
                            .drop = Drop};

}  // namespace platform::adapters
