// The terminal encoders and the reply parser, each decoded or read back by
// the test on its own terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/escape_sequence.h"
#include "display/term/term_graphics.h"
#include "screen/screen.h"

namespace {

namespace term = platform::term;
namespace screen = platform::screen;
using Frame = uint8_t[screen::Height][screen::Width];

// A frame with every colour: lines of one pixel in all directions, text,
// and a filled band of each colour, so every band of six rows holds several
// colours and long and short runs.
void DrawTestFrame() {
  screen::Clear();
  for (int c = 1; c < 16; ++c) {
    for (int y = 0; y < 7; ++y) screen::DrawLine(c * 40, 300 + y, c * 40 + 30, 300 + y, static_cast<uint8_t>(c));
    screen::DrawLine(0, c * 17, 639, 479 - c * 17, static_cast<uint8_t>(c));
  }
  screen::DrawLine(639, 0, 639, 479, 15);
  screen::DrawLine(0, 479, 639, 479, 8);
  screen::DrawText(3, 1, "Alpha*rho1 + Beta*rho2 = C", 15);
}

// ---------------------------------------------------------------------------
// Sixel, decoded here into colour registers and register numbers.

struct Sixel {
  std::string raster;                   // the raster attributes as sent
  std::map<int, std::vector<int>> rgb;  // register -> percent r, g, b
  std::vector<int> pixels = std::vector<int>(screen::Width * screen::Height, -1);
};

int Number(std::string_view s, std::size_t& i) {
  int n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  return n;
}

Sixel DecodeSixel(std::string_view s) {
  Sixel out;
  const std::string_view intro = "\x1bP0;1;0q";
  EXPECT_TRUE(s.starts_with(intro));
  EXPECT_TRUE(s.ends_with("\x1b\\"));
  std::size_t i = intro.size();
  int x = 0, band = 0, colour = 0;
  while (i < s.size() - 2) {
    const char c = s[i];
    if (c == '"') {
      const std::size_t from = ++i;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
      out.raster = std::string(s.substr(from, i - from));
    } else if (c == '#') {
      ++i;
      colour = Number(s, i);
      if (s[i] == ';') {
        std::vector<int> v;
        for (int k = 0; k < 4; ++k) {
          ++i;
          v.push_back(Number(s, i));
        }
        EXPECT_EQ(v[0], 2);
        out.rgb[colour] = {v[1], v[2], v[3]};
      }
    } else if (c == '$') {
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      ++band;
      ++i;
    } else {
      int count = 1;
      if (c == '!') {
        ++i;
        count = Number(s, i);
      }
      const int bits = s[i++] - '?';
      EXPECT_GE(bits, 0);
      EXPECT_LT(bits, 64);
      for (int k = 0; k < count; ++k, ++x) {
        for (int r = 0; r < 6; ++r) {
          if ((bits & 1 << r) == 0) continue;
          const int y = band * 6 + r;
          if (x >= screen::Width || y >= screen::Height) {
            ADD_FAILURE() << "sixel outside the picture at " << x << ", " << y;
            return out;
          }
          int& p = out.pixels[static_cast<std::size_t>(y * screen::Width + x)];
          EXPECT_EQ(p, -1) << "pixel painted twice at " << x << ", " << y;
          p = colour;
        }
      }
    }
  }
  return out;
}

TEST(Sixel, DecodesToTheFrameWithTheRoundedPalette) {
  DrawTestFrame();
  const Sixel decoded = DecodeSixel(term::EncodeSixel(screen::Frame));
  EXPECT_EQ(decoded.raster, "1;1;640;480");
  ASSERT_EQ(decoded.rgb.size(), 16u);
  EXPECT_EQ(decoded.rgb.at(6), (std::vector<int>{67, 33, 0}));  // brown: 170, 85, 0
  EXPECT_EQ(decoded.rgb.at(15), (std::vector<int>{100, 100, 100}));
  int wrong = 0;
  for (int y = 0; y < screen::Height; ++y) {
    for (int x = 0; x < screen::Width; ++x) {
      wrong += decoded.pixels[static_cast<std::size_t>(y * screen::Width + x)] != screen::Frame[y][x];
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Sixel, EmptyFrameIsOneRunPerBandAndPassthroughDoublesEscapes) {
  screen::Clear();
  const std::string plain = term::EncodeSixel(screen::Frame);
  EXPECT_LT(plain.size(), 80u * 12 + 300);  // "#0!640~" and a "-" for each band
  EXPECT_NE(plain.find("#0!640~-#0!640~"), std::string::npos);
  const std::string wrapped = term::EncodeSixel(screen::Frame, true);
  std::string expected = "\x1bPtmux;\x1b\x1bP0;1;0q";
  EXPECT_TRUE(wrapped.starts_with(expected));
  EXPECT_TRUE(wrapped.ends_with("\x1b\x1b\\\x1b\\"));
}

// ---------------------------------------------------------------------------
// Kitty

std::string DecodeBase64(std::string_view s) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else if (c == '=')
      continue;
    else {
      ADD_FAILURE() << "not base64: " << int{c};
      continue;
    }
    v = v << 6 | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(v >> bits & 0xFF);
    }
  }
  return out;
}

