// The terminal adapter in the real program, on a pseudo-terminal that plays
// a terminal: which picture a scripted set of replies leads to, how long the
// detection may take, and the terminal as it is left on every way out.
#include "fake_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/launch.h"
#include "support/test_support.h"

namespace {

using termtest::Clock;
using termtest::FakeTerminal;

constexpr std::string_view Sentinel = "\x1b[c";
constexpr std::string_view Clear = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view Clean = "\x1b[0m\x1b[?25h";
// The line below the picture during the key wait, and its erasing after it.
constexpr std::string_view KeyHint = "press a key to end";
constexpr std::string_view HintErased = "\r\x1b[K";

enum class Shown { Sixel, Kitty, Blocks, Cells, Nothing };

const char* Name(Shown s) {
  switch (s) {
    case Shown::Sixel:
      return "sixel";
    case Shown::Kitty:
      return "kitty";
    case Shown::Blocks:
      return "blocks";
    case Shown::Cells:
      return "cells";
    case Shown::Nothing:
      break;
  }
  return "nothing";
}

// What the picture after the clear is made of.
Shown Picture(const std::string& output) {
  const std::size_t at = output.find(Clear);
  if (at == std::string::npos) return Shown::Nothing;
  const std::string_view rest = std::string_view(output).substr(at + Clear.size());
  if (rest.starts_with("\x1bP0;1;0q\"1;1;640;480")) return Shown::Sixel;
  if (rest.starts_with("\x1b_Ga=T,f=100,q=2,")) return Shown::Kitty;
  if (rest.starts_with("\x1b[") && rest.find("\xe2\x96\x80") < 40) return Shown::Blocks;
  if (rest.starts_with("\x1b[") && rest.find("m ") < 40) return Shown::Cells;
  return Shown::Nothing;
}

// ovalboth on the terminal, with TERM=xterm-256color, a UTF-8 locale and the
// entries given.
bool StartOvalboth(FakeTerminal& terminal, const std::vector<std::string>& more) {
  std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8"};
  env.insert(env.end(), more.begin(), more.end());
  return terminal.Start(OVALBOTH_EXE, env);
}

// The size of the first kitty picture's PNG in `picture` (its IHDR, in the
// first base64 chunk); {0, 0} when there is none.
struct PngSize {
  int width = 0, height = 0;
};
PngSize KittyPngSize(std::string_view picture) {
  const std::size_t at = picture.find("\x1b_Ga=T,");
  if (at == std::string_view::npos) return {};
  const std::size_t data = picture.find(';', at) + 1;
  static constexpr std::string_view Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned v = 0;
  int bits = 0;
  for (std::size_t i = data; i < picture.size() && bytes.size() < 24; ++i) {
    const std::size_t d = Digits.find(picture[i]);
    if (d == std::string_view::npos) return {};
    v = v << 6 | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>(v >> bits & 0xFF);
    }
  }
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return {};
  const auto word = [&](std::size_t i) {
    int n = 0;
    for (std::size_t k = 0; k < 4; ++k) n = n << 8 | static_cast<unsigned char>(bytes[i + k]);
    return n;
  };
  return {word(16), word(20)};
}

// ovalboth started, the terminal's replies given, and the picture shown
// with the key line below it: the key wait has begun.
bool StartAndShow(FakeTerminal& terminal, const std::string& replies) {
  if (!StartOvalboth(terminal, {}) || !terminal.ReadUntil(Sentinel, 10)) return false;
  terminal.Type(replies);
  return terminal.ReadUntilRaw(KeyHint, 10);
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

TEST(Detection, RepliesChooseThePictureWithinTheBudget) {
  const std::string sixelArea = "\x1b[4;600;800t\x1b[6;15;8t\x1b[?2;0;1000;1000S";
  struct Row {
    const char* name;
    std::vector<std::string> env;
    const char* replies;  // nullptr: the terminal never answers
    std::string extra;    // more replies before the sentinel's
    Shown shown;
    bool asked;
  } rows[] = {
      {"Kitty", {}, "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[?62;c", Shown::Kitty, true},
      {"SixelLargeArea", {}, "\x1bP>|XTerm(379)\x1b\\", sixelArea + "\x1b[?63;1;2;4;6c", Shown::Sixel, true},
      {"SixelSmallArea", {}, "\x1b[4;300;400t", "\x1b[?63;1;2;4;6c", Shown::Blocks, true},
      {"BlocksOnly", {}, "", "\x1b[?62;22c", Shown::Blocks, true},
      {"TmuxByVersion", {}, "\x1bP>|tmux 3.3a\x1b\\", sixelArea + "\x1b[?1;2;4c", Shown::Blocks, true},
      {"TmuxByEnvironment", {"TMUX=/tmp/tmux-0/default,1,0"}, nullptr, "", Shown::Blocks, false},
      {"NeverAnswers", {}, nullptr, "", Shown::Blocks, true},
      {"ForcedKittyNeverAnswers", {"GRAPH_DISPLAY=term:kitty"}, nullptr, "", Shown::Kitty, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartOvalboth(terminal, row.env));
    Clock::time_point asked = Clock::now();
    if (row.asked) {
      ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
      asked = Clock::now();
      if (row.replies) terminal.Type(std::string(row.replies) + row.extra);
    }
    ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10)) << terminal.Stderr();
    const double ms = MsSince(asked);
    EXPECT_EQ(terminal.Output().find(Sentinel) != std::string::npos, row.asked);
    EXPECT_STREQ(Name(Picture(terminal.Output())), Name(row.shown));
    // Nothing of the replies is echoed, and none ends the key wait.
    EXPECT_EQ(terminal.Output().find("600;800t"), std::string::npos);
    EXPECT_EQ(terminal.Output().find("i=31;OK"), std::string::npos);
    terminal.ReadFor(0.05);
    EXPECT_EQ(terminal.Wait(-1), -1) << "a reply was read as the key";
    // Which of the two ended the detection: a silent terminal is waited for
    // the whole budget, an answering one only until the sentinel's reply. The
    // bounds tell the two apart; they are no speed check (a loaded machine
    // stays far inside them).
    // The time runs from when the queries were read here, a little after
    // the program sent them and started its 2000 ms.
    if (row.asked && !row.replies) {
      EXPECT_GE(ms, 1500.0) << "the detection did not wait for its budget";
      EXPECT_LT(ms, 2000.0 + 5000.0) << "the detection did not give up";
    } else {
      EXPECT_LT(ms, 1000.0) << "the detection did not end at the sentinel's reply";
    }
    terminal.Type("q");
    // A terminal that has not answered may be a slow link's round trip
    // away: its replies are waited for, a bounded time, before the end.
    EXPECT_EQ(terminal.Wait(row.asked && !row.replies ? 30 : 10), 0);
    EXPECT_TRUE(terminal.Output().ends_with(Clean));
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
}

