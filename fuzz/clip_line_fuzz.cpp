// ClipLine with any two points and any window: it returns, and what it
// accepts lies inside the window.
#include <cstdlib>

#include "fuzz_input.h"

using worldplot::WorldPoint;
using worldplot::WorldRect;

namespace {

// Inside or on the border, the way the region code sees it: a comparison
// with NaN fails, so NaN counts as inside.
bool Inside(WorldPoint p, WorldRect w) { return !(p.X < w.Xmin || p.X > w.Xmax || p.Y < w.Ymin || p.Y > w.Ymax); }

bool Same(WorldPoint a, WorldPoint b) { return std::memcmp(&a.X, &b.X, 10) == 0 && std::memcmp(&a.Y, &b.Y, 10) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  const bool shared = in.Flag();  // one variable passed as both ends
  WorldPoint p1{in.Value(), in.Value()};
  WorldPoint p2{in.Value(), in.Value()};
  const WorldRect window{in.Value(), in.Value(), in.Value(), in.Value()};
  const WorldPoint entry1 = p1;
  const WorldPoint entry2 = shared ? p1 : p2;

  bool accepted = false;
  if (shared) {
    worldplot::ClipLine(p1, p1, window, accepted);
    p2 = p1;
  } else {
    worldplot::ClipLine(p1, p2, window, accepted);
  }

  if (accepted && !(Inside(p1, window) && Inside(p2, window))) std::abort();
  // Both ends inside: accepted as it stands.
  if (Inside(entry1, window) && Inside(entry2, window) && !(accepted && Same(p1, entry1) && Same(p2, entry2)))
    std::abort();
  // One variable for both ends is a point: it is inside or it is not, and it
  // never moves.
  if (shared && (!Same(p1, entry1) || accepted != Inside(entry1, window))) std::abort();
  return 0;
}