TEST(Kitty, ChunksCarryTheBytesInAtMost4096Base64) {
  std::mt19937 random(7);
  for (std::size_t size : {1u, 2u, 3u, 3072u, 3073u, 9216u, 10000u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string out = term::EncodeKitty(bytes, false);
    std::string payload;
    std::size_t at = 0, chunks = 0;
    while (at < out.size()) {
      ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0);
      const std::size_t semicolon = out.find(';', at);
      const std::size_t end = out.find("\x1b\\", at);
      ASSERT_NE(end, std::string::npos);
      const std::string keys = out.substr(at + 3, semicolon - at - 3);
      const std::string data = out.substr(semicolon + 1, end - semicolon - 1);
      EXPECT_LE(data.size(), 4096u);
      EXPECT_EQ(data.size() % 4, 0u);
      at = end + 2;
      const bool last = at == out.size();
      EXPECT_EQ(keys, std::string(chunks == 0 ? "a=T,f=100,q=2," : "") + (last ? "m=0" : "m=1"));
      payload += data;
      ++chunks;
    }
    EXPECT_EQ(chunks, (size + 3071) / 3072);
    EXPECT_EQ(DecodeBase64(payload), bytes);
  }
}

// A window with fewer pixels than the frame: the pixels it is scaled to,
// the limiting side filled, one row free, the frame's shape kept; 1:1
// wherever it fits or the cell size is not known.
TEST(Kitty, FitScalesOnlyWhenTheFrameDoesNotFit) {
  struct Row {
    const char* name;
    int columns, rows, cellWidth, cellHeight;
    term::KittySize size;
  } rows[] = {
      {"HeightLimited", 100, 20, 10, 20, {506, 380}},  // 19 rows of 20 pixels free
      {"KittyDefaultWindow", 80, 24, 8, 16, {490, 368}}, {"WidthLimited", 50, 60, 10, 20, {500, 375}},
      {"FitsExactly", 64, 31, 10, 16, {0, 0}},           {"OneRowShort", 64, 30, 10, 16, {618, 464}},
      {"CellSizeUnknown", 20, 10, 0, 0, {0, 0}},         {"Tiny", 1, 2, 10, 20, {10, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const term::KittySize size = term::FitKitty(r.columns, r.rows, r.cellWidth, r.cellHeight);
    EXPECT_EQ(size.width, r.size.width);
    EXPECT_EQ(size.height, r.size.height);
  }
}

// ---------------------------------------------------------------------------
// Blocks

TEST(Blocks, FitKeepsTheAspectAndNeverGrows) {
  struct Row {
    const char* name;
    int columns, rows;
    int width, height;
  } rows[] = {
      {"Classic80x24", 80, 24, 61, 46},                                   // height limited: 23 rows of cells
      {"Wide200x30", 200, 30, 77, 58},  {"Tall80x100", 80, 100, 80, 60},  // width limited
      {"Large", 700, 300, 640, 480},    {"Tiny", 1, 1, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const term::BlockSize size = term::FitBlocks(r.columns, r.rows);
    EXPECT_EQ(size.width, r.width);
    EXPECT_EQ(size.height, r.height);
    EXPECT_LE(size.width, std::max(r.columns, 1));
    EXPECT_LE((size.height + 1) / 2, std::max(r.rows - 1, 1));
  }
}

TEST(Blocks, OnePixelLinesSurviveAndTheCommonestColourWins) {
  screen::Clear();
  screen::DrawLine(320, 0, 320, 479, 7);                              // one column of light grey
  screen::DrawLine(0, 100, 639, 100, 8);                              // one row of dark grey, over it
  for (int y = 400; y < 404; ++y) screen::DrawLine(0, y, 639, y, 2);  // green ...
  screen::DrawLine(0, 404, 639, 404, 15);                             // ... outnumbers white in the same boxes
  const term::BlockSize size{80, 60};                                 // boxes of 8 x 8
  const std::string pixels = term::Downscale(screen::Frame, size);
  const auto at = [&](int x, int y) { return int{pixels[static_cast<std::size_t>(y * size.width + x)]}; };
  EXPECT_EQ(at(3, 12), 8);
  EXPECT_EQ(at(40, 30), 7);
  EXPECT_EQ(at(40, 12), 8);  // 8 of dark grey against 1 of light grey
  EXPECT_EQ(at(10, 50), 2);
  EXPECT_EQ(at(10, 30), 0);
}

// Reads the SGR codes back into the palette index of every half cell.
std::vector<int> DecodeBlocks(std::string_view s, bool trueColour, int& lines) {
  // The terminal's colour numbers in palette order; the table is its own inverse.
  constexpr int Reverse[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  std::vector<int> upper, lower;
  int fg = -1, bg = -1;
  lines = 0;
  std::size_t i = 0;
  const auto rgbIndex = [](int r, int g, int b) {
    for (int k = 0; k < 16; ++k)
      if (screen::Palette[k].r == r && screen::Palette[k].g == g && screen::Palette[k].b == b) return k;
    return -2;
  };
  std::vector<int> row;
  std::vector<std::vector<int>> cells;
  while (i < s.size()) {
    if (s.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = s.find('m', i);
      std::vector<int> p;
      std::size_t k = i + 2;
      while (k < end) {
        p.push_back(Number(s, k));
        if (s[k] == ';') ++k;
      }
      for (std::size_t j = 0; j < p.size(); ++j) {
        const int n = p[j];
        if (n == 0)
          fg = bg = -1;
        else if ((n == 38 || n == 48) && j + 4 < p.size() && p[j + 1] == 2) {
          (n == 38 ? fg : bg) = rgbIndex(p[j + 2], p[j + 3], p[j + 4]);
          j += 4;
          EXPECT_TRUE(trueColour);
          continue;
        } else if (n >= 30 && n <= 37)
          fg = Reverse[n - 30];
        else if (n >= 90 && n <= 97)
          fg = Reverse[n - 90 + 8];
        else if (n >= 40 && n <= 47)
          bg = Reverse[n - 40];
        else if (n >= 100 && n <= 107)
          bg = Reverse[n - 100 + 8];
        else
          ADD_FAILURE() << "unexpected SGR " << n;
        if (n != 0) {
          EXPECT_FALSE(trueColour) << n;
        }
      }
      i = end + 1;
    } else if (s.compare(i, 3, "\xe2\x96\x80") == 0) {
      row.push_back(fg);
      row.push_back(bg);
      i += 3;
    } else if (s[i] == ' ') {  // both halves in the background colour
      row.push_back(bg);
      row.push_back(bg);
      ++i;
    } else if (s.compare(i, 2, "\r\n") == 0) {
      EXPECT_EQ(fg, -1) << "colours not reset at the end of line " << lines;
      cells.push_back(row);
      row.clear();
      ++lines;
      i += 2;
    } else {
      ADD_FAILURE() << "unexpected byte " << int{s[i]} << " at " << i;
      ++i;
    }
  }
  std::vector<int> out;
  for (std::size_t half = 0; half < cells.size() * 2; ++half) {
    for (std::size_t x = 0; x < cells[half / 2].size() / 2; ++x) out.push_back(cells[half / 2][x * 2 + half % 2]);
  }
  return out;
}

// Half blocks, and where the character set is not UTF-8 cells of spaces:
// the same lines and columns, the spaces one pixel of a downscale half as
// high, and nothing but printable ASCII, ESC, CR and LF.
TEST(Blocks, CellsShowTheDownscaleInSixteenOrTrueColour) {
  DrawTestFrame();
  for (const term::BlockSize size : {term::BlockSize{80, 60}, term::BlockSize{61, 45}}) {
    for (bool halfBlocks : {true, false}) {
      const term::BlockSize shown = halfBlocks ? size : term::BlockSize{size.width, (size.height + 1) / 2};
      const std::string pixels = term::Downscale(screen::Frame, shown);
      for (bool trueColour : {false, true}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (trueColour ? " 24-bit" : " 16") +
                     (halfBlocks ? " half blocks" : " spaces"));
        const std::string encoded = halfBlocks ? term::EncodeBlocks(screen::Frame, size, trueColour)
                                               : term::EncodeCells(screen::Frame, size, trueColour);
        if (!halfBlocks) {
          EXPECT_EQ(
              std::count_if(encoded.begin(), encoded.end(),
                            [](char c) { return (c < 0x20 || c > 0x7E) && c != '\x1b' && c != '\r' && c != '\n'; }),
              0);
        }
        int lines = 0;
        const std::vector<int> decoded = DecodeBlocks(encoded, trueColour, lines);
        EXPECT_EQ(lines, (size.height + 1) / 2);
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(size.width * lines * 2));
        int wrong = 0;
        for (int y = 0; y < lines * 2; ++y) {
          const int py = halfBlocks ? y : y / 2;
          for (int x = 0; x < size.width; ++x) {
            const int expected = py < shown.height ? pixels[static_cast<std::size_t>(py * size.width + x)] : 0;
            wrong += decoded[static_cast<std::size_t>(y * size.width + x)] != expected;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A picture cut off part way: what ends it.

TEST(CutOff, EndsWhatTheCutLeftOpen) {
  const std::string kittyFirst = "\x1b_Ga=T,f=100,q=2,c=51,r=19,m=1;iVBORw0K";
  const std::string kittyChunk = kittyFirst + "\x1b\\";
  const std::string last = "\x1b_Gm=0;\x1b\\";
  const std::string tmuxSixel = "\x1bPtmux;\x1b\x1bP0;1;0q\"1;1;640;480#0;2;0;0;0";
  const std::string tmuxKittyChunk = term::PassThrough(kittyChunk);
  struct Row {
    const char* name;
    std::string written;
    std::string end;
  } rows[] = {
      {"Nothing", "", ""},
      {"BetweenSequences", "\x1b[0m\x1b[H\x1b[2J", ""},
      {"InsideTheClear", "\x1b[0m\x1b[H\x1b[2", "m"},
      {"AfterAnEsc", "\x1b[0m\x1b", "\\"},
      {"InsideAColour", "\x1b[38;5;1", "m"},
      {"HalfBlockFirstByte", "\x1b[31;41m\xe2", "\x80\x80"},
      {"HalfBlockSecondByte", "\x1b[31;41m\xe2\x96", "\x80"},
      {"WholeHalfBlock", "\x1b[31;41m\xe2\x96\x80", ""},
      {"InsideSixel", "\x1bP0;1;0q\"1;1;640;480#0;2;0;0;0#0!640~-", "\x1b\\"},
      {"SixelsTerminatorHalfSent", "\x1bP0;1;0q#0~\x1b", "\\"},
      {"AfterSixelInTheCursorMove", "\x1bP0;1;0q#0~\x1b\\\x1b[33;1", "m"},
      {"KittyFirstChunk", kittyFirst, "\x1b\\" + last},
      {"KittyBetweenChunks", kittyChunk, last},
      {"KittyLastChunk", kittyChunk + "\x1b_Gm=0;AAAA", "\x1b\\"},
      {"KittyLastChunksTerminatorHalfSent", kittyChunk + "\x1b_Gm=0;AAAA\x1b", "\\"},
      {"KittyWhole", kittyChunk + last, ""},
      {"KittyHeaderCutBeforeItsMore", "\x1b_Ga=T,f=100", "\x1b\\"},
      {"TmuxStartCut", "\x1bPtmu", "\x1b\\"},
      {"TmuxInsideSixel", tmuxSixel, "\x1b\x1b\\\x1b\\"},
      // The lone ESC is the first of a pair: its second makes the inner ESC.
      {"TmuxHalfADoubledEsc", tmuxSixel + "\x1b", "\x1b\\\x1b\\"},
      {"TmuxSixelWhole", term::PassThrough("\x1bP0;1;0q#0~\x1b\\"), ""},
      {"TmuxInsideKitty", "\x1bPtmux;\x1b\x1b_Ga=T,f=100,q=2,m=1;iVBO", "\x1b\x1b\\\x1b\x1b_Gm=0;\x1b\x1b\\\x1b\\"},
      {"TmuxBetweenKittyChunks", tmuxKittyChunk, term::PassThrough(last)},
      {"TmuxKittyWhole", tmuxKittyChunk + term::PassThrough(last), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testing::PrintToString(term::CutOffEnd(row.written)), testing::PrintToString(row.end));
  }
}

// ---------------------------------------------------------------------------
// Replies

TEST(Replies, ParsedAndChosen) {
  using P = term::Protocol;
  const std::string xterm =
      "\x1bP>|XTerm(379)\x1b\\\x1b[4;585;720t\x1b[6;13;6t\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c";
  struct Row {
    const char* name;
    std::string bytes;
    bool tmux;
    P chosen;
    bool sentinel;
  } rows[] = {
      {"Kitty", "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[4;560;720t\x1b[?62;c", false, P::Kitty, true},
      {"KittyRefuses", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62;c", false, P::Blocks, true},
      {"XtermLarge", xterm, false, P::Sixel, true},
      {"SixelAreaTooSmall", "\x1b[4;470;720t\x1b[?63;4c", false, P::Blocks, true},
      {"SixelGeometryTooSmall", "\x1b[4;585;720t\x1b[?2;0;600;600S\x1b[?63;4c", false, P::Blocks, true},
      {"SixelNoSizeKnown", "\x1b[?63;4c", false, P::Blocks, true},
      {"NoSixelAttribute", "\x1b[4;585;720t\x1b[?62;1;6;22c", false, P::Blocks, true},
      {"FourOnlyAsClassIsNotSixel", "\x1b[4;585;720t\x1b[?4c", false, P::Blocks, true},
      {"TmuxByVersion", "\x1bP>|tmux 3.3a\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?1;2;4c", false, P::Blocks, true},
      {"TmuxByEnvironment", xterm, true, P::Blocks, true},
      {"KeysBetweenReplies", "q\x1b[4;585;720tx\x1b[Ay\x1b[?63;4c", false, P::Sixel, true},
      {"CutOffReplies", "\x1b[4;585;720t\x1b[?63;4", false, P::Blocks, false},
      {"Nothing", "", false, P::Blocks, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const term::Replies replies = term::ParseReplies(r.bytes);
    EXPECT_EQ(replies.sentinel, r.sentinel);
    EXPECT_EQ(term::Choose(replies, r.tmux), r.chosen);
  }
  const term::Replies x = term::ParseReplies(xterm);
  EXPECT_EQ(x.version, "XTerm(379)");
  EXPECT_EQ(x.areaWidth, 720);
  EXPECT_EQ(x.areaHeight, 585);
  EXPECT_EQ(x.cellWidth, 6);
  EXPECT_EQ(x.cellHeight, 13);
  EXPECT_EQ(x.sixelWidth, 1000);
  EXPECT_TRUE(x.sixelAttribute);
}

// A reply that comes late, among the keys: read whole and dropped, a key
// behind it left; every key stays a key. Cut short, a reply asks for the
// rest, and is certain to be one as soon as no key starts that way.
TEST(Replies, LateOnesAreToldFromKeys) {
  namespace escape = platform::escape;
  struct Row {
    const char* name;
    std::string bytes;
    bool reply;
    bool last;
    std::size_t certainFrom;  // cut after this many bytes or more, certain to be a reply (0: never)
  } rows[] = {
      {"DeviceAttributes", "\x1b[?63;1;2;4;6;9;15;16;22;28c", true, true, 3},
      {"TextArea", "\x1b[4;585;720t", true, false, 0},
      {"CellSize", "\x1b[6;13;6t", true, false, 0},
      {"SixelGeometry", "\x1b[?2;0;1000;1000S", true, false, 3},
      {"Version", "\x1bP>|XTerm(379)\x1b\\", true, false, 4},
      {"KittyAnswer", "\x1b_Gi=31;OK\x1b\\", true, false, 3},
      {"CursorKey", "\x1b[A", false, false, 0},
      {"ModifiedCursorKey", "\x1b[1;5A", false, false, 0},
      {"FunctionKey", "\x1b[15~", false, false, 0},
      {"AltP", "\x1bPx", false, false, 0},
      {"AltUnderscore", "\x1b_x", false, false, 0},
      {"EscThenKey", "\x1bq", false, false, 0},
      {"StringTooLong", "\x1b_G" + std::string(80, 'A') + "\x1b\\", false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string withKey = row.bytes + "q";
    const auto* bytes = reinterpret_cast<const unsigned char*>(withKey.data());
    const escape::Reply whole = escape::ParseReply(bytes, withKey.size(), true);
    EXPECT_FALSE(whole.needMore);
    EXPECT_EQ(whole.used, row.reply ? row.bytes.size() : 0u);
    EXPECT_EQ(whole.last, row.last);
    for (std::size_t cut = 1; row.reply && cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      const escape::Reply part = escape::ParseReply(bytes, cut, true);
      EXPECT_TRUE(part.needMore);
      EXPECT_EQ(part.certain, row.certainFrom > 0 && cut >= row.certainFrom);
      EXPECT_EQ(escape::ParseReply(bytes, cut, false).used, 0u);
    }
  }
}

}  // namespace