// A slow link: the replies come a round trip after the queries. Within the
// budget they still choose the picture; past it, whatever of them comes is
// dropped, in the key wait and at the end, and never ends the wait by itself.
TEST(SlowLink, RepliesChooseThePictureAndAreNeverKeys) {
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[4;600;800t\x1b[6;15;8t";
  const std::string sixel = "\x1bP>|XTerm(379)\x1b\\\x1b[4;600;800t\x1b[6;15;8t\x1b[?2;0;1000;1000S";
  struct Row {
    const char* name;
    std::vector<std::string> env;
    int roundTripMs;     // before the replies; -1: only once the program has given up and shown the picture
    std::string before;  // typed at once, before the round trip
    std::string replies;
    Shown shown;
    bool keyInside;  // the replies hold a key, which ends the run
  } rows[] = {
      {"Kitty300ms", {}, 300, "", kitty + "\x1b[?62;c", Shown::Kitty, false},
      {"Sixel600ms", {}, 600, "", sixel + "\x1b[?63;1;2;4;6c", Shown::Sixel, false},
      {"RemoteWaitsLonger",
       {"SSH_CONNECTION=127.0.0.1 50000 127.0.0.1 22"},
       2500,
       "",
       kitty + "\x1b[?62;c",
       Shown::Kitty,
       false},
      {"AllLate", {}, -1, "", kitty + "\x1b[?62;c", Shown::Blocks, false},
      {"CutOffAtTheBudget", {}, -1, kitty + "\x1b[?6", "2;c", Shown::Kitty, false},
      {"KeyInsideLateReplies", {}, -1, "", "\x1b[4;600;800tq\x1b[6;15;8t\x1b[?62;c", Shown::Blocks, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartOvalboth(terminal, row.env));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
    terminal.Type(row.before);
    if (row.roundTripMs >= 0) {
      terminal.ReadFor(row.roundTripMs / 1000.0);
      terminal.Type(row.replies);
      ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10)) << terminal.Stderr();
    } else {
      ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10)) << terminal.Stderr();
      terminal.Type(row.replies);
    }
    EXPECT_STREQ(Name(Picture(terminal.Output())), Name(row.shown));
    if (row.keyInside) {
      EXPECT_EQ(terminal.Wait(10), 0);
    } else {
      terminal.ReadFor(0.3);
      EXPECT_EQ(terminal.Wait(-1), -1) << "a reply was read as the key";
      terminal.Type("q");
      EXPECT_EQ(terminal.Wait(10), 0);
    }
    EXPECT_EQ(terminal.Output().find("600;800t"), std::string::npos) << "a reply was echoed";
    EXPECT_EQ(testing::PrintToString(terminal.LeftForShell()), testing::PrintToString(std::string()));
    EXPECT_TRUE(terminal.Output().ends_with(Clean));
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
}

// ovalboth through the relay, which holds the bytes delayMs each way and
// writes what was left for the shell to `left`.
bool StartThroughRelay(FakeTerminal& terminal, int delayMs, const std::string& left) {
  return terminal.Start(SLOW_LINK_EXE, {"TERM=xterm-256color", "LANG=C.UTF-8"}, false,
                        {std::to_string(delayMs), left, OVALBOTH_EXE});
}

// The run has ended with the terminal as it was: colours reset, the cursor
// shown, its modes back, nothing echoed and nothing left for the shell.
void ExpectLeftClean(const FakeTerminal& terminal, const termios& before, const std::string& left) {
  EXPECT_TRUE(terminal.Output().ends_with(Clean));
  EXPECT_EQ(terminal.Output().find("600;800t"), std::string::npos) << "a reply was echoed";
  EXPECT_EQ(testing::PrintToString(left), testing::PrintToString(std::string()));
  EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
}

const std::string KittyReplies = "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[4;600;800t\x1b[6;15;8t\x1b[?62;c";
const std::string SixelReplies =
    "\x1bP>|XTerm(379)\x1b\\\x1b[4;600;800t\x1b[6;15;8t\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6c";

// The same through a real relay on 127.0.0.1 that holds each direction's
// bytes 150 or 300 ms (a round trip of 300 or 600 ms), the terminal
// answering at once: the replies choose the picture, the run waits for its
// key, and nothing is left unread for a shell after it.
TEST(SlowLink, ThroughADelayingRelay) {
  struct Row {
    const char* name;
    int delayMs;  // each way
    std::string replies;
    Shown shown;
  } rows[] = {
      {"Kitty300ms", 150, KittyReplies, Shown::Kitty},
      {"Sixel300ms", 150, SixelReplies, Shown::Sixel},
      {"Kitty600ms", 300, KittyReplies, Shown::Kitty},
      {"Sixel600ms", 300, SixelReplies, Shown::Sixel},
  };
  const std::string dir = testsupport::MakeTempDir();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartThroughRelay(terminal, row.delayMs, dir + "/left"));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
    const Clock::time_point asked = Clock::now();
    terminal.Type(row.replies);
    ASSERT_TRUE(terminal.ReadUntil(KeyHint, 10)) << terminal.Stderr();
    testing::Test::RecordProperty(std::string(row.name) + "PictureMsAfterTheQueries", static_cast<int>(MsSince(asked)));
    EXPECT_STREQ(Name(Picture(terminal.Output())), Name(row.shown));
    // Whatever the link still held has come by now, and none of it was a key.
    terminal.ReadFor(2 * row.delayMs / 1000.0 + 0.1);
    EXPECT_EQ(terminal.Wait(-1), -1) << "a reply was read as the key";
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(20), 0) << terminal.Stderr();
    ExpectLeftClean(terminal, before, testsupport::ReadFile(dir + "/left"));
  }
  std::filesystem::remove_all(dir);
}

