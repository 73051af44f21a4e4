// The picture in real terminals: xterm and mlterm (sixel) and kitty (kitty graphics) on
// a private X server, compared pixel by pixel with the PNG of the same
// drawing; tmux (half blocks), its screen read back cell by cell. A terminal
// that is not installed is skipped with a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "display/term/term_graphics.h"
#include "display_harness.h"
#include "screen/screen.h"
#include "support/launch.h"
#include "support/test_support.h"

extern "C" unsigned long XDefaultRootWindow(_XDisplay*);  // Xlib's, whose header clashes with the test macros

namespace {

namespace screen = platform::screen;
namespace term = platform::term;
using displaytest::Image;
using displaytest::Rgb8;

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const std::string& path) { return testsupport::ReadFile(path); }

// The drawing as a PNG, made without any terminal.
Image ExpectedPicture(const std::string& dir) {
  const std::string png = dir + "/expected.png";
  EXPECT_TRUE(testsupport::ExitedWith(testsupport::Run({.exe = OVALBOTH_EXE, .set = {"GRAPH_DISPLAY=png:" + png}}), 0));
  return displaytest::ReadPng(png);
}

// Differing pixels of the best place of `picture` in the top-left corner of
// `shot` (the terminal's border and padding are a few pixels at most).
int Differences(const Image& shot, const Image& picture) {
  int best = picture.width * picture.height;
  for (int oy = 0; oy <= 12; ++oy) {
    for (int ox = 0; ox <= 12; ++ox) {
      if (ox + picture.width > shot.width || oy + picture.height > shot.height) continue;
      int wrong = 0;
      for (int y = 0; y < picture.height && wrong < best; ++y) {
        for (int x = 0; x < picture.width; ++x) wrong += !(shot.At(x + ox, y + oy) == picture.At(x, y));
      }
      best = std::min(best, wrong);
    }
  }
  return best;
}

// The shell command that runs the program with GRAPH_DISPLAY=display, its
// exit code to dir/rc; with a delay, behind the slow link that holds each
// direction's bytes that long, what it left unread to dir/left.
std::string Shell(const std::string& dir, const std::string& display, int delayMs = 0) {
  const std::string link =
      delayMs > 0 ? std::string(SLOW_LINK_EXE " ") + std::to_string(delayMs) + " " + dir + "/left " : std::string();
  return "GRAPH_DISPLAY=" + display + " " + link + OVALBOTH_EXE " 2>" + dir + "/err; echo $? >" + dir + "/rc; sleep 60";
}

// Waits up to 5 s for the shell of Shell to write the program's exit code,
// which must be 0.
void ExpectExitedWithZero(const std::string& dir) {
  for (int i = 0; i < 100 && Slurp(dir + "/rc").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Slurp(dir + "/rc"), "0\n") << Slurp(dir + "/err");
}

using WindowStep = std::function<void(const displaytest::XServer&, unsigned long)>;

// Runs the program in the terminal started by `command` (its window titled
// `title`), does `first` once the window is there, waits until the screen
// shows `expected`; with `shown`, does that then and waits for `expected`
// again; then types a key.
void PictureInTerminal(const std::string& title, const std::vector<std::string>& command, const Image& expected,
                       const std::string& dir, const WindowStep& first = {}, const WindowStep& shown = {}) {
  displaytest::XServer server("1024x768x24");
  ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
  displaytest::Process terminal(command[0], {command.begin() + 1, command.end()},
                                {"DISPLAY=" + server.Name(), "LIBGL_ALWAYS_SOFTWARE=1"});
  const unsigned long window = displaytest::WaitForWindow(server.Connection(), title, 60);
  ASSERT_NE(window, 0ul) << terminal.Stderr();
  if (first) first(server, window);
  const auto differences = [&] {
    int wrong = expected.width * expected.height;
    // Generous: the terminals draw with a software renderer, and a loaded
    // machine with two cores takes many seconds for the first frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wrong > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      wrong =
          Differences(displaytest::Screenshot(server.Connection(), XDefaultRootWindow(server.Connection())), expected);
    }
    return wrong;
  };
  EXPECT_EQ(differences(), 0) << "differing pixels; " << Slurp(dir + "/err");
  if (shown) {
    shown(server, window);
    EXPECT_EQ(differences(), 0) << "differing pixels after the step; " << Slurp(dir + "/err");
  }
  EXPECT_EQ(Slurp(dir + "/rc"), "") << "the run ended before its key";
  EXPECT_TRUE(displaytest::TypeKey(server, window, "q"));
  ExpectExitedWithZero(dir);
}

// The PNG in a sixel terminal's colours, which are percentages: 170 is sent
// as 67 %, which comes back as 171 where the terminal rounds and as 170
// where it truncates, and 85 as 33 %, which comes back as 84.
Image InSixelColours(Image picture, bool truncated = false) {
  const uint8_t light = truncated ? 170 : 171;
  for (Rgb8& p : picture.pixels) {
    for (uint8_t* c : {&p.r, &p.g, &p.b}) *c = *c == 170 ? light : *c == 85 ? 84 : *c;
  }
  return picture;
}

