// The programs on a Wayland desktop: weston with its X11 backend inside a
// private Xvfb, so that keys typed into weston's window reach the program,
// and what the user sees is weston's window. Natively on Wayland, when the
// user asks for SDL's Wayland driver, and through XWayland when both kinds
// of display are named. weston not installed: the tests are skipped.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using displaytest::Compositor;
using displaytest::Image;
using displaytest::Process;
using displaytest::XServer;

constexpr double Patience = 20;  // seconds any single step may take before the test gives up

enum class Setting {
  Wayland,           // WAYLAND_DISPLAY only
  WaylandByRequest,  // both displays, and SDL_VIDEODRIVER=wayland
  Desktop,           // both displays: the program chooses
};

const char* Name(Setting s) {
  return s == Setting::Wayland ? "Wayland" : s == Setting::WaylandByRequest ? "WaylandByRequest" : "Desktop";
}

class OnWeston : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!displaytest::Installed("weston")) GTEST_SKIP() << "weston is not installed (scripts/setup.sh installs it)";
    dir_ = testsupport::MakeTempDir();
    pngPath_ = dir_ + "/screen.png";
    std::filesystem::create_directory(dir_ + "/no-plugins");
    expected_ = displaytest::PictureWithoutWindow(OVALBOTH_EXE, dir_);
    ASSERT_EQ(expected_.width, 640);
  }
  void TearDown() override {
    Stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A fresh weston, on the X server of the test's earlier ones, if any.
  void StartWeston(bool xwayland, const Compositor::Options& hidpi = {}) {
    // An X screen that holds weston's output windows, side by side.
    const int width = std::max(2200, (hidpi.width + hidpi.secondWidth) * hidpi.scale + 100);
    const int height = std::max(1200, std::max(hidpi.height, hidpi.secondHeight) * hidpi.scale + 100);
    if (!server_) server_ = std::make_unique<XServer>(std::to_string(width) + "x" + std::to_string(height) + "x24");
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
    Compositor::Options options = hidpi;
    options.xwayland = xwayland;
    weston_ = std::make_unique<Compositor>(*server_, options);
    ASSERT_TRUE(weston_->Ok()) << weston_->Trouble();
    shown_ = weston_->Output();
  }
  // ovalboth in a window on a fresh weston, with a PNG beside it; back once
  // weston's output shows the picture at `scale`, at place_. Without
  // `plugin` libdecor finds no plugin to draw a title bar with.
  void Start(Setting setting, int scale = 2, const Compositor::Options& hidpi = {}, bool plugin = true) {
    StartWeston(setting != Setting::Wayland, hidpi);
    if (HasFatalFailure()) return;
    std::vector<std::string> env = weston_->Environment();
    if (setting != Setting::Wayland) env.push_back("DISPLAY=" + weston_->XDisplay());
    if (setting == Setting::WaylandByRequest) env.push_back("SDL_VIDEODRIVER=wayland");
    if (!plugin) env.push_back("LIBDECOR_PLUGIN_DIR=" + dir_ + "/no-plugins");
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    // A Wayland window draws through Mesa's GL driver, which SDL unloads at
    // its end: what the driver keeps then has no module for the leak
    // checker's list to name.
    if (setting != Setting::Desktop || plugin) env.push_back("LSAN_OPTIONS=detect_leaks=0");
    if (hidpi.secondWidth != 0) {
      // The pointer on the second output's panel: the window opens there.
      // The keyboard is where the user works too, before the window opens.
      shown_ = weston_->SecondOutput();
      PointTo(shown_, hidpi.secondWidth / 2, 4);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(displaytest::Focus(*server_, shown_));
    }
    std::filesystem::remove(pngPath_);
    program_ = std::make_unique<Process>(OVALBOTH_EXE, std::vector<std::string>{}, [&] {
      env.push_back("GRAPH_DISPLAY=window,png:" + pngPath_);
      return env;
    }());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
    while ((place_ = displaytest::FindPicture(Output(), expected_, scale)).x < 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), until)
          << "weston never showed the picture at scale " << scale << "; running: " << program_->Running()
          << "; at scale 1 on the output looked at: " << displaytest::FindPicture(Output(), expected_, 1).x
          << "; on the first output: "
          << displaytest::FindPicture(displaytest::Screenshot(server_->Connection(), weston_->Output()), expected_, 1).x
          << "; stderr: " << program_->Stderr();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    display_ = OnXWayland() ? weston_->XDisplay() : "wayland-test";
  }
  Image Output() { return displaytest::Screenshot(server_->Connection(), shown_); }
  // The pointer to (x, y) on `output`, back once weston has drawn its
  // cursor there: weston reads the pointer's moves from the X server in its
  // own time, and a window that opens before it has would be placed on the
  // output the pointer was on.
  void PointTo(unsigned long output, int x, int y) {
    auto underPointer = [&] {
      const Image now = displaytest::Screenshot(server_->Connection(), output);
      std::vector<displaytest::Rgb8> patch;
      for (int dy = 0; dy < 24 && y + dy < now.height; ++dy)
        for (int dx = -8; dx < 24; ++dx)
          if (x + dx >= 0 && x + dx < now.width) patch.push_back(now.At(x + dx, y + dy));
      return patch;
    };
    const auto before = underPointer();
    ASSERT_TRUE(displaytest::MovePointer(*server_, output, x, y));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
    while (underPointer() == before) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "weston never drew its cursor where the pointer went";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The window is XWayland's, not a native Wayland one.
  bool OnXWayland() { return !weston_->XDisplay().empty() && displaytest::HasWindow(weston_->XDisplay(), "ovalboth"); }
  // A title bar above the picture: in each of the rows just above it, as
  // wide as it, most pixels are of one colour (a title bar's shade may
  // change from row to row), where weston's desktop has a pattern.
  bool Decorated(int scale) {
    const Image now = Output();
    int plain = 0, rows = 0;
    for (int y = std::max(0, place_.y - 12); y < place_.y - 4; ++y, ++rows) {
      std::map<std::tuple<int, int, int>, int> counts;
      int most = 0;
      for (int x = place_.x; x < place_.x + 640 * scale; ++x)
        most = std::max(most, ++counts[{now.At(x, y).r, now.At(x, y).g, now.At(x, y).b}]);
      plain += most * 2 > 640 * scale;
    }
    return rows > 0 && plain == rows;
  }
  // How many colours the output shows where the picture is.
  std::size_t ColoursOfPicture(int scale) {
    const Image now = Output();
    std::set<std::tuple<int, int, int>> colours;
    for (int y = place_.y; y < place_.y + 480 * scale; ++y)
      for (int x = place_.x; x < place_.x + 640 * scale; ++x)
        colours.insert({now.At(x, y).r, now.At(x, y).g, now.At(x, y).b});
    return colours.size();
  }
  void Stop() {
    program_.reset();
    weston_.reset();
    server_.reset();
  }

  std::string dir_, pngPath_, display_;
  Image expected_;
  displaytest::Place place_;
  unsigned long shown_ = 0;            // the output window the picture is looked for in
  std::vector<std::string> extraEnv_;  // for the program, beside what Start gives it
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Compositor> weston_;
  std::unique_ptr<Process> program_;
};