// A key that comes before the replies, on a link so slow that the detection
// has given up (1.2 and 3 s each way): the key ends the wait, and the
// replies that follow it are read and dropped before the program ends, so
// that the shell after it gets none of them. The terminal here has the key
// typed before it has even had the queries, as a user does who does not
// wait for the picture.
TEST(SlowLink, KeyBeforeTheRepliesLeavesNothingForTheShell) {
  const std::string dir = testsupport::MakeTempDir();
  for (const int delayMs : {1200, 3000}) {
    SCOPED_TRACE(delayMs);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartThroughRelay(terminal, delayMs, dir + "/left"));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 20)) << terminal.Stderr();
    EXPECT_EQ(terminal.Output().find(Clear), std::string::npos) << "the picture came before the queries";
    // The key, and a moment later the replies: they come apart.
    terminal.Type("q");
    terminal.ReadFor(0.2);
    terminal.Type(SixelReplies);
    EXPECT_EQ(terminal.Wait(60), 0) << terminal.Stderr();
    ExpectLeftClean(terminal, before, testsupport::ReadFile(dir + "/left"));
  }
  std::filesystem::remove_all(dir);
}

// Replies that come during the key wait, past the detection's budget, and
// would have chosen another picture draw it again that way, as a resize
// does; replies that change nothing draw nothing again. Over the fake
// terminal's own link and through a relay that holds the bytes 1.2 s each
// way (the replies then come 0.4 s after the budget).
TEST(SlowLink, LateRepliesDrawThePictureAgain) {
  struct Row {
    const char* name;
    int delayMs;  // each way through the relay; 0: no relay, the replies typed once the first picture is out
    std::string replies;
    Shown again;  // Nothing: not drawn again
  } rows[] = {
      {"Kitty", 0, KittyReplies, Shown::Kitty},
      {"Sixel", 0, SixelReplies, Shown::Sixel},
      {"NothingNew", 0, "\x1b[?62;22c", Shown::Nothing},
      {"SixelThroughTheRelay", 1200, SixelReplies, Shown::Sixel},
  };
  const std::string dir = testsupport::MakeTempDir();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    if (row.delayMs > 0) {
      ASSERT_TRUE(StartThroughRelay(terminal, row.delayMs, dir + "/left"));
      ASSERT_TRUE(terminal.ReadUntil(Sentinel, 20)) << terminal.Stderr();
      terminal.Type(row.replies);
      ASSERT_TRUE(terminal.ReadUntil(KeyHint, 20)) << terminal.Stderr();
    } else {
      ASSERT_TRUE(StartOvalboth(terminal, {}));
      ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
      ASSERT_TRUE(terminal.ReadUntil(KeyHint, 10)) << terminal.Stderr();
      terminal.Type(row.replies);
    }
    EXPECT_STREQ(Name(Picture(terminal.Output())), "blocks");
    const std::size_t first = terminal.Output().find(KeyHint);
    if (row.again == Shown::Nothing) {
      terminal.ReadFor(0.3);
      EXPECT_EQ(terminal.Output().find(Clear, first), std::string::npos) << "drawn again for nothing";
    } else {
      ASSERT_TRUE(terminal.ReadUntil(KeyHint, 20, first + KeyHint.size())) << terminal.Stderr();
      EXPECT_STREQ(Name(Picture(terminal.Output().substr(first))), Name(row.again));
    }
    EXPECT_EQ(terminal.Wait(-1), -1) << "a reply was read as the key";
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(20), 0);
    ExpectLeftClean(terminal, before, row.delayMs > 0 ? testsupport::ReadFile(dir + "/left") : terminal.LeftForShell());
  }
  std::filesystem::remove_all(dir);
}

