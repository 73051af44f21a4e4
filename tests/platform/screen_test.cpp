// The line rasterizer against a reference that computes each pixel of the
// whole line on its own, with no clipping.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "display/pixel_store.h"
#include "screen/int128.h"

namespace {

using platform::screen::Frame;
using platform::screen::Height;
using platform::screen::Wide;
using platform::screen::Width;

uint8_t Expected[Height][Width];

// Pixel i of the line (0 <= i <= M along the major axis) is i*m/M steps
// along the minor axis, rounded to nearest with a tie away from the start.
// Only the pixels whose major coordinate is on the screen are computed.
void ReferenceLine(int x1, int y1, int x2, int y2, uint8_t colour) {
  Wide dx = Wide{x2} - x1, dy = Wide{y2} - y1;
  Wide adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  bool xMajor = adx >= ady;
  Wide major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
  Wide a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
  int aLimit = xMajor ? Width : Height, bLimit = xMajor ? Height : Width;
  for (int a = 0; a < aLimit; ++a) {
    Wide i = (a - a1) * sa;
    if (i < 0 || i > major) continue;
    Wide q = major == 0 ? 0 : (2 * i * minor + major) / (2 * major);
    Wide b = b1 + sb * q;
    if (b < 0 || b >= bLimit) continue;
    if (xMajor) {
      Expected[static_cast<int>(b)][a] = colour;
    } else {
      Expected[a][static_cast<int>(b)] = colour;
    }
  }
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
};

// Draws the line and compares the whole frame with the reference.
::testing::AssertionResult SameAsReference(const LineCase& c) {
  platform::screen::Clear();
  std::memset(Expected, 0, sizeof Expected);
  platform::screen::DrawLine(c.x1, c.y1, c.x2, c.y2, 9);
  ReferenceLine(c.x1, c.y1, c.x2, c.y2, 9);
  if (std::memcmp(Frame, Expected, sizeof Frame) == 0) return ::testing::AssertionSuccess();
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      if (Frame[y][x] != Expected[y][x]) {
        return ::testing::AssertionFailure() << "first differing pixel (" << x << ", " << y << "): drawn "
                                             << int{Frame[y][x]} << ", expected " << int{Expected[y][x]};
      }
    }
  }
  return ::testing::AssertionFailure();
}

int CountSet() {
  int n = 0;
  for (auto& row : Frame)
    for (uint8_t p : row) n += p != 0;
  return n;
}