// Where both displays are there and the user names no driver, the window is
// native where libdecor's plugin can decorate it (weston does not decorate
// Wayland windows itself), else XWayland's, which weston decorates. Asked
// for natively without the plugin, the window has no title bar.
TEST_F(OnWeston, ShowsThePictureExactlyAndOneKeyEndsIt) {
  struct Case {
    Setting setting;
    bool plugin, xwayland, decorated;
  };
  for (const Case& c : {Case{Setting::Wayland, true, false, true}, Case{Setting::WaylandByRequest, true, false, true},
                        Case{Setting::Desktop, true, false, true}, Case{Setting::Desktop, false, true, true},
                        Case{Setting::WaylandByRequest, false, false, false}}) {
    SCOPED_TRACE(std::string(Name(c.setting)) + (c.plugin ? " with" : " without") + " libdecor's plugin");
    Start(c.setting, 2, {}, c.plugin);
    if (HasFatalFailure()) return;
    EXPECT_EQ(OnXWayland(), c.xwayland);
    EXPECT_EQ(Decorated(2), c.decorated);
    ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
    EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
    EXPECT_EQ(program_->Stderr(), "");
    const Image written = displaytest::ReadPng(pngPath_);
    EXPECT_TRUE(written.pixels == expected_.pixels) << "the PNG is not the picture of a run without a window";
    Stop();
  }
}