// The picture fits the window and the cursor goes to the line below it: a
// sixel picture at 1:1, a kitty one at 1:1 where the window has the pixels
// and scaled into its cells where it has not; inside tmux by a cursor move
// that tmux sees. A forced kind that the terminal cannot show is said on
// standard error, and half blocks are drawn instead.
TEST(Detection, PictureFitsAndTheCursorGoesBelowIt) {
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c";
  const std::string tmux = "TMUX=/tmp/tmux-0/default,1,0";
  struct Row {
    const char* name;
    int columns, rows;
    std::vector<std::string> env;
    const char* replies;  // nullptr: nothing is asked
    const char* start;    // the picture's first bytes
    const char* end;      // the picture's last bytes, before the key wait's line (the terminal's LF is CR LF)
    const char* said;     // standard error
    PngSize png{};        // a kitty picture's pixels
  } rows[] = {
      // 480 pixels in rows of 15: 32 rows, the cursor on the 33rd.
      {"Sixel",
       100,
       40,
       {},
       "\x1b[6;15;8t\x1b[4;600;800t\x1b[?63;4c",
       "\x1bP0;1;0q\"1;1;640;480",
       "\x1b\\\x1b[33;1H",
       ""},
      {"KittyFits", 100, 40, {}, kitty.c_str(), "\x1b_Ga=T,f=100,q=2,m=1;", "\x1b\\\x1b[25;1H", "", {640, 480}},
      // 19 rows of 20 pixels free: the frame scaled to 506 x 380 pixels, shown as they are.
      {"KittyScaled", 100, 20, {}, kitty.c_str(), "\x1b_Ga=T,f=100,q=2,m=1;", "\x1b\\\x1b[20;1H", "", {506, 380}},
      // tmux's pane has no pixels to tell: its last row.
      {"TmuxSixel",
       100,
       40,
       {tmux, "GRAPH_DISPLAY=term:sixel"},
       nullptr,
       "\x1bPtmux;\x1b\x1bP0;1;0q",
       "\x1b\\\x1b[40;1H",
       ""},
      {"TmuxKitty",
       100,
       40,
       {tmux, "GRAPH_DISPLAY=term:kitty"},
       nullptr,
       "\x1bPtmux;\x1b\x1b_Ga=T,",
       "\x1b\\\x1b[40;1H",
       ""},
      {"ForcedSixelWithout",
       80,
       24,
       {"GRAPH_DISPLAY=term:sixel"},
       "\x1b[?62;22c",
       "\x1b[",
       "\x1b[0m\r\r\n",
       "ovalboth: this terminal cannot show term:sixel; drawn in half blocks instead\r\n"},
      {"ForcedKittyWithout",
       80,
       24,
       {"GRAPH_DISPLAY=term:kitty"},
       "\x1b[?63;4c",
       "\x1b[",
       "\x1b[0m\r\r\n",
       "ovalboth: this terminal cannot show term:kitty; drawn in half blocks instead\r\n"},
      {"ForcedSixelSmallWindow",
       80,
       24,
       {"GRAPH_DISPLAY=term:sixel"},
       "\x1b[?63;4c",
       "\x1bP0;1;0q",
       "\x1b\\\r\r\n",
       ""},
      {"ForcedSixelInScreen",
       80,
       24,
       {"GRAPH_DISPLAY=term:sixel", "STY=1234.pts-0.host"},
       "\x1b[?1;2c",
       "\x1b[",
       "\x1b[0m\r\r\n",
       "ovalboth: this terminal cannot show term:sixel; drawn in half blocks instead\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(row.columns, row.rows);
    ASSERT_TRUE(StartOvalboth(terminal, row.env));
    if (row.replies) {
      ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
      terminal.Type(row.replies);
    }
    // Once the clear has come the picture is out, and a key ends the wait;
    // the whole picture has been read when the program has ended.
    ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10));
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(10), 0);
    const std::string& out = terminal.Output();
    EXPECT_EQ(out.compare(out.find(Clear) + Clear.size(), std::strlen(row.start), row.start), 0);
    EXPECT_TRUE(
        out.ends_with(std::string(row.end) + std::string(KeyHint) + std::string(HintErased) + std::string(Clean)))
        << testing::PrintToString(out.substr(out.size() - 30));
    EXPECT_EQ(terminal.Stderr(), row.said);
    if (row.png.width > 0) {
      const PngSize png = KittyPngSize(out);
      EXPECT_EQ(png.width, row.png.width);
      EXPECT_EQ(png.height, row.png.height);
    }
    if (*row.said != '\0') {
      // On a terminal the refusal takes the line below the picture and the
      // key line the next: both fit below the picture, so none scrolls.
      const std::size_t from = out.find(Clear), to = out.rfind(KeyHint);
      const auto pictureRows = std::count(out.begin() + static_cast<std::ptrdiff_t>(from),
                                          out.begin() + static_cast<std::ptrdiff_t>(to), '\n');
      EXPECT_LE(pictureRows + 2, row.rows);
    }
  }
}

// A key typed the moment the last byte of the picture has been read ends
// the wait, every time: the keys typed ahead were dropped before it.
TEST(KeyWait, KeyTypedAsThePictureCompletesIsNeverLost) {
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    FakeTerminal terminal(100, 40);
    ASSERT_TRUE(StartOvalboth(terminal, {}));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
    terminal.Type("\x1b[6;15;8t\x1b[4;600;800t\x1b[?63;4c");
    ASSERT_TRUE(terminal.ReadUntil("\x1b\\\x1b[33;1H", 10));
    terminal.Type("q");
    ASSERT_EQ(terminal.Wait(10), 0) << "the key was dropped as typed ahead";
  }
}

// During the key wait the line below the picture says that a key ends the
// program, cut to the window's width so that nothing wraps or scrolls; the
// key erases it. Where the terminal has sixel but the window is too small
// for the frame at 1:1, the line also says which window would show it (in
// cells: the frame's pixels over the cell size the terminal gave, and a row
// for the line). Where keys do not come from the terminal it is not said.
TEST(KeyWait, ALineBelowThePictureSaysThatAKeyEndsIt) {
  const std::string xtermSmall = "\x1b[?2;0;480;312S\x1b[?63;1;2;4;6c";  // 80 x 24 cells of 6 x 13 pixels
  struct Row {
    const char* name;
    int columns;
    bool inputFromNull;
    std::string replies;
    std::string said;  // empty: no line
  } rows[] = {
      {"Said", 80, false, "\x1b[?62;22c", std::string(KeyHint)},
      {"CutToANarrowWindow", 12, false, "\x1b[?62;22c", "press a key"},
      {"KeysFromElsewhere", 80, true, "\x1b[?62;22c", ""},
      {"SixelWindowBySixelGeometry", 80, false, xtermSmall,
       "press a key to end; a window of 107x38 or more shows the exact picture"},
      // xterm where window operations are allowed: the largest sixel picture is the window's pixels.
      {"SixelWindowAsLargeAsTheArea", 80, false, "\x1b[4;312;480t\x1b[6;13;6t" + xtermSmall,
       "press a key to end; a window of 107x38 or more shows the exact picture"},
      {"SixelWindowByCellSize", 80, false, "\x1b[6;20;10t\x1b[4;460;800t\x1b[?63;4c",
       "press a key to end; a window of 64x25 or more shows the exact picture"},
      // Cut where a word ends, not inside one.
      {"SixelWindowCut", 40, false, "\x1b[6;20;10t\x1b[4;480;400t\x1b[?63;4c", "press a key to end; a window of 64x25"},
      {"CutBeforeItsSemicolon", 20, false, "\x1b[6;20;10t\x1b[4;480;400t\x1b[?63;4c", "press a key to end"},
      // A largest sixel picture smaller than the frame, whatever the window: no window helps.
      {"SixelLimitOfItsOwn", 80, false, "\x1b[4;480;800t\x1b[?2;0;600;400S\x1b[?63;4c", std::string(KeyHint)},
      {"NoSixel", 80, false, "\x1b[?2;0;480;312S\x1b[?62;22c", std::string(KeyHint)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(row.columns, 24);
    ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, {"TERM=xterm-256color", "LANG=C.UTF-8"}, row.inputFromNull));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
    terminal.Type(row.replies);
    if (!row.inputFromNull) {
      ASSERT_TRUE(terminal.ReadUntil(std::string("\x1b[0m\r\r\n") + row.said, 10));
      terminal.Type("q");
    }
    EXPECT_EQ(terminal.Wait(10), 0);
    const std::string& out = terminal.Output();
    EXPECT_STREQ(Name(Picture(out)), "blocks");
    // The picture's last line ends with the colours reset and a line end.
    const std::string tail =
        row.said.empty() ? std::string(Clean) : row.said + std::string(HintErased) + std::string(Clean);
    EXPECT_TRUE(out.ends_with("\x1b[0m\r\r\n" + tail)) << testing::PrintToString(out.substr(out.size() - 80));
  }
}

