// The desktop window's adapter record, the same on every system that has a
// window: the operations behind it are each system's (window.h).
#include <string>

#include "display/adapter.h"
#include "display/window/window.h"
#include "io/program_name.h"

namespace platform::adapters {
namespace {

bool Open(Slot& slot) {
  if (!window::Open(fdio::ProgramName())) {
    Complain("cannot open the graphics window", window::WhyNotOpened(), {});
    return false;
  }
  slot.open = true;
  return true;
}

void Drawn(Slot& slot, const Call& call) {
  if (slot.open && call.drew) window::FrameChanged();
}

// The window goes; the frame is not kept.
void Drop(Slot& slot) {
  if (slot.open) window::Close();
  slot.open = false;
}

bool Finish(Slot& slot) {
  Drop(slot);
  return true;
}

// Asked for when GRAPH_DISPLAY is unset: why no window can be had is noted,
// for the report when no other adapter is there.
bool Available() {
  if (window::Available()) return true;
  NoteUnavailable(window::WhyUnavailable());
  return false;
}

const keyboard::KeySource WindowKeys{window::KeyPressed, window::ReadKey};

}  // namespace

extern const Adapter Window{.name = "window",
                            .description = "a desktop window, the frame enlarged by a whole number",
                            .available = Available,
                            .open = Open,
                            .drawn = Drawn,
                            .finish = Finish,
                            .drop = Drop,
                            .keys = &WindowKeys};

}  // namespace platform::adapters