// On an output of scale 2 the picture is enlarged by the largest whole
// number of the output's own pixels that fits it: 900 x 700 logical pixels
// hold 2 (3 would be 960 wide), 1000 x 800 hold 3, which a window sized in
// whole logical scales would show at 2. Each of its device pixels is the
// picture's own, not the compositor's enlargement: the picture's 4
// colours and no others. The window the program chooses there is the
// native one, decorated; XWayland's would be enlarged with filtering.
TEST_F(OnWeston, ScaledOutputShowsThePictureSharp) {
  struct Case {
    int width, height, scale;
  };
  for (const Case& c : {Case{900, 700, 2}, Case{1000, 800, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Start(Setting::Desktop, c.scale, {.width = c.width, .height = c.height, .scale = 2});
    if (HasFatalFailure()) return;
    EXPECT_FALSE(OnXWayland());
    EXPECT_TRUE(Decorated(c.scale));
    EXPECT_EQ(ColoursOfPicture(c.scale), 4U);
    ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
    EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
    Stop();
  }
}

// Made fullscreen by the compositor (its kiosk shell makes every window
// so), the window shows the picture at the largest whole-number scale the
// output holds, 2 in 1400 x 1100, centred, the rest black.
TEST_F(OnWeston, FullscreenShowsThePictureCentredOnBlack) {
  Start(Setting::Wayland, 2, {.shell = "kiosk-shell.so"});
  if (HasFatalFailure()) return;
  const Image now = Output();
  int lit = 0;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x)
      lit += !(x >= place_.x && x < place_.x + 1280 && y >= place_.y && y < place_.y + 960) &&
             !(now.At(x, y) == displaytest::Rgb8{0, 0, 0});
  // But for weston's cursor, which it draws where the pointer last was.
  EXPECT_LE(lit, 32 * 32) << "pixels around the picture that are not black";
  ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
}

// Two outputs, 700 x 600 and 1400 x 1100, the pointer on the second: weston
// puts the window there, and its scale fits that output (2), not the first (1).
TEST_F(OnWeston, OpensAtTheScaleOfTheMonitorItIsOn) {
  Start(Setting::Wayland, 2, {.width = 700, .height = 600, .secondWidth = 1400, .secondHeight = 1100});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Decorated(2));
  ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->SecondOutput(), "space"));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
}