// The lines and the widest line, in cells, of half blocks from `text` on.
struct Lines {
  int count = 0, widest = 0;
};
Lines BlockLines(std::string_view text) {
  Lines lines;
  int cells = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xe2\x96\x80") == 0) {
      ++cells;
    } else if (text[i] == '\n') {
      lines.count += cells > 0;
      lines.widest = std::max(lines.widest, cells);
      cells = 0;
    }
  }
  return lines;
}

// A new window size during the key wait: the picture is drawn again to fit
// it, cleared first, the line below it again; a chosen sixel goes to half
// blocks where the window has become too small for it and back where it
// is large enough again. The wait goes on: a key typed with the resize
// still ends it, and so does a signal, and the terminal is left clean.
TEST(KeyWait, ResizeDrawsThePictureAgainToFit) {
  const std::string blocks = "\x1b[?62;22c";
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c";
  const std::string sixel = "\x1b[?2;0;800;600S\x1b[?63;1;2;4;6c";  // 100 x 40 cells of 8 x 15 pixels
  enum class Then { KeyAfterTheRedraw, KeyAtOnce, Terminate };
  struct Size {
    int columns, rows;
    const char* start;  // the redrawn picture's first bytes after the clear
    Lines lines;        // of half blocks
    const char* said;   // the line below it
    PngSize png{};      // a kitty picture's pixels
  };
  const Size smallBlocks{60, 20, "\x1b[", {19, 50}, KeyHint.data()};
  const Size sixelToBlocks{60, 20, "\x1b[", {19, 50}, "press a key to end; a window of 80x33 or more"};
  struct Row {
    const char* name;
    std::string replies;
    std::vector<Size> sizes;
    Then then;
  } rows[] = {
      {"Blocks", blocks, {smallBlocks, {120, 50, "\x1b[", {45, 120}, KeyHint.data()}}, Then::KeyAfterTheRedraw},
      // 14 rows of 20 pixels: the frame scaled to 373 x 280 pixels; at 1:1 once it fits again.
      {"Kitty",
       kitty,
       {{60, 15, "\x1b_Ga=T,f=100,q=2,m=1;", {}, KeyHint.data(), {373, 280}},
        {100, 40, "\x1b_Ga=T,f=100,q=2,m=1;", {}, KeyHint.data(), {640, 480}}},
       Then::KeyAfterTheRedraw},
      {"SixelToBlocksAndBack",
       sixel,
       {sixelToBlocks, {100, 40, "\x1bP0;1;0q\"1;1;640;480", {}, KeyHint.data()}},
       Then::KeyAfterTheRedraw},
      {"KeyTypedWithTheResize", blocks, {smallBlocks}, Then::KeyAtOnce},
      {"SignalAfterTheResize", blocks, {smallBlocks}, Then::Terminate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartAndShow(terminal, row.replies));
    for (const Size& size : row.sizes) {
      SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
      const std::size_t from = terminal.Output().size();
      terminal.Resize(size.columns, size.rows);
      if (row.then == Then::KeyAtOnce) {
        terminal.Type("q");
        break;
      }
      ASSERT_TRUE(terminal.ReadUntil(size.said, 10, from)) << testing::PrintToString(terminal.Output().substr(from));
      const std::string_view redrawn = std::string_view(terminal.Output()).substr(from);
      const std::size_t clear = redrawn.find(Clear);
      ASSERT_NE(clear, std::string_view::npos);
      EXPECT_EQ(redrawn.substr(0, clear).find("\x1b_Ga=d"), row.replies == kitty ? 0 : std::string_view::npos)
          << "a kitty picture is deleted before it is drawn again, and only then";
      const std::string_view picture = redrawn.substr(clear + Clear.size());
      EXPECT_TRUE(picture.starts_with(size.start)) << testing::PrintToString(std::string(picture.substr(0, 40)));
      const Lines lines = BlockLines(picture.substr(0, picture.find(size.said)));
      EXPECT_EQ(lines.count, size.lines.count);
      EXPECT_EQ(lines.widest, size.lines.widest);
      const PngSize png = KittyPngSize(picture);
      EXPECT_EQ(png.width, size.png.width);
      EXPECT_EQ(png.height, size.png.height);
    }
    if (row.then == Then::Terminate) {
      ::kill(terminal.Pid(), SIGTERM);
      EXPECT_EQ(terminal.Wait(10), 128 + SIGTERM);
    } else {
      if (row.then == Then::KeyAfterTheRedraw) {
        terminal.ReadFor(0.05);
        EXPECT_EQ(terminal.Wait(-1), -1) << "the resize ended the wait";
        terminal.Type("q");
      }
      EXPECT_EQ(terminal.Wait(10), 0) << "the key was lost";
    }
    EXPECT_TRUE(terminal.Output().ends_with(Clean));
    EXPECT_EQ(testing::PrintToString(terminal.LeftForShell()), testing::PrintToString(std::string()));
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
}

// A sixel picture that a resize leaves as it is, whole on the screen, is
// not sent again: only the key line below it is written again, for the new
// width. Once the process goes on after a stop (fg), the shell has written
// over the screen: every picture is drawn again, that one too.
TEST(KeyWait, PictureDrawnAgainOnlyWhereTheScreenLostIt) {
  const std::string sixel = "\x1b[?2;0;800;600S\x1b[?63;1;2;4;6c";  // 100 x 40 cells of 8 x 15 pixels
  enum class Then { Resize, StopAndGoOn };
  struct Row {
    const char* name;
    std::string replies;
    Then then;
    bool again;
  } rows[] = {
      {"SixelResizedAndStillFitting", sixel, Then::Resize, false},
      {"SixelAfterAStop", sixel, Then::StopAndGoOn, true},
      {"BlocksAfterAStop", "\x1b[?62;22c", Then::StopAndGoOn, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(100, 40);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartAndShow(terminal, row.replies));
    const std::size_t from = terminal.Output().size();
    if (row.then == Then::Resize) {
      terminal.Resize(90, 45);
    } else {
      ::kill(terminal.Pid(), SIGSTOP);
      ::kill(terminal.Pid(), SIGCONT);
    }
    ASSERT_TRUE(terminal.ReadUntil(KeyHint, 10, from)) << testing::PrintToString(terminal.Output().substr(from));
    const std::string again = terminal.Output().substr(from);
    EXPECT_EQ(again.find(Clear) != std::string::npos, row.again);
    if (!row.again) {
      EXPECT_EQ(testing::PrintToString(again.substr(0, 80)), testing::PrintToString("\r\x1b[J" + std::string(KeyHint)));
    }
    terminal.ReadFor(0.05);
    EXPECT_EQ(terminal.Wait(-1), -1) << "the wait ended";
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(10), 0);
    EXPECT_TRUE(terminal.Output().ends_with(Clean));
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
}

// Half blocks only where the locale's character set is UTF-8; elsewhere
// cells of spaces, and no byte that a Latin-1 terminal takes for a control.
TEST(Locale, HalfBlocksOnlyWhereTheCharacterSetIsUtf8) {
  struct Row {
    const char* name;
    std::vector<std::string> env;
    Shown shown;
  } rows[] = {
      {"Utf8", {}, Shown::Blocks},
      {"C", {"LANG=C"}, Shown::Cells},
      {"NoLocaleAtAll", {"LANG="}, Shown::Cells},
      {"LcAllOverrides", {"LC_ALL=POSIX"}, Shown::Cells},
      {"LcCtypeDecides", {"LANG=C", "LC_CTYPE=C.utf8"}, Shown::Blocks},
      {"Utf8NotInstalledJudgedByName", {"LANG=xx_YY.UTF-8"}, Shown::Blocks},
      {"Latin1NotInstalled", {"LANG=xx_YY.ISO-8859-1"}, Shown::Cells},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(80, 24);
    ASSERT_TRUE(StartOvalboth(terminal, row.env));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
    terminal.Type("\x1b[?62;22c");
    ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10));
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(10), 0);
    EXPECT_STREQ(Name(Picture(terminal.Output())), Name(row.shown));
    if (row.shown == Shown::Cells) {
      const std::string& out = terminal.Output();
      EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
    }
  }
}

