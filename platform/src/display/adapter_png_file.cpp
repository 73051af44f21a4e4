// The PNG adapter's file, whichever encoder the build has (libpng, or the
// Windows Imaging Component): made when graphics open, the picture written
// into it by WritePng when they close.
#include <cstdio>
#include <string>
#include <string_view>

#include "display/adapter.h"
#include "screen/screen.h"

namespace platform::adapters {
namespace {

bool Open(Slot& slot) { return CreateFile(slot); }

// The picture is written when graphics close, from the frame as it is then;
// graphics put the file in place.
bool Finish(Slot& slot) {
  if (!slot.open) return true;
  char reason[200];
  if (WritePng(slot.fd, reason, sizeof reason)) return true;
  CloseFile(slot);
  Complain("cannot write the picture to ", slot.file, std::string(": ") + reason);
  return false;
}

}  // namespace

bool PictureFitsTheFrame(std::string_view pixels, int width, int height, char* reason, std::size_t reasonSize) {
  if (width > 0 && height > 0 && width <= screen::Width && height <= screen::Height &&
      pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return true;
  if (reasonSize > 0) std::snprintf(reason, reasonSize, "%s", "no picture of that size");
  return false;
}

extern const Adapter Png{.name = "png:",
                         .description = "the frame as a 640 x 480 PNG in FILE, written when graphics close",
                         .takesFile = true,
                         .open = Open,
                         .finish = Finish,
                         .drop = CloseFile};

}  // namespace platform::adapters
