// Cohen-Sutherland clipping of world segments against a window.
#include "internal.h"

namespace worldplot {

namespace {
constexpr uint8_t Above = 8;
constexpr uint8_t Below = 4;
constexpr uint8_t Right = 2;
constexpr uint8_t Left = 1;

// A segment needs at most two moves per end. An end that keeps alternating
// between two edges only does so when the line passes within rounding of a
// window corner; after this many moves the segment is given up as outside.
constexpr int MaxMoves = 16;

void Outcode(Extended x, Extended y, uint8_t& code, const WorldRect& window) {
  code = 0;
  if (y > window.Ymax) {
    code = Above;
  } else if (y < window.Ymin) {
    code = Below;
  }
  if (x > window.Xmax) {
    code |= Right;
  } else if (x < window.Xmin) {
    code |= Left;
  }
}

}  // namespace

void ClipOutcode(Extended x, Extended y, uint8_t& code, WorldRect window) {
  // The ordered comparisons flag a NaN coordinate.
  const ExtendedScope scope;
  Outcode(x, y, code, window);
}

void ClipLine(WorldPoint& p1, WorldPoint& p2, WorldRect window, bool& accepted) {
  const ExtendedScope scope;
  accepted = true;
  // Every intersection is taken on the line through the entry points, however
  // often the ends have moved.
  const Extended x1 = p1.X;
  const Extended y1 = p1.Y;
  const Extended x2 = p2.X;
  const Extended y2 = p2.Y;
  uint8_t c1 = 0;
  uint8_t c2 = 0;
  Outcode(p1.X, p1.Y, c1, window);
  Outcode(p2.X, p2.Y, c2, window);

  for (int moves = 0;; ++moves) {
    if (c1 == 0 && c2 == 0) return;
    if ((c1 & c2) != 0 || moves == MaxMoves) {
      accepted = false;
      return;
    }
    const uint8_t c = c1 != 0 ? c1 : c2;
    Extended x;
    Extended y;
    if (c & Above) {
      x = ((x2 - x1) * (window.Ymax - y1)) / (y2 - y1) + x1;
      y = window.Ymax;
    } else if (c & Below) {
      x = ((x2 - x1) * (window.Ymin - y1)) / (y2 - y1) + x1;
      y = window.Ymin;
    } else if (c & Right) {
      y = ((y2 - y1) * (window.Xmax - x1)) / (x2 - x1) + y1;
      x = window.Xmax;
    } else {
      y = ((y2 - y1) * (window.Xmin - x1)) / (x2 - x1) + y1;
      x = window.Xmin;
    }
    if (c == c1) {
      p1 = {x, y};
      Outcode(p1.X, p1.Y, c1, window);
    } else {
      p2 = {x, y};
      Outcode(p2.X, p2.Y, c2, window);
    }
  }
}

}  // namespace worldplot