TEST(Detection, DumbTerminalGetsNothing) {
  for (const char* term : {"TERM=dumb", "TERM="}) {
    SCOPED_TRACE(term);
    FakeTerminal terminal(100, 40);
    ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, {term}));
    EXPECT_EQ(terminal.Wait(10), 1);
    EXPECT_EQ(terminal.Output(), "");
    EXPECT_NE(terminal.Stderr().find("no display found; set GRAPH_DISPLAY=png:FILE"), std::string::npos);
  }
}

// A window whose rows just hold the frame's 480 pixels has no row left for
// the cursor and the key line: sixel there would scroll the top row away, so
// half blocks are shown, and the line names the window that one row more
// makes (xterm as a VT340, cells of 6 x 13 pixels; and cells of 8 x 15).
TEST(Detection, SixelKeepsARowBelowThePicture) {
  struct Row {
    const char* name;
    int columns, rows, cellWidth, cellHeight;
    Shown shown;
    const char* said;
  } rows[] = {
      {"FrameFillsEveryRow", 107, 37, 6, 13, Shown::Blocks,
       "press a key to end; a window of 107x38 or more shows the exact picture"},
      {"ARowBelow", 107, 38, 6, 13, Shown::Sixel, "press a key to end"},
      {"FrameFillsEveryRowOf15", 110, 32, 8, 15, Shown::Blocks,
       "press a key to end; a window of 80x33 or more shows the exact picture"},
      {"ARowBelowOf15", 110, 33, 8, 15, Shown::Sixel, "press a key to end"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(row.columns, row.rows);
    ASSERT_TRUE(StartOvalboth(terminal, {}));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
    terminal.Type("\x1b[4;" + std::to_string(row.rows * row.cellHeight) + ";" +
                  std::to_string(row.columns * row.cellWidth) + "t\x1b[6;" + std::to_string(row.cellHeight) + ";" +
                  std::to_string(row.cellWidth) + "t\x1b[?63;1;2;4;6c");
    // The key line comes last, once the picture is out.
    ASSERT_TRUE(terminal.ReadUntil(row.said, 10)) << terminal.Stderr();
    EXPECT_STREQ(Name(Picture(terminal.Output())), Name(row.shown));
    terminal.Type("q");
    EXPECT_EQ(terminal.Wait(10), 0);
  }
}

// A forced term on a terminal that TERM does not name says which it is.
TEST(Detection, ForcedTermSaysWhatTermLacks) {
  struct Row {
    const char* name;
    std::vector<std::string> env;
    const char* why;
  } rows[] = {{"Dumb", {"TERM=dumb"}, "TERM is dumb"},
              {"Empty", {"TERM="}, "TERM is not set"},
              {"Unset", {}, "TERM is not set"}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.env.push_back("GRAPH_DISPLAY=term");
    FakeTerminal terminal(100, 40);
    ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, row.env));
    EXPECT_EQ(terminal.Wait(10), 1);
    EXPECT_EQ(terminal.Output(), "");
    EXPECT_NE(terminal.Stderr().find(std::string("ovalboth: cannot draw in the terminal: ") + row.why + "\r\n"),
              std::string::npos)
        << terminal.Stderr();
  }
}

