// The programs on a Wayland desktop: weston with its X11 backend inside a
// private Xvfb, so that keys typed into weston's window reach the program,
// and what the user sees is weston's window. Natively on Wayland, when the
// user asks for SDL's Wayland driver, and through XWayland when both kinds
// of display are named. weston not installed: the tests are skipped.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
  Desktop,           // both displays: the window goes to XWayland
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
    const std::string expected = dir_ + "/expected.png";
    ASSERT_TRUE(
        testsupport::ExitedWith(testsupport::Run({.exe = OVALBOTH_EXE, .set = {"GRAPH_DISPLAY=png:" + expected}}), 0));
    expected_ = displaytest::ReadPng(expected);
    ASSERT_EQ(expected_.width, 640);
  }
  void TearDown() override {
    Stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A fresh weston, on the X server of the test's earlier ones, if any.
  void StartWeston(bool xwayland, const Compositor::Options& hidpi = {}) {
    if (!server_) server_ = std::make_unique<XServer>(hidpi.scale == 1 ? "1600x1200x24" : "2000x1600x24");
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
    Compositor::Options options = hidpi;
    options.xwayland = xwayland;
    weston_ = std::make_unique<Compositor>(*server_, options);
    ASSERT_TRUE(weston_->Ok()) << weston_->Trouble();
  }
  // ovalboth in a window on a fresh weston, with a PNG beside it; back once
  // weston's output shows the picture at `scale`.
  void Start(Setting setting, int scale = 2, const Compositor::Options& hidpi = {}) {
    StartWeston(setting != Setting::Wayland, hidpi);
    if (HasFatalFailure()) return;
    std::vector<std::string> env = weston_->Environment();
    if (setting != Setting::Wayland) env.push_back("DISPLAY=" + weston_->XDisplay());
    if (setting == Setting::WaylandByRequest) env.push_back("SDL_VIDEODRIVER=wayland");
    // A Wayland window draws through Mesa's GL driver, which SDL unloads at
    // its end: what the driver keeps then has no module for the leak
    // checker's list to name.
    if (setting != Setting::Desktop) env.push_back("LSAN_OPTIONS=detect_leaks=0");
    display_ = setting == Setting::Desktop ? weston_->XDisplay() : "wayland-test";
    std::filesystem::remove(pngPath_);
    program_ = std::make_unique<Process>(OVALBOTH_EXE, std::vector<std::string>{}, [&] {
      env.push_back("GRAPH_DISPLAY=window,png:" + pngPath_);
      return env;
    }());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
    while (displaytest::FindPicture(Output(), expected_, scale).x < 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), until)
          << "weston never showed the picture at scale " << scale << "; running: " << program_->Running()
          << "; stderr: " << program_->Stderr();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Image Output() { return displaytest::Screenshot(server_->Connection(), weston_->Output()); }
  void Stop() {
    program_.reset();
    weston_.reset();
    server_.reset();
  }

  std::string dir_, pngPath_, display_;
  Image expected_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Compositor> weston_;
  std::unique_ptr<Process> program_;
};

TEST_F(OnWeston, ShowsThePictureExactlyAndOneKeyEndsIt) {
  for (Setting setting : {Setting::Wayland, Setting::WaylandByRequest, Setting::Desktop}) {
    SCOPED_TRACE(Name(setting));
    Start(setting);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
    EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
    EXPECT_EQ(program_->Stderr(), "");
    const Image written = displaytest::ReadPng(pngPath_);
    EXPECT_TRUE(written.pixels == expected_.pixels) << "the PNG is not the picture of a run without a window";
    Stop();
  }
}

// On an output of scale 2 the window is as large in the compositor's
// logical pixels as the output lets it be (900 x 700: 1), and each of its
// device pixels is the picture's own, not the compositor's enlargement.
TEST_F(OnWeston, ScaledOutputShowsThePictureSharp) {
  Start(Setting::Wayland, 2, {.width = 900, .height = 700, .scale = 2});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(displaytest::TypeKey(*server_, weston_->Output(), "space"));
  EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
}

// A Wayland window needs SDL's texture behind its surface: a user's hint
// against it is a window that cannot open, said in one line, never a window
// that waits unseen.
TEST_F(OnWeston, WaylandWindowWithNothingToDrawOnIsNoWindow) {
  StartWeston(false);
  if (HasFatalFailure()) return;
  const std::string why = "wayland-test: SDL_FRAMEBUFFER_ACCELERATION leaves a Wayland window nothing to draw on";
  struct Case {
    const char* graphDisplay;  // empty: unset
    std::string firstLine;
  };
  for (const Case& c : {Case{"window", "ovalboth: cannot open the graphics window on display " + why},
                        Case{"", "ovalboth: cannot open display " + why + "; set GRAPH_DISPLAY=png:FILE"}}) {
    SCOPED_TRACE(c.graphDisplay);
    std::vector<std::string> env = weston_->Environment();
    env.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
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
  void EveryRunEnds(Setting setting) {
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(run);
      Start(setting);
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
TEST_F(CompositorEnd, ThroughXWayland) { EveryRunEnds(Setting::Desktop); }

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