// The frame that libdecor's plugin draws for a native window: its close
// button, the right-most on the title bar, ends the run as a key does, with
// the picture finished; its corner dragged in makes the window smaller, and
// the picture is drawn again at the scale the window then holds, 1.
TEST_F(OnWeston, NativeFrameClosesAndResizes) {
  Start(Setting::Wayland);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(displaytest::Click(*server_, shown_, place_.x + 640 * 2 - 16, place_.y - 12));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
  EXPECT_EQ(program_->Stderr(), "");
  EXPECT_TRUE(displaytest::ReadPng(pngPath_).pixels == expected_.pixels) << "the picture was not finished";
  Stop();

  Start(Setting::Wayland);
  if (HasFatalFailure()) return;
  const int cornerX = place_.x + 640 * 2 + 4, cornerY = place_.y + 480 * 2 + 4;
  ASSERT_TRUE(displaytest::Drag(*server_, shown_, cornerX, cornerY, cornerX - 400, cornerY - 300));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
  while (displaytest::FindPicture(Output(), expected_, 1).x < 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the smaller window never showed the picture at scale 1";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
}

// A Wayland window needs SDL's texture behind its surface: a user's hint
// against it, in any of the words SDL reads as "no", is a window that cannot
// open, said in one line, never a window that waits unseen.
TEST_F(OnWeston, WaylandWindowWithNothingToDrawOnIsNoWindow) {
  StartWeston(false);
  if (HasFatalFailure()) return;
  const std::string why = "wayland-test: SDL_FRAMEBUFFER_ACCELERATION leaves a Wayland window nothing to draw on";
  const std::string inWindow = "ovalboth: cannot open the graphics window on display " + why;
  struct Case {
    const char* graphDisplay;  // empty: unset
    const char* hint;          // SDL_FRAMEBUFFER_ACCELERATION
    std::string firstLine;
  };
  for (const Case& c : {Case{"window", "0", inWindow},
                        Case{"", "0", "ovalboth: cannot open display " + why + "; set GRAPH_DISPLAY=png:FILE"},
                        Case{"window", "FALSE", inWindow}, Case{"window", "Software", inWindow}}) {
    SCOPED_TRACE(std::string(c.graphDisplay) + " " + c.hint);
    std::vector<std::string> env = weston_->Environment();
    env.push_back(std::string("SDL_FRAMEBUFFER_ACCELERATION=") + c.hint);
    if (*c.graphDisplay) env.push_back(std::string("GRAPH_DISPLAY=") + c.graphDisplay);
    Process program(OVALBOTH_EXE, {}, env);
    EXPECT_EQ(program.Wait(Patience), 1);
    EXPECT_EQ(program.Stderr().substr(0, c.firstLine.size()), c.firstLine) << program.Stderr();
  }
}

// weston ending while the program waits for its key, as it ends with the
// desktop or by a crash (SIGKILL): on Wayland the socket closes; through
// XWayland the window's frame goes first, then the X server. Every run
// ends with exit code 1, the program's one line and its picture.
class CompositorEnd : public OnWeston {
 protected:
  void EveryRunEnds(Setting setting, bool plugin = true) {
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(run);
      Start(setting, 2, {}, plugin);
      if (HasFatalFailure()) return;
      weston_->Kill(run % 2 ? SIGKILL : SIGTERM);
      ASSERT_EQ(program_->Wait(Patience), 1) << "the run did not end after the compositor did";
      // The one line; a sanitizer build may add its summary behind it.
      const std::string line = "ovalboth: lost the connection to display " + display_ + "\r\n";
      EXPECT_EQ(program_->Stderr().substr(0, line.size()), line) << program_->Stderr();
      EXPECT_TRUE(displaytest::ReadPng(pngPath_).pixels == expected_.pixels) << "the picture was not finished";
      program_.reset();
      weston_.reset();
    }
  }
};

TEST_F(CompositorEnd, OnWayland) { EveryRunEnds(Setting::Wayland); }
TEST_F(CompositorEnd, ThroughXWayland) { EveryRunEnds(Setting::Desktop, false); }