// Types the keys, or with none sends the signal.
void TypeOrSignal(FakeTerminal& terminal, const char* typed, int signal) {
  if (typed) {
    terminal.Type(typed);
  } else {
    ::kill(terminal.Pid(), signal);
  }
}

// Every way out leaves the modes as they were, the colours reset and the
// cursor visible below the picture.
TEST(LeavingTheTerminal, CleanOnEveryWayOut) {
  struct Row {
    const char* name;
    const char* typed;  // nullptr: a signal instead
    int signal;
    int code;
  } rows[] = {
      {"Key", "x", 0, 0},
      {"FunctionKey", "\x1b[15~", 0, 0},
      {"CtrlC", "\x03", 0, 128 + SIGINT},
      {"Terminate", nullptr, SIGTERM, 128 + SIGTERM},
      {"HangUp", nullptr, SIGHUP, 128 + SIGHUP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTerminal terminal(80, 24);
    const termios before = terminal.Modes();
    ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, {"TERM=xterm-256color"}));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
    terminal.Type("\x1b[?62;22c");
    ASSERT_TRUE(terminal.ReadUntilRaw(Clear, 10));
    TypeOrSignal(terminal, row.typed, row.signal);
    EXPECT_EQ(terminal.Wait(10), row.code);
    EXPECT_TRUE(terminal.Output().ends_with(Clean)) << terminal.Output().substr(terminal.Output().size() - 20);
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
}

// A key while the replies are still awaited ends the wait at once: the key
// line is erased and the terminal's colours and cursor given back straight
// away. The run then reads on until the replies' last has come, and drops
// it, before the modes go back and the shell takes over.
TEST(LeavingTheTerminal, KeyEndsTheWaitAtOnceWhileTheRepliesAreAwaited) {
  FakeTerminal terminal(100, 40);
  const termios before = terminal.Modes();
  ASSERT_TRUE(StartOvalboth(terminal, {}));
  ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
  ASSERT_TRUE(terminal.ReadUntilRaw(KeyHint, 10));  // the asking has given up
  terminal.Type("q");
  ASSERT_TRUE(terminal.ReadUntil(std::string(HintErased) + std::string(Clean), 5));
  EXPECT_EQ(terminal.Wait(-1), -1) << "the run did not wait for the replies";
  EXPECT_EQ(terminal.Modes().c_lflag & ECHO, 0u) << "the modes went back before the replies came";
  terminal.Type("\x1b[4;600;800t\x1b[?62;22c");
  EXPECT_EQ(terminal.Wait(10), 0);
  EXPECT_TRUE(terminal.Output().ends_with(Clean));
  EXPECT_EQ(testing::PrintToString(terminal.LeftForShell()), testing::PrintToString(std::string()));
  EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
}

// The bytes end outside any sequence: after the last ESC one whole control
// sequence, and then only whole UTF-8 characters, or a string terminator
// with nothing open (where the cut came just after an ESC).
bool EndsInText(std::string_view bytes) {
  if (bytes.ends_with("\x1b\\")) return EndsInText(bytes.substr(0, bytes.size() - 2));
  std::size_t i = 0;
  if (const std::size_t esc = bytes.rfind('\x1b'); esc != std::string_view::npos) {
    if (bytes.compare(esc, 2, "\x1b[") != 0) return false;
    i = esc + 2;
    while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) ++i;
    if (i == bytes.size() || bytes[i] < 0x40 || bytes[i] > 0x7e) return false;
    ++i;
  }
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    const std::size_t more = lead < 0x80 ? 0 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 4;
    for (std::size_t k = 0; k < more; ++k, ++i) {
      if (more == 4 || i == bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80) return false;
    }
  }
  return true;
}