// xterm as a VT340 with 256 colour registers, 110 x 42 cells (or the
// geometry given), its background #123456, running `shell`.
std::vector<std::string> XtermSixelCommand(const std::string& title, const std::string& shell,
                                           const std::string& geometry = "110x42") {
  return {"/usr/bin/xterm",
          "-ti",
          "vt340",
          "-xrm",
          "XTerm*decTerminalID: vt340",
          "-xrm",
          "XTerm*numColorRegisters: 256",
          "-geometry",
          geometry + "+0+0",
          "-b",
          "0",
          "-bg",
          "#123456",
          "-fg",
          "white",
          "-title",
          title,
          "-e",
          "sh",
          "-c",
          shell};
}

TEST(RealTerminal, XtermShowsTheSixelPicture) {
  if (!Installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = InSixelColours(ExpectedPicture(dir));
  ASSERT_EQ(expected.width, screen::Width);
  PictureInTerminal("term-sixel", XtermSixelCommand("term-sixel", Shell(dir, "term:sixel")), expected, dir);
  std::filesystem::remove_all(dir);
}

// xterm as a VT340 at its default 80 x 24 cells has 480 x 312 pixels: half
// blocks, with the line below them naming the window that would show the
// sixel picture. Made that large during the key wait, the window gets the
// exact sixel picture, and the run still waits for its key.
TEST(RealTerminal, XtermMadeLargeEnoughDuringTheWaitShowsTheSixelPicture) {
  if (!Installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup.sh installs it)";
  if (!Installed("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = InSixelColours(ExpectedPicture(dir));
  ASSERT_EQ(expected.width, screen::Width);
  const auto largeEnough = [&](const displaytest::XServer& server, unsigned long window) {
    // The half blocks are out once the top-left cell is no longer the background.
    bool drawn = false;
    for (int i = 0; i < 600 && !drawn; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const Image shot = displaytest::Screenshot(server.Connection(), window);
      drawn = shot.width >= 480 && !(shot.At(3, 3) == Rgb8{0x12, 0x34, 0x56});
    }
    ASSERT_TRUE(drawn) << "no picture; " << Slurp(dir + "/err");
    // The cells are 6 x 13 pixels: 110 x 42 of them are the window of the sixel tests.
    ASSERT_TRUE(displaytest::Resize(server, window, 110 * 6, 42 * 13));
  };
  PictureInTerminal("term-resize", XtermSixelCommand("term-resize", Shell(dir, "term"), "80x24"), expected, dir,
                    largeEnough);
  std::filesystem::remove_all(dir);
}

// The drawing's PNG scaled to `size` as the program scales it for the half
// blocks and a small kitty window: palette indices, row by row.
std::string ScaledAsTheProgramScales(const Image& picture, term::BlockSize size) {
  static uint8_t frame[screen::Height][screen::Width];
  for (int y = 0; y < screen::Height; ++y) {
    for (int x = 0; x < screen::Width; ++x) {
      const Rgb8 p = picture.At(x, y);
      for (uint8_t i = 0; i < 16; ++i) {
        if (screen::Palette[i].r == p.r && screen::Palette[i].g == p.g && screen::Palette[i].b == p.b) frame[y][x] = i;
      }
    }
  }
  return term::Downscale(frame, size);
}

// xterm as a VT340 at the boundary sizes, cells of 6 x 13 pixels: at
// 107 x 38 the sixel picture fits with the key line below it and is shown
// exact, at the window's top; at 107 x 37 it would fill every row and the
// key line would scroll its top away, so the half blocks are shown (here as
// cells of spaces, LANG=C), 36 rows of them from the top row on, each cell
// black exactly where the scaled frame is.
TEST(RealTerminal, XtermAtTheBoundarySizesNeverScrolls) {
  if (!Installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  {
    SCOPED_TRACE("107 x 38");
    PictureInTerminal("term-107x38", XtermSixelCommand("term-107x38", Shell(dir, "term"), "107x38"),
                      InSixelColours(expected), dir);
  }
  SCOPED_TRACE("107 x 37");
  std::filesystem::remove(dir + "/rc");
  const term::BlockSize fit = term::FitBlocks(107, 37);
  const term::BlockSize cells{fit.width, (fit.height + 1) / 2};
  ASSERT_EQ(cells.height, 36);
  const std::string scaled = ScaledAsTheProgramScales(expected, cells);
  displaytest::XServer server("1024x768x24");
  ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
  const std::string title = "term-107x37";
  const std::vector<std::string> command = XtermSixelCommand(title, "LANG=C " + Shell(dir, "term"), "107x37");
  displaytest::Process terminal(command[0], {command.begin() + 1, command.end()},
                                {"DISPLAY=" + server.Name(), "LIBGL_ALWAYS_SOFTWARE=1"});
  const unsigned long window = displaytest::WaitForWindow(server.Connection(), title, 60);
  ASSERT_NE(window, 0ul) << terminal.Stderr();
  // Cells that are not as the scaled frame says: black, or another colour.
  int wrong = cells.width * cells.height;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (wrong > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Image shot = displaytest::Screenshot(server.Connection(), window);
    if (shot.width < cells.width * 6 || shot.height < cells.height * 13) continue;
    wrong = 0;
    for (int r = 0; r < cells.height; ++r) {
      for (int c = 0; c < cells.width; ++c) {
        const Rgb8 p = shot.At(c * 6 + 3, r * 13 + 6);
        const bool black = p.r == 0 && p.g == 0 && p.b == 0;
        wrong += black != (scaled[static_cast<std::size_t>(r * cells.width + c)] == 0);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "cells not as the scaled frame; " << Slurp(dir + "/err");
  EXPECT_EQ(Slurp(dir + "/rc"), "") << "the run ended before its key";
  EXPECT_TRUE(displaytest::TypeKey(server, window, "q"));
  ExpectExitedWithZero(dir);
  std::filesystem::remove_all(dir);
}

// mlterm answers with sixel among its attributes and gets the exact
// picture by itself (its percent colours truncated); no scroll bar, so the
// picture is at the window's corner.
TEST(RealTerminal, MltermShowsTheSixelPicture) {
  if (!Installed("mlterm")) GTEST_SKIP() << "mlterm is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = InSixelColours(ExpectedPicture(dir), true);
  ASSERT_EQ(expected.width, screen::Width);
  PictureInTerminal("term-mlterm",
                    {"/usr/bin/mlterm", "--sbmod=none", "-g", "110x42+0+0", "-b", "#123456", "-f", "white", "-T",
                     "term-mlterm", "-e", "sh", "-c", "HOME=" + dir + " " + Shell(dir, "term")},
                    expected, dir);
  std::filesystem::remove_all(dir);
}

// kitty with a window of the given pixels, its background #123456 and its
// cursor drawn in that colour, running the program with GRAPH_DISPLAY=display
// (behind the slow link with a delay).
std::vector<std::string> KittyCommand(const std::string& title, int width, int height, const std::string& dir,
                                      const std::string& display, int delayMs = 0) {
  return {"/usr/bin/kitty",
          "--config",
          "NONE",
          "--title",
          title,
          "-o",
          "background=#123456",
          "-o",
          "cursor=#123456",
          "-o",
          "window_padding_width=0",
          "-o",
          "initial_window_width=" + std::to_string(width),
          "-o",
          "initial_window_height=" + std::to_string(height),
          "-o",
          "remember_window_size=no",
          "-o",
          "placement_strategy=top-left",
          "sh",
          "-c",
          "HOME=" + dir + " " + Shell(dir, display, delayMs)};
}

TEST(RealTerminal, KittyShowsTheGraphicsPicture) {
  if (!Installed("kitty")) GTEST_SKIP() << "kitty is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  PictureInTerminal("term-kitty", KittyCommand("term-kitty", 720, 560, dir, "term:kitty"), expected, dir);
  std::filesystem::remove_all(dir);
}

// Stopped with its picture on the screen, the screen cleared meanwhile (as
// the shell's lines after Ctrl-Z scroll it away), and continued (fg): the
// exact picture is drawn again, in xterm and in kitty.
TEST(RealTerminal, GoingOnAfterAStopDrawsThePictureAgain) {
  const bool xterm = Installed("xterm"), kitty = Installed("kitty");
  if (!xterm && !kitty) GTEST_SKIP() << "neither xterm nor kitty is installed (scripts/setup.sh installs them)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  // The program itself in place of the shell that starts it, its number in dir/pid.
  const std::string program = "sh -c 'echo $$ >" + dir + "/pid; exec " OVALBOTH_EXE "'";
  const auto stopClearAndGoOn = [&](const displaytest::XServer&, unsigned long) {
    const pid_t pid = std::atoi(Slurp(dir + "/pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    {
      std::ofstream screen("/proc/" + std::to_string(pid) + "/fd/1");
      screen << "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[H\x1b[2Jstopped\r\n" << std::flush;
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
  };
  for (const bool sixel : {true, false}) {
    if (!(sixel ? xterm : kitty)) continue;
    SCOPED_TRACE(sixel ? "xterm" : "kitty");
    std::filesystem::remove(dir + "/rc");
    std::filesystem::remove(dir + "/pid");
    const std::string title = sixel ? "term-fg-xterm" : "term-fg-kitty";
    std::vector<std::string> command =
        sixel ? XtermSixelCommand(title, Shell(dir, "term")) : KittyCommand(title, 720, 560, dir, "term");
    std::string& shell = command.back();
    shell.replace(shell.find(OVALBOTH_EXE), std::string_view(OVALBOTH_EXE).size(), program);
    PictureInTerminal(title, command, sixel ? InSixelColours(expected) : expected, dir, {}, stopClearAndGoOn);
  }
  std::filesystem::remove_all(dir);
}

// Behind a slow link of a 300 and a 600 ms round trip, as over ssh to the
// other side of the world: each terminal still answers in time to get its
// exact picture, not forced but chosen, the run waits for its key, and
// nothing is left unread for a shell after it. At a 2.4 s round trip the
// replies come after the detection has given up: half blocks first, then,
// once they have come, the exact picture.
TEST(RealTerminal, SlowLinkStillGetsTheExactPicture) {
  const bool xterm = Installed("xterm"), kitty = Installed("kitty");
  if (!xterm && !kitty) GTEST_SKIP() << "neither xterm nor kitty is installed (scripts/setup.sh installs them)";
  if (!xterm) std::printf("xterm is not installed: only kitty is tried\n");
  if (!kitty) std::printf("kitty is not installed: only xterm is tried\n");
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  for (const int delayMs : {150, 300, 1200}) {
    for (const bool sixel : {true, false}) {
      if (!(sixel ? xterm : kitty)) continue;
      SCOPED_TRACE(std::string(sixel ? "xterm, " : "kitty, ") + std::to_string(2 * delayMs) + " ms round trip");
      std::filesystem::remove(dir + "/rc");
      std::filesystem::remove(dir + "/left");
      const std::string title = sixel ? "term-slow-sixel" : "term-slow-kitty";
      if (sixel) {
        PictureInTerminal(title, XtermSixelCommand(title, Shell(dir, "term", delayMs)), InSixelColours(expected), dir);
      } else {
        PictureInTerminal(title, KittyCommand(title, 720, 560, dir, "term", delayMs), expected, dir);
      }
      EXPECT_EQ(testing::PrintToString(Slurp(dir + "/left")), testing::PrintToString(std::string()));
    }
  }
  std::filesystem::remove_all(dir);
}

// A key typed as soon as the window is there, on a link of 3 s each way: it
// comes to the program after the detection has given up and before the
// replies, and ends the run; the replies that follow it are read and
// dropped before the program ends, so nothing is left for the shell.
TEST(RealTerminal, KeyBeforeTheRepliesOverASlowLinkLeavesNothingForTheShell) {
  const bool xterm = Installed("xterm"), kitty = Installed("kitty");
  if (!xterm && !kitty) GTEST_SKIP() << "neither xterm nor kitty is installed (scripts/setup.sh installs them)";
  const std::string dir = testsupport::MakeTempDir();
  for (const bool sixel : {true, false}) {
    if (!(sixel ? xterm : kitty)) continue;
    SCOPED_TRACE(sixel ? "xterm" : "kitty");
    std::filesystem::remove(dir + "/rc");
    std::filesystem::remove(dir + "/left");
    const std::string title = sixel ? "term-key-xterm" : "term-key-kitty";
    displaytest::XServer server("1024x768x24");
    ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
    const std::vector<std::string> command =
        sixel ? XtermSixelCommand(title, Shell(dir, "term", 3000)) : KittyCommand(title, 720, 560, dir, "term", 3000);
    displaytest::Process terminal(command[0], {command.begin() + 1, command.end()},
                                  {"DISPLAY=" + server.Name(), "LIBGL_ALWAYS_SOFTWARE=1"});
    const unsigned long window = displaytest::WaitForWindow(server.Connection(), title, 60);
    ASSERT_NE(window, 0ul) << terminal.Stderr();
    EXPECT_TRUE(displaytest::TypeKey(server, window, "q"));
    // The key's way there, the replies' way back, the relay's last round trip.
    for (int i = 0; i < 600 && Slurp(dir + "/rc").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Slurp(dir + "/rc"), "0\n") << Slurp(dir + "/err");
    EXPECT_EQ(testing::PrintToString(Slurp(dir + "/left")), testing::PrintToString(std::string()));
  }
  std::filesystem::remove_all(dir);
}

// kitty at its default window size, 640 x 400: the picture is scaled into
// the window with its shape kept and a row free below it, so nothing
// scrolls away. The picture is where the screen is not the background
// (kitty's cursor and text, the key wait's line on the free row, are drawn
// in the background colour here).
// The box of what is not the background in kitty's window, once it has
// stayed the same and ends above the window's bottom (before kitty's first
// frame the whole window is black; a picture not yet drawn again for a
// smaller window runs to its bottom). Empty (right < 0) on time-out.
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool operator==(const Box&) const = default;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
Box SettledPicture(const displaytest::XServer& server, unsigned long window, int& windowHeight) {
  Box box, last;
  Image shot;
  for (int i = 0; i < 600 && (box.right < 0 || box.bottom + 1 >= shot.height || !(box == last)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    last = box;
    box = Box{};
    shot = displaytest::Screenshot(server.Connection(), window);
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const Rgb8 p = shot.At(x, y);
        if (p.r == 0x12 && p.g == 0x34 && p.b == 0x56) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
  }
  windowHeight = shot.height;
  return box.bottom + 1 >= shot.height ? Box{} : box;
}

// The picture in kitty's window is scaled into it: whole, not scrolled, 4:3
// but for whole cells (kitty's are at most 20 pixels), smaller than the
// frame, a row free below it.
bool ScaledIntoTheWindow(const Box& box, int windowHeight) {
  return box.right >= 0 && box.top <= 2 && std::abs(box.Width() * 3 - box.Height() * 4) <= 4 * 20 &&
         box.Height() < screen::Height && box.bottom + 20 <= windowHeight;
}

// At 1:1, the frame's own size.
bool AtOneToOne(const Box& box, int) { return box.Width() == screen::Width && box.Height() == screen::Height; }

// Expects the settled picture to be `wanted` for the window's height within
// 30 s: kitty on a loaded machine may hold a passing state, the old picture
// half gone, for longer than the settling takes to see.
void ExpectPicture(const displaytest::XServer& server, unsigned long window,
                   const std::function<bool(const Box&, int)>& wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int windowHeight = 0;
  Box box;
  do box = SettledPicture(server, window, windowHeight);
  while (!wanted(box, windowHeight) && std::chrono::steady_clock::now() < until);
  EXPECT_TRUE(wanted(box, windowHeight)) << "the picture is " << box.Width() << " x " << box.Height() << " at ("
                                         << box.left << ", " << box.top << ") in a window " << windowHeight << " high";
}

// Runs the program in kitty with a window of the given pixels, its text and
// cursor in the background colour so that only the picture is not the
// background; does `body` once the window is there, then types the key.
void InKittyPictureOnly(const std::string& title, int width, int height,
                        const std::function<void(const displaytest::XServer&, unsigned long)>& body) {
  const std::string dir = testsupport::MakeTempDir();
  displaytest::XServer server("1024x768x24");
  ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
  std::vector<std::string> command = KittyCommand(title, width, height, dir, "term");
  command.insert(command.begin() + 3, {"-o", "foreground=#123456"});
  displaytest::Process terminal(command[0], {command.begin() + 1, command.end()},
                                {"DISPLAY=" + server.Name(), "LIBGL_ALWAYS_SOFTWARE=1"});
  const unsigned long window = displaytest::WaitForWindow(server.Connection(), title, 60);
  ASSERT_NE(window, 0ul) << terminal.Stderr();
  body(server, window);
  EXPECT_EQ(Slurp(dir + "/rc"), "") << "the run ended before its key; " << Slurp(dir + "/err");
  EXPECT_TRUE(displaytest::TypeKey(server, window, "q"));
  ExpectExitedWithZero(dir);
  std::filesystem::remove_all(dir);
}

// Scaled by the program, by the half blocks' rule, and shown by kitty at its
// own pixels: every pixel is the scaled frame's, so the one-pixel lines of
// the axes and the oval stay whole.
TEST(RealTerminal, KittyScalesThePictureIntoASmallWindow) {
  if (!Installed("kitty")) GTEST_SKIP() << "kitty is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  InKittyPictureOnly("term-kitty-small", 640, 400, [&](const displaytest::XServer& server, unsigned long window) {
    ExpectPicture(server, window, ScaledIntoTheWindow);
    int windowHeight = 0;
    const Box box = SettledPicture(server, window, windowHeight);
    ASSERT_GT(box.Width(), 0);
    const std::string scaled = ScaledAsTheProgramScales(expected, {box.Width(), box.Height()});
    const Image shot = displaytest::Screenshot(server.Connection(), window);
    int wrong = 0;
    for (int y = 0; y < box.Height(); ++y) {
      for (int x = 0; x < box.Width(); ++x) {
        const screen::Rgb& c =
            screen::Palette[static_cast<uint8_t>(scaled[static_cast<std::size_t>(y * box.Width() + x)])];
        wrong += !(shot.At(box.left + x, box.top + y) == Rgb8{c.r, c.g, c.b});
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels not the scaled frame's in " << box.Width() << " x " << box.Height();
  });
  std::filesystem::remove_all(dir);
}

// A window made smaller during the key wait gets the picture scaled into
// it, and made large again the picture at 1:1.
TEST(RealTerminal, KittyResizedDuringTheWaitDrawsThePictureAgain) {
  if (!Installed("kitty")) GTEST_SKIP() << "kitty is not installed (scripts/setup.sh installs it)";
  if (!Installed("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  InKittyPictureOnly("term-kitty-resize", 720, 560, [](const displaytest::XServer& server, unsigned long window) {
    ExpectPicture(server, window, AtOneToOne);
    ASSERT_TRUE(displaytest::Resize(server, window, 640, 400));
    ExpectPicture(server, window, ScaledIntoTheWindow);
    ASSERT_TRUE(displaytest::Resize(server, window, 720, 560));
    ExpectPicture(server, window, AtOneToOne);
  });
}

// ---------------------------------------------------------------------------
// tmux: the pane's cells with their colours.

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Palette index of every half cell: the upper half from the foreground, the
// lower from the background of each U+2580; -1 where a cell holds anything
// else. The colour state runs on across lines, as a terminal's does.
std::vector<std::vector<int>> ReadCells(const std::string& capture) {
  // The terminal's colour numbers in palette order; the table is its own inverse.
  constexpr int FromTerminal[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  std::vector<std::vector<int>> halves;  // row by row, two rows per line
  std::vector<int> upper, lower;
  int fg = -1, bg = -1;
  for (std::size_t i = 0; i < capture.size();) {
    if (capture.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = capture.find('m', i);
      std::vector<int> p;
      std::string number;
      for (std::size_t k = i + 2; k <= end; ++k) {
        if (capture[k] == ';' || k == end) {
          p.push_back(number.empty() ? 0 : std::stoi(number));
          number.clear();
        } else {
          number += capture[k];
        }
      }
      for (std::size_t j = 0; j < p.size(); ++j) {
        const int n = p[j];
        if (n == 0)
          fg = bg = -1;
        else if (n == 39)
          fg = -1;
        else if (n == 49)
          bg = -1;
        else if (n >= 30 && n <= 37)
          fg = FromTerminal[n - 30];
        else if (n >= 90 && n <= 97)
          fg = FromTerminal[n - 90 + 8];
        else if (n >= 40 && n <= 47)
          bg = FromTerminal[n - 40];
        else if (n >= 100 && n <= 107)
          bg = FromTerminal[n - 100 + 8];
        else if ((n == 38 || n == 48) && j + 2 < p.size() && p[j + 1] == 5 && p[j + 2] < 16) {
          (n == 38 ? fg : bg) = FromTerminal[p[j + 2]];
          j += 2;
        }
      }
      i = end + 1;
    } else if (capture.compare(i, 3, "\xe2\x96\x80") == 0) {
      upper.push_back(fg);
      lower.push_back(bg);
      i += 3;
    } else if (capture[i] == ' ') {  // a cell of a picture of spaces: both halves its background
      upper.push_back(bg);
      lower.push_back(bg);
      ++i;
    } else if (capture[i] == '\n') {
      halves.push_back(upper);
      halves.push_back(lower);
      upper.clear();
      lower.clear();
      ++i;
    } else {
      upper.push_back(-1);
      lower.push_back(-1);
      ++i;
    }
  }
  return halves;
}

// The palette indices of a picture in the palette's colours.
term::FrameRows PaletteFrame(const Image& picture) {
  static uint8_t frame[screen::Height][screen::Width];
  for (int y = 0; y < screen::Height; ++y) {
    for (int x = 0; x < screen::Width; ++x) {
      const Rgb8 p = picture.At(x, y);
      for (uint8_t c = 0; c < 16; ++c) {
        if (screen::Palette[c].r == p.r && screen::Palette[c].g == p.g && screen::Palette[c].b == p.b) frame[y][x] = c;
      }
    }
  }
  return frame;
}

// xterm in a locale that is not UTF-8 takes bytes 0x80 to 0x9f as controls
// (0x96 starts a protected area that the screen's erase then leaves). The
// picture of spaces shows there cell by cell in its 24-bit colours, and in
// a UTF-8 locale the half blocks half cell by half cell; the shell's clear
// afterwards leaves nothing of either.
TEST(RealTerminal, XtermShowsHalfBlocksOrSpacesThatClearLeaves) {
  if (!Installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  const bool dejaVu = std::system("fc-list 'DejaVu Sans Mono' 2>/dev/null | grep -q .") == 0;
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "LANG=C.UTF-8" : "LANG=C");
    if (utf8 && !dejaVu) {
      std::printf("DejaVu Sans Mono is not installed (scripts/setup.sh installs it): no half blocks in xterm\n");
      continue;
    }
    std::filesystem::remove(dir + "/rc");
    const term::BlockSize size = term::FitBlocks(100, 40);
    // Pixels of the picture, `parts` of them one above the other in a cell.
    const int parts = utf8 ? 2 : 1;
    const term::BlockSize shown{size.width, utf8 ? size.height : (size.height + 1) / 2};
    const std::string pixels = term::Downscale(PaletteFrame(expected), shown);
    displaytest::XServer server("1024x768x24");
    ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
    const std::string shell = "COLORTERM=truecolor GRAPH_DISPLAY=term " OVALBOTH_EXE " 2>" + dir + "/err; echo $? >" +
                              dir + "/rc; printf '\\033[?25l\\033[H\\033[2J'; sleep 60";
    const std::string locale = utf8 ? "C.UTF-8" : "C";
    // The half block is in the font: xterm's bitmap font here has Latin-1 only.
    std::vector<std::string> args{"-geometry", "100x40+0+0", "-b",         "0",  "-bg", "#123456", "-fg",
                                  "white",     "-title",     "term-cells", "-e", "sh",  "-c",      shell};
    if (utf8) args.insert(args.begin(), {"-fa", "DejaVu Sans Mono", "-fs", "9"});
    displaytest::Process terminal("/usr/bin/xterm", args,
                                  {"DISPLAY=" + server.Name(), "LANG=" + locale, "LC_ALL=" + locale});
    const unsigned long window = displaytest::WaitForWindow(server.Connection(), "term-cells", 60);
    ASSERT_NE(window, 0ul) << terminal.Stderr();
    // The centre pixel of each part of a cell in the palette colour of its pixel.
    const auto wrongPixels = [&](const Image& shot) {
      const int cellWidth = shot.width / 100, cellHeight = shot.height / 40;
      int wrong = 0;
      for (int y = 0; y < shown.height; ++y) {
        const int sy = y / parts * cellHeight + cellHeight * (2 * (y % parts) + 1) / (2 * parts);
        for (int x = 0; x < shown.width; ++x) {
          const screen::Rgb& c = screen::Palette[int{pixels[static_cast<std::size_t>(y * shown.width + x)]}];
          const Rgb8 p = shot.At(x * cellWidth + cellWidth / 2, sy);
          wrong += p.r != c.r || p.g != c.g || p.b != c.b;
        }
      }
      return wrong;
    };
    const auto untilClear = [&](const Image& shot) {
      int left = 0;
      for (const Rgb8& p : shot.pixels) left += p.r != 0x12 || p.g != 0x34 || p.b != 0x56;
      return left;
    };
    int wrong = -1;
    for (int i = 0; i < 600 && wrong != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const Image shot = displaytest::Screenshot(server.Connection(), window);
      if (shot.width >= 100 && shot.height >= 40) wrong = wrongPixels(shot);
    }
    EXPECT_EQ(wrong, 0) << "differing pixels of " << shown.width << " x " << shown.height << "; "
                        << Slurp(dir + "/err");
    EXPECT_TRUE(displaytest::TypeKey(server, window, "q"));
    ExpectExitedWithZero(dir);
    int left = -1;
    for (int i = 0; i < 100 && left != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = untilClear(displaytest::Screenshot(server.Connection(), window));
    }
    EXPECT_EQ(left, 0) << "pixels the clear left";
  }
  std::filesystem::remove_all(dir);
}

// Polls tmux's pane `t` for up to 20 s (a loaded machine may take its time
// to start the program) until it shows the downscale of `frame` to `size`
// cell by cell: half blocks, or with !utf8 cells of spaces, each a pixel
// of half the height. The half cells that differ at the end, -1 when the
// pane never had the picture's rows.
int WrongHalfCells(const std::string& tmux, term::FrameRows frame, term::BlockSize size, bool utf8) {
  const term::BlockSize shown = utf8 ? size : term::BlockSize{size.width, (size.height + 1) / 2};
  const std::string pixels = term::Downscale(frame, shown);
  int wrong = -1;
  for (int attempt = 0; attempt < 400 && wrong != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::vector<int>> halves = ReadCells(Output(tmux + " capture-pane -e -N -p -t t"));
    if (halves.size() < static_cast<std::size_t>(size.height)) continue;
    wrong = 0;
    for (int y = 0; y < size.height; ++y) {
      const int py = utf8 ? y : y / 2;
      for (int x = 0; x < size.width; ++x) {
        const std::vector<int>& row = halves[static_cast<std::size_t>(y)];
        const int cell = static_cast<std::size_t>(x) < row.size() ? row[static_cast<std::size_t>(x)] : -1;
        wrong += cell != pixels[static_cast<std::size_t>(py * size.width + x)];
      }
    }
  }
  return wrong;
}

// Half blocks in a UTF-8 locale, cells of spaces in one that is not: cell
// by cell the downscale, twice as high for the half blocks.
TEST(RealTerminal, TmuxShowsTheHalfBlocksOrSpaces) {
  if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  const term::FrameRows frame = PaletteFrame(expected);
  const term::BlockSize size = term::FitBlocks(100, 40);
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "LANG=C.UTF-8" : "LANG=C");
    std::filesystem::remove(dir + "/rc");
    // A server of its own for each row: the last row's server may still be
    // on its way out when the next one starts.
    const std::string tmux =
        "LC_ALL=C.UTF-8 tmux -f /dev/null -L term-test-" + std::to_string(::getpid()) + (utf8 ? "-utf8" : "-c");
    Output(tmux + " new-session -d -x 100 -y 40 -s t 'env -u COLORTERM -u LC_ALL -u LC_CTYPE LANG=" +
           (utf8 ? "C.UTF-8 " : "C ") + Shell(dir, "term") + "' 2>&1");
    EXPECT_EQ(WrongHalfCells(tmux, frame, size, utf8), 0)
        << "differing half cells of " << size.width << " x " << size.height << "; " << Slurp(dir + "/err");
    Output(tmux + " send-keys -t t q");
    ExpectExitedWithZero(dir);
    Output(tmux + " kill-server 2>/dev/null");
  }
  std::filesystem::remove_all(dir);
}

// A window made smaller and then larger during the key wait: each time the
// half blocks are drawn again at the new size, cell by cell the downscale,
// and the run still waits for its key.
TEST(RealTerminal, TmuxResizedDuringTheWaitDrawsTheHalfBlocksAgain) {
  if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const Image expected = ExpectedPicture(dir);
  ASSERT_EQ(expected.width, screen::Width);
  const term::FrameRows frame = PaletteFrame(expected);
  const std::string tmux = "LC_ALL=C.UTF-8 tmux -f /dev/null -L term-resize-" + std::to_string(::getpid());
  Output(tmux + " new-session -d -x 100 -y 40 -s t 'env -u COLORTERM LANG=C.UTF-8 " + Shell(dir, "term") + "' 2>&1");
  struct Window {
    int columns, rows;
  };
  for (const Window window : {Window{100, 40}, Window{60, 20}, Window{120, 50}}) {
    SCOPED_TRACE(std::to_string(window.columns) + " x " + std::to_string(window.rows));
    Output(tmux + " resize-window -t t -x " + std::to_string(window.columns) + " -y " + std::to_string(window.rows));
    const term::BlockSize size = term::FitBlocks(window.columns, window.rows);
    EXPECT_EQ(WrongHalfCells(tmux, frame, size, true), 0)
        << "differing half cells of " << size.width << " x " << size.height << "; " << Slurp(dir + "/err");
  }
  EXPECT_EQ(Slurp(dir + "/rc"), "") << "the run ended before its key";
  Output(tmux + " send-keys -t t q");
  ExpectExitedWithZero(dir);
  Output(tmux + " kill-server 2>/dev/null");
  std::filesystem::remove_all(dir);
}

// tmux with passthrough: after a forced sixel or kitty picture tmux's own
// cursor is below it, moved there by a cursor move tmux sees; without it
// tmux's cursor stays on the second row and the shell writes over the
// picture. With no client attached tmux takes its cells as 32 pixels high
// at most, so the 480 rows of the frame cover 15 rows of cells or more.
TEST(RealTerminal, TmuxPassthroughLeavesItsCursorBelowThePicture) {
  if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  for (const char* display : {"term:sixel", "term:kitty"}) {
    SCOPED_TRACE(display);
    std::filesystem::remove(dir + "/rc");
    {
      std::FILE* conf = std::fopen((dir + "/tmux.conf").c_str(), "w");
      ASSERT_NE(conf, nullptr);
      std::fputs("set -g allow-passthrough on\n", conf);
      std::fclose(conf);
    }
    // A server of its own for each kind: the one just killed may still be
    // going away under load, and a new session on its socket then finds no server.
    const std::string tmux = "tmux -f " + dir + "/tmux.conf -L term-pass-" + std::to_string(::getpid()) + "-" +
                             std::string(display).substr(5);
    Output(tmux + " new-session -d -x 100 -y 40 -s t '" + Shell(dir, display) + "' 2>&1");
    int cursorY = -1;
    for (int attempt = 0; attempt < 100 && cursorY < 15; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cursorY = std::atoi(Output(tmux + " display -p -t t '#{cursor_y}'").c_str());
    }
    EXPECT_GE(cursorY, 15) << Slurp(dir + "/err");
    Output(tmux + " send-keys -t t q");
    ExpectExitedWithZero(dir);
    Output(tmux + " kill-server 2>/dev/null");
  }
  std::filesystem::remove_all(dir);
}

// GNU screen passes no sixel picture on: a forced sixel is said to be
// impossible there, on standard error, and half blocks are drawn; none of
// the sixel data shows as text on screen's screen.
TEST(RealTerminal, ScreenRefusesForcedSixelAndShowsHalfBlocks) {
  if (!Installed("screen")) GTEST_SKIP() << "GNU screen is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  const std::string session = "term-screen-" + std::to_string(::getpid());
  Output("LANG=C.UTF-8 screen -c /dev/null -dmS " + session + " -h 0 sh -c '" + Shell(dir, "term:sixel") + "' 2>&1");
  std::string err;
  for (int i = 0; i < 100 && err.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    err = Slurp(dir + "/err");
  }
  EXPECT_EQ(err, "ovalboth: this terminal cannot show term:sixel; drawn in half blocks instead\r\n");
  Output("screen -S " + session + " -X hardcopy " + dir + "/screen.txt");
  std::string shown;
  for (int i = 0; i < 100 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = Slurp(dir + "/screen.txt");
  }
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("640;480"), std::string::npos) << "the sixel data shows as text";
  EXPECT_EQ(shown.find("#15;2;"), std::string::npos) << "the sixel data shows as text";
  Output("screen -S " + session + " -X stuff q");
  ExpectExitedWithZero(dir);
  Output("screen -S " + session + " -X quit 2>/dev/null");
  std::filesystem::remove_all(dir);
}

}  // namespace