TEST(DrawLine, WholeLinesInEveryOctant) {
  // From the centre to points around it: every octant, the axes and the
  // diagonals, in both directions along each.
  const LineCase cases[] = {
      {"East", 320, 240, 400, 240},
      {"EastNorthEast", 320, 240, 400, 211},
      {"NorthEast", 320, 240, 380, 180},
      {"NorthNorthEast", 320, 240, 341, 100},
      {"North", 320, 240, 320, 10},
      {"NorthNorthWest", 320, 240, 299, 100},
      {"NorthWest", 320, 240, 260, 180},
      {"WestNorthWest", 320, 240, 100, 197},
      {"West", 320, 240, 5, 240},
      {"WestSouthWest", 320, 240, 100, 283},
      {"SouthWest", 320, 240, 260, 300},
      {"SouthSouthWest", 320, 240, 307, 470},
      {"South", 320, 240, 320, 479},
      {"SouthSouthEast", 320, 240, 333, 470},
      {"SouthEast", 320, 240, 380, 300},
      {"EastSouthEast", 320, 240, 630, 251},
      {"TieEveryOtherStep", 10, 10, 20, 15},
      {"Point", 7, 9, 7, 9},
      {"CornerToCorner", 0, 0, 639, 479},
      {"OtherDiagonal", 639, 0, 0, 479},
      {"TopEdge", 0, 0, 639, 0},
      {"RightEdge", 639, 479, 639, 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameAsReference(c));
    // The reference is the rule; check that it is a proper line: both end
    // points, one pixel per step of the major axis, none more than half a
    // pixel off the ideal line.
    EXPECT_EQ(Frame[c.y1][c.x1], 9);
    EXPECT_EQ(Frame[c.y2][c.x2], 9);
    int dx = c.x2 - c.x1, dy = c.y2 - c.y1;
    EXPECT_EQ(CountSet(), std::max(std::abs(dx), std::abs(dy)) + 1);
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) {
        if (Frame[y][x] == 0 || (dx == 0 && dy == 0)) continue;
        // Distance from the ideal line along the minor axis, in pixels.
        double off = std::abs(dx) >= std::abs(dy) ? std::abs(c.y1 + double(dy) * (x - c.x1) / dx - y)
                                                  : std::abs(c.x1 + double(dx) * (y - c.y1) / dy - x);
        EXPECT_LE(off, 0.5) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(DrawLine, ClippedLinesSetTheSamePixelsAsWholeLines) {
  const LineCase cases[] = {
      {"LeavesRight", 600, 100, 700, 130},
      {"LeavesLeft", 20, 300, -50, 250},
      {"LeavesTop", 300, 20, 280, -90},
      {"LeavesBottom", 100, 470, 130, 600},
      {"CrossesWholeScreen", -100, -37, 800, 555},
      {"SteepCrossing", -3, -700, 641, 1200},
      {"ThroughCornerOnly", -10, 10, 10, -10},
      {"JustMissesCorner", -10, 9, 9, -10},
      {"NearCornerMissing", -5, 3, 3, -6},
      {"AlongEdgeOutside", -20, 0, 700, 0},
      {"JustBelowScreen", -20, 480, 700, 480},
      {"AllLeft", -300, -5, -1, 470},
      {"Int16Extremes", -32768, -32768, 32767, 32767},
      {"Int16Across", -32768, 32767, 32767, -32768},
      {"Int16FarSteep", 300, -32768, 320, 32767},
      {"Int16Shallow", -32768, 200, 32767, 260},
      {"IntExtremes", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {"IntAcross", INT_MIN, INT_MAX, INT_MAX, INT_MIN},
      {"IntShallow", INT_MIN, 100, INT_MAX, 300},
      {"IntSteep", 10, INT_MIN, 500, INT_MAX},
      {"IntPointOutside", INT_MIN, INT_MAX, INT_MIN, INT_MAX},
      {"IntToScreen", INT_MIN, 5, 100, 5},
      {"IntVertical", 639, INT_MAX, 639, INT_MIN},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameAsReference(c));
  }
}

TEST(DrawLine, RandomLinesAroundTheScreen) {
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int> nearX(-700, 1340), nearY(-500, 980), far(-32768, 32767);
  for (int n = 0; n < 600; ++n) {
    bool farOut = n % 4 == 0;
    LineCase c{"random", farOut ? far(random) : nearX(random), farOut ? far(random) : nearY(random), nearX(random),
               nearY(random)};
    if (n % 2) std::swap(c.x1, c.x2), std::swap(c.y1, c.y2);
    ASSERT_TRUE(SameAsReference(c)) << "line (" << c.x1 << ", " << c.y1 << ") - (" << c.x2 << ", " << c.y2 << ")";
  }
}

// Int128 serves as Wide where the compiler has no __int128; where it has
// one, every operation is checked against it on the values the rasterizer
// reaches, the ends of both word sizes and random words.
TEST(Int128, MatchesTheCompilersInt128) {
#if defined(__SIZEOF_INT128__)
  using platform::screen::Int128;
  __extension__ typedef __int128 Native;
  const auto native = [](Int128 v) { return static_cast<Native>(v.High()) * 65536 * 65536 * 65536 * 65536 + v.Low(); };
  std::vector<Int128> values;
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{2}, int64_t{-7}, int64_t{639}, int64_t{INT_MAX},
                    int64_t{INT_MIN}, int64_t{1} << 32, -(int64_t{1} << 33) + 1, INT64_MAX, INT64_MIN}) {
    values.push_back(v);
  }
  for (int64_t hi : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1} << 62, INT64_MAX, INT64_MIN}) {
    for (uint64_t lo : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 63, UINT64_MAX})
      values.push_back(Int128::FromWords(hi, lo));
  }
  std::mt19937_64 random(1128);
  for (int n = 0; n < 40; ++n) {
    const uint64_t hi = random(), lo = random();
    values.push_back(Int128::FromWords(static_cast<int64_t>(n % 2 ? hi : hi >> (hi % 64)), n % 3 ? lo : lo >> 40));
  }
  // Negations, sums and products wrap modulo 2^128; the expected ones are
  // computed unsigned, where the built-in signed type would overflow.
  __extension__ typedef unsigned __int128 Unsigned;
  const Native most = native(Int128::FromWords(INT64_MIN, 0));
  for (const Int128 a : values) {
    EXPECT_EQ(native(-a), static_cast<Native>(-static_cast<Unsigned>(native(a)))) << a.High() << ":" << a.Low();
    for (const Int128 b : values) {
      SCOPED_TRACE(::testing::Message() << a.High() << ":" << a.Low() << ", " << b.High() << ":" << b.Low());
      const Native x = native(a), y = native(b);
      EXPECT_EQ(native(a + b), static_cast<Native>(static_cast<Unsigned>(x) + static_cast<Unsigned>(y)));
      EXPECT_EQ(native(a - b), static_cast<Native>(static_cast<Unsigned>(x) - static_cast<Unsigned>(y)));
      EXPECT_EQ(native(a * b), static_cast<Native>(static_cast<Unsigned>(x) * static_cast<Unsigned>(y)));
      EXPECT_EQ(a < b, x < y);
      EXPECT_EQ(a == b, x == y);
      EXPECT_EQ(a >= b, x >= y);
      if (y != 0 && !(x == most && y == -1)) {
        EXPECT_EQ(native(a / b), x / y);
        EXPECT_EQ(native(a % b), x % y);
      }
    }
    EXPECT_EQ(static_cast<int64_t>(a), static_cast<int64_t>(native(a)));
    EXPECT_EQ(static_cast<int>(a), static_cast<int>(native(a)));
  }
#else
  GTEST_SKIP() << "no __int128 on this target to compare with; the DrawLine tests use Int128 here";
#endif
}

// A window surface's pixel is its mapped value in the machine's byte order,
// as wide as the surface's pixels.
TEST(StorePixel, MachineByteOrderForEveryWidth) {
  constexpr bool big = std::endian::native == std::endian::big;
  const struct {
    int bytes;
    uint8_t little[4], bigEndian[4];
  } rows[] = {
      {2, {0x34, 0x12}, {0x12, 0x34}},
      {3, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56}},
      {4, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    const uint32_t value = row.bytes == 2 ? 0x1234u : row.bytes == 3 ? 0x123456u : 0x12345678u;
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    platform::display::StorePixel(out, value, row.bytes);
    EXPECT_EQ(0, std::memcmp(out, big ? row.bigEndian : row.little, static_cast<std::size_t>(row.bytes)));
    EXPECT_EQ(out[row.bytes], 0xEE);  // nothing beyond the pixel
  }
}

}  // namespace