// A compositor without a seat (weston's headless one): SDL's Wayland driver
// would crash in SDL_Init there, so it is not started; no key could reach the
// window anyway. The run ends with the program's line, whether the window is
// asked for or chosen.
TEST(OnHeadlessWeston, NoSeatIsNoWindowAndNoCrash) {
  if (!displaytest::Installed("weston")) GTEST_SKIP() << "weston is not installed (scripts/setup.sh installs it)";
  const std::string dir = testsupport::MakeTempDir();
  chmod(dir.c_str(), 0700);
  testsupport::Child weston =
      testsupport::Start({.exe = "weston",
                          .args = {"--no-config", "--backend=headless-backend.so", "--use-pixman",
                                   "--socket=wayland-headless", "--idle-time=0", "--log=" + dir + "/weston.log"},
                          .set = {"XDG_RUNTIME_DIR=" + dir},
                          .unset = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
                          .seconds = 120});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
  while (!std::filesystem::exists(dir + "/wayland-headless") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(dir + "/wayland-headless")) << "weston's headless backend did not start";
  const std::string why = "wayland-headless: the Wayland compositor has no seat, so no key could reach the window";
  struct Case {
    std::vector<std::string> env;
    std::string firstLine;
  };
  for (const Case& c :
       {Case{{"GRAPH_DISPLAY=window"}, "ovalboth: cannot open the graphics window on display " + why + "\r\n"},
        Case{{"GRAPH_DISPLAY=window", "SDL_VIDEODRIVER=wayland"},
             "ovalboth: cannot open the graphics window on display " + why + "\r\n"},
        Case{{}, "ovalboth: cannot open display " + why + "; set GRAPH_DISPLAY=png:FILE"}}) {
    SCOPED_TRACE(c.firstLine);
    std::vector<std::string> env = c.env;
    env.insert(env.end(), {"WAYLAND_DISPLAY=wayland-headless", "XDG_RUNTIME_DIR=" + dir});
    Process program(OVALBOTH_EXE, {}, env);
    EXPECT_EQ(program.Wait(Patience), 1);
    EXPECT_FALSE(program.Signalled());
    EXPECT_EQ(program.Stderr().substr(0, c.firstLine.size()), c.firstLine) << program.Stderr();
  }
  kill(weston.pid, SIGTERM);
  testsupport::Wait(weston);
  std::filesystem::remove_all(dir);
}

// Where both displays are there, a native window that cannot be had (the
// user's hint forbids its texture) is XWayland's, which needs none.
TEST_F(OnWeston, NativeWindowThatCannotBeHadIsXWaylands) {
  extraEnv_ = {"SDL_FRAMEBUFFER_ACCELERATION=0"};
  Start(Setting::Desktop);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(OnXWayland());
  ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
  EXPECT_EQ(program_->Stderr(), "");
}

// What the environment lacks for the driver asked for is named: libwayland
// finds its socket only through XDG_RUNTIME_DIR, and SDL's X11 driver needs
// DISPLAY, whatever Wayland socket is named beside it.
TEST_F(OnWeston, WhatTheDriverLacksIsNamed) {
  StartWeston(false);
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* window;  // the first line with GRAPH_DISPLAY=window, after "ovalboth: "
    const char* unset;   // with GRAPH_DISPLAY unset, before "; set GRAPH_DISPLAY=png:FILE"
  };
  for (const Case& c : {Case{"NoRuntimeDirectory",
                             {"WAYLAND_DISPLAY=wayland-test"},
                             "cannot open the graphics window on display wayland-test: XDG_RUNTIME_DIR is not set",
                             "cannot open display wayland-test: XDG_RUNTIME_DIR is not set"},
                        Case{"X11AskedForWithoutDisplay",
                             {"SDL_VIDEODRIVER=x11", weston_->Environment()[0], weston_->Environment()[1]},
                             "cannot open the graphics window: DISPLAY is not set",
                             "cannot open display: DISPLAY is not set"}}) {
    for (bool named : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (named ? " window" : " unset"));
      std::vector<std::string> env = c.env;
      if (named) env.push_back("GRAPH_DISPLAY=window");
      Process program(OVALBOTH_EXE, {}, env);
      EXPECT_EQ(program.Wait(Patience), 1);
      const std::string line =
          std::string("ovalboth: ") + (named ? c.window : c.unset) + (named ? "\r\n" : "; set GRAPH_DISPLAY=png:FILE");
      EXPECT_EQ(program.Stderr().substr(0, line.size()), line) << program.Stderr();
    }
  }
}

}  // namespace
