// The PNG adapter of a build without libpng (WORLDPLOT_PNG off): the prefix
// "png:" is still understood, and asking for a picture says why there is
// none. Whoever wants PNG bytes (the terminal's image protocol) gets a
// failure with the same reason.
#include <cstdio>
#include <string>

#include "display/adapter.h"

namespace platform::adapters {
namespace {

constexpr const char* Absent = "this build has no PNG adapter";

bool Open(Slot& slot) {
  Complain("cannot write the picture to ", slot.file, std::string(": ") + Absent);
  return false;
}

void Drop(Slot& slot) { slot.open = false; }

bool Finish(Slot& slot) {
  Drop(slot);
  return true;
}

bool Refuse(char* reason, std::size_t reasonSize) {
  if (reasonSize > 0) std::snprintf(reason, reasonSize, "%s", Absent);
  return false;
}

}  // namespace

bool WritePng(int, char* reason, std::size_t reasonSize) { return Refuse(reason, reasonSize); }

bool EncodePng(std::string& png, char* reason, std::size_t reasonSize) {
  png.clear();
  return Refuse(reason, reasonSize);
}

bool EncodePng(std::string& png, std::string_view, int, int, char* reason, std::size_t reasonSize) {
  png.clear();
  return Refuse(reason, reasonSize);
}

extern const Adapter Png{.name = "png:",
                         .description = "the frame as a 640 x 480 PNG in FILE, written when graphics close",
                         .takesFile = true,
                         .open = Open,
                         .finish = Finish,
                         .drop = Drop};

}  // namespace platform::adapters
