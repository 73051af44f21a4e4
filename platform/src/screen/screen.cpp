// The software screen: frame, line rasterizer and text.
#include "screen/screen.h"

#include <cstddef>
#include <cstring>

#include "screen/font.h"
#include "screen/int128.h"

namespace platform::screen {

// On a cache line of its own, so that the rasterizer's speed does not hang
// on where the linker happens to put it.
alignas(64) uint8_t Frame[Height][Width];

const Rgb Palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

// A line from (x1, y1) to (x2, y2) is walked along its major axis, the one
// with the larger distance M; the other (minor) axis has distance m <= M.
// Pixel i (0 <= i <= M) sits i steps along the major axis and
//
//     q(i) = floor((2*i*m + M) / (2*M))
//
// steps along the minor axis: i*m/M rounded to nearest, a tie rounding away
// from the start point. q(0) = 0 and q(M) = m, so both end points are drawn.
//
// Clipping solves for the range of i whose pixels lie on the screen and
// walks only that range, starting from the exact q and remainder of its
// first pixel, so a clipped line sets the same pixels as the whole line.
//
// With int coordinates M and m reach 2^32 and (2k - 1) * M reaches 2^65,
// beyond int64; such lines use Wide (128 bits), everything else int64.

// Smallest i with q(i) >= k, for 0 < k <= m:
// 2*i*m + M >= 2*k*M  <=>  i >= (2k - 1) * M / (2m).
template <typename T>
T FirstReaching(T k, T major, T minor) {
  if (k <= 0) return 0;
  T num = (2 * k - 1) * major, den = 2 * minor;
  return (num + den - 1) / den;
}

struct Walk {
  int64_t first, last;  // range of i to draw; empty when first > last
  int64_t q, rem;       // q(first) and (2*first*m + M) mod 2M
};

// The pixels of i in [0, major] whose major coordinate a1 + sa*i lies in
// [0, majorLimit) and whose minor coordinate b1 + sb*q(i) lies in [0, minorLimit).
template <typename T>
Walk Clip(T a1, int sa, T b1, int sb, T major, T minor, T majorLimit, T minorLimit) {
  Walk w{1, 0, 0, 0};
  // Major axis: a direct bound on i.
  T lo = sa > 0 ? -a1 : a1 - (majorLimit - 1);
  T hi = sa > 0 ? majorLimit - 1 - a1 : a1;
  // Minor axis: a bound on q, turned into a bound on i through FirstReaching.
  T qlo = sb > 0 ? -b1 : b1 - (minorLimit - 1);
  T qhi = sb > 0 ? minorLimit - 1 - b1 : b1;
  if (qlo < 0) qlo = 0;
  if (qhi > minor) qhi = minor;
  if (qlo > qhi) return w;
  if (minor > 0) {
    T iqlo = FirstReaching(qlo, major, minor);
    T iqhi = qhi == minor ? major : FirstReaching(qhi + 1, major, minor) - 1;
    if (iqlo > lo) lo = iqlo;
    if (iqhi < hi) hi = iqhi;
  }
  if (lo < 0) lo = 0;
  if (hi > major) hi = major;
  if (lo > hi) return w;
  T t = 2 * lo * minor + major;
  w.first = static_cast<int64_t>(lo);
  w.last = static_cast<int64_t>(hi);
  w.q = static_cast<int64_t>(t / (2 * major));
  w.rem = static_cast<int64_t>(t % (2 * major));
  return w;
}

inline bool Inside(int x, int y) { return x >= 0 && x < Width && y >= 0 && y < Height; }

}  // namespace

void Clear() { std::memset(Frame, 0, sizeof Frame); }

void DrawLine(int x1, int y1, int x2, int y2, uint8_t colour) {
  int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  bool xMajor = adx >= ady;
  int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;

  Walk w{0, major, 0, major};
  if (!Inside(x1, y1) || !Inside(x2, y2)) {
    if (major == 0) return;  // a single point, off the screen
    int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    int sa = xMajor ? sx : sy, sb = xMajor ? sy : sx;
    int64_t aLimit = xMajor ? Width : Height, bLimit = xMajor ? Height : Width;
    if (major < (int64_t{1} << 30)) {
      w = Clip<int64_t>(a1, sa, b1, sb, major, minor, aLimit, bLimit);
    } else {
      w = Clip<Wide>(a1, sa, b1, sb, major, minor, aLimit, bLimit);
    }
    if (w.first > w.last) return;
  }

  // Start pixel and the frame offsets of one step along each axis.
  int64_t x = x1, y = y1;
  if (xMajor) {
    x += sx * w.first;
    y += sy * w.q;
  } else {
    y += sy * w.first;
    x += sx * w.q;
  }
  uint8_t* p = &Frame[0][0] + (y * Width + x);
  std::ptrdiff_t majorStep = xMajor ? sx : sy * Width;
  std::ptrdiff_t minorStep = xMajor ? sy * Width : sx;
  int64_t count = w.last - w.first + 1;

  if (minor == 0 && xMajor) {  // horizontal
    std::memset(sx > 0 ? p : p - (count - 1), colour, static_cast<std::size_t>(count));
    return;
  }
  if (minor == 0) {  // vertical
    for (;;) {
      *p = colour;
      if (--count == 0) return;
      p += majorStep;
    }
  }
  // Incremental form of q: rem grows by 2m per step, and a minor step is
  // taken whenever it passes 2M (at most once per step, since m <= M).
  int64_t rem = w.rem;
  const int64_t twoMinor = 2 * minor, twoMajor = 2 * major;
  for (;;) {
    *p = colour;
    if (--count == 0) return;
    p += majorStep;
    rem += twoMinor;
    if (rem >= twoMajor) {
      rem -= twoMajor;
      p += minorStep;
    }
  }
}

void DrawText(int x, int y, std::string_view text, uint8_t colour) {
  // Rows of the cell that lie on the screen.
  int rowFirst = y < 0 ? (y <= -GlyphSize ? GlyphSize : -y) : 0;
  int rowLast = y > Height - GlyphSize ? Height - 1 - y : GlyphSize - 1;
  if (y >= Height || rowFirst > rowLast) return;
  int64_t cellX = x;
  for (const char c : text) {
    if (cellX >= Width) break;
    if (cellX > -GlyphSize) {
      const uint8_t* glyph = Glyph(static_cast<unsigned char>(c));
      int colFirst = cellX < 0 ? static_cast<int>(-cellX) : 0;
      int colLast = cellX > Width - GlyphSize ? static_cast<int>(Width - 1 - cellX) : GlyphSize - 1;
      for (int r = rowFirst; r <= rowLast; ++r) {
        unsigned bits = glyph[r];
        if (bits == 0) continue;
        uint8_t* row = Frame[y + r];
        for (int col = colFirst; col <= colLast; ++col) {
          if (bits & (0x80u >> col)) row[cellX + col] = colour;
        }
      }
    }
    cellX += GlyphSize;
  }
}

}  // namespace platform::screen