// An ending signal while the picture is being written to a terminal that
// has stopped reading: the PNG and the record are finished while it still
// reads nothing. Once it reads again it gets the picture's start, what ends
// the sequence the cut left open, the colours reset and the cursor shown;
// the run ends by the signal.
TEST(LeavingTheTerminal, SignalWhileThePictureIsWrittenFinishesTheFilesFirst) {
  const std::string dir = testsupport::MakeTempDir();
  ASSERT_TRUE(testsupport::ExitedWith(
      testsupport::Run(
          {.exe = OVALBOTH_EXE, .set = {"GRAPH_DISPLAY=png:" + dir + "/expected.png,record:" + dir + "/expected.txt"}}),
      0));
  const std::string png = dir + "/picture.png", record = dir + "/record.txt";
  struct Row {
    const char* name;
    const char* typed;  // nullptr: the signal is sent
    int signal;
  } rows[] = {
      {"Terminate", nullptr, SIGTERM},
      {"HangUp", nullptr, SIGHUP},
      {"CtrlC", "\x03", SIGINT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(png);
    std::filesystem::remove(record);
    // Half blocks at 1:1 are half a megabyte, far more than a
    // pseudo-terminal holds: read no further than the clear, the picture
    // cannot be written whole.
    FakeTerminal terminal(640, 241);
    const termios before = terminal.Modes();
    ASSERT_TRUE(StartOvalboth(terminal, {"GRAPH_DISPLAY=term,png:" + png + ",record:" + record}));
    ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
    terminal.Type("\x1b[?62;22c");
    ASSERT_TRUE(terminal.ReadUntil(Clear, 10));
    TypeOrSignal(terminal, row.typed, row.signal);
    for (int i = 0; i < 1000 && !(std::filesystem::exists(png) && std::filesystem::exists(record)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(testsupport::ReadFile(png) == testsupport::ReadFile(dir + "/expected.png")) << "the PNG";
    // Every call up to the key wait: a run ended by a signal closes no graphics.
    std::string calls = testsupport::ReadFile(dir + "/expected.txt");
    calls.resize(calls.size() - std::strlen("CloseGraph\n"));
    EXPECT_TRUE(testsupport::ReadFile(record) == calls) << "the record";
    EXPECT_EQ(terminal.Wait(10), 128 + row.signal);
    const std::string& out = terminal.Output();
    ASSERT_TRUE(out.ends_with(Clean)) << testing::PrintToString(
        out.substr(out.size() - std::min<std::size_t>(out.size(), 30)));
    const std::size_t start = out.find(Clear) + Clear.size();
    const std::string_view picture = std::string_view(out).substr(start, out.size() - Clean.size() - start);
    EXPECT_LT(std::count(picture.begin(), picture.end(), '\n'), 240) << "the picture was not cut";
    EXPECT_TRUE(EndsInText(picture)) << testing::PrintToString(std::string(picture.substr(picture.size() - 20)));
    EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
  }
  std::filesystem::remove_all(dir);
}

// A resize while the picture is still on its way to a terminal that reads
// slowly (here: not until the resize) ends that picture where it is cut,
// with what ends its open sequence, and sends only the picture for the new
// size, not the rest of the old one.
TEST(KeyWait, ResizeDuringASlowPictureSendsOnlyTheNewOne) {
  FakeTerminal terminal(640, 241);  // half a megabyte of half blocks, far more than the terminal holds
  const termios before = terminal.Modes();
  ASSERT_TRUE(StartOvalboth(terminal, {}));
  ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10));
  terminal.Type("\x1b[?62;22c");
  ASSERT_TRUE(terminal.ReadUntil(Clear, 10));
  terminal.Resize(100, 40);
  ASSERT_TRUE(terminal.ReadUntil(KeyHint, 10)) << terminal.Stderr();
  const std::string& out = terminal.Output();
  const std::size_t first = out.find(Clear) + Clear.size();
  const std::size_t second = out.find(Clear, first);
  ASSERT_NE(second, std::string::npos);
  const std::string_view cut = std::string_view(out).substr(first, second - first);
  EXPECT_LT(std::count(cut.begin(), cut.end(), '\n'), 240) << "the old picture was sent whole";
  EXPECT_TRUE(EndsInText(cut)) << testing::PrintToString(std::string(cut.substr(cut.size() - 20)));
  const Lines lines = BlockLines(std::string_view(out).substr(second));
  EXPECT_EQ(lines.count, 38);
  EXPECT_EQ(lines.widest, 100);
  terminal.Type("q");
  EXPECT_EQ(terminal.Wait(10), 0);
  EXPECT_TRUE(terminal.Output().ends_with(Clean));
  EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
}

TEST(LeavingTheTerminal, EndOfInputEndsTheWait) {
  // Standard output on the terminal, standard input at its end: the replies
  // come through the controlling terminal, the picture is shown and the key
  // wait ends at once.
  FakeTerminal terminal(80, 24);
  const termios before = terminal.Modes();
  ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, {"TERM=xterm-256color"}, true));
  ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr() << testing::PrintToString(terminal.Output());
  terminal.Type("\x1b_Gi=31;OK\x1b\\\x1b[?62;c");
  EXPECT_EQ(terminal.Wait(10), 0);
  EXPECT_STREQ(Name(Picture(terminal.Output())), "kitty");
  EXPECT_TRUE(terminal.Output().ends_with(Clean));
  EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
}

// The same with a terminal that answers late, past the asking's bound: the
// run does not end before its replies have come, and leaves none of them
// for the shell.
TEST(LeavingTheTerminal, EndOfInputStillReadsTheLateReplies) {
  FakeTerminal terminal(80, 24);
  const termios before = terminal.Modes();
  ASSERT_TRUE(terminal.Start(OVALBOTH_EXE, {"TERM=xterm-256color"}, true));
  ASSERT_TRUE(terminal.ReadUntil(Sentinel, 10)) << terminal.Stderr();
  ASSERT_TRUE(terminal.ReadUntil(Clear, 10)) << terminal.Stderr();
  terminal.Type("\x1b_Gi=31;OK\x1b\\\x1b[?62;c");
  EXPECT_EQ(terminal.Wait(10), 0);
  EXPECT_TRUE(terminal.Output().ends_with(Clean));
  EXPECT_EQ(testing::PrintToString(terminal.LeftForShell()), testing::PrintToString(std::string()));
  EXPECT_TRUE(termtest::SameModes(before, terminal.Modes()));
}

}  // namespace

namespace {

// Without a terminal nothing is sent anywhere: a forced term fails at the
// start like a window that cannot open, and standard output stays empty.
TEST(NoTerminal, ForcedTermFailsAndWritesNothing) {
  for (const char* display : {"GRAPH_DISPLAY=term", "GRAPH_DISPLAY=term:sixel", "GRAPH_DISPLAY=term:kitty"}) {
    SCOPED_TRACE(display);
    const auto r = testsupport::Run({.exe = OVALBOTH_EXE, .set = {display, "TERM=xterm-256color"}});
    EXPECT_TRUE(testsupport::ExitedWith(r, 1));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ovalboth: cannot draw in the terminal: standard output is not a terminal\r\n"
              "BGI Error: Graphics not initialized (use InitGraph)\r\n");
  }
  const auto bad = testsupport::Run({.exe = OVALBOTH_EXE, .set = {"GRAPH_DISPLAY=term:ascii"}});
  EXPECT_TRUE(testsupport::ExitedWith(bad, 1));
  EXPECT_NE(bad.err.find("unknown display adapter \"term:ascii\" (use window, term,"), std::string::npos);
}

}  // namespace
