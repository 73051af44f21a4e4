// The window under window managers (openbox, fluxbox, twm) on a private
// Xvfb: the scale at which the frame with its decorations fits the work
// area, every row on screen on small screens too, and a window the user
// sizes or makes fullscreen; on a private Xorg with two monitors, the
// monitor it opens on. A window manager not installed: its tests or rows
// are skipped.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/window/window.h"
#include "display_harness.h"
#include "program_window.h"
#include "screen/screen.h"
#include "support/test_support.h"

namespace {

using displaytest::Image;
using displaytest::ShowsFrame;

constexpr double Patience = 20;  // seconds any single step may take before the test gives up

class UnderWindowManager : public displaytest::ProgramWindowTest {
 protected:
  void SetUp() override {
    expectedDir_ = testsupport::MakeTempDir();
    expected_ = displaytest::PictureWithoutWindow(OVALBOTH_EXE, expectedDir_);
    ASSERT_EQ(expected_.width, 640);
  }
  void TearDown() override {
    Finish();
    if (!expectedDir_.empty()) std::filesystem::remove_all(expectedDir_);
  }
  // ovalboth under `manager` ("none": no window manager) on a screen of
  // `geometry`, openbox with a panel keeping `panel` rows at its bottom, in
  // its key wait.
  void Start(const std::string& geometry, int panel, const std::string& manager = "openbox") {
    StartServer(geometry);
    if (HasFatalFailure()) return;
    if (manager != "none") {
      manager_ = std::make_unique<displaytest::WindowManager>(*server_, panel, manager);
      ASSERT_TRUE(manager_->Ok()) << manager_->Trouble();
    }
    Launch(OVALBOTH_EXE, "ovalboth", Patience);
  }
  // The window manager is not installed: said, and true.
  static bool Missing(const std::string& manager) {
    if (manager == "none" || displaytest::Installed(manager)) return false;
    std::printf("%s is not installed (scripts/setup.sh installs it): its rows are skipped\n", manager.c_str());
    return true;
  }
  // ovalboth under openbox on Xorg with monitors of these sizes side by
  // side, the pointer at (x, y) of the screen when it starts, in its key wait.
  void StartOnMonitors(const std::vector<displaytest::Size>& monitors, int x, int y) {
    server_ = std::make_unique<displaytest::XServer>(monitors);
    ASSERT_TRUE(server_->Ok()) << server_->Trouble();
    manager_ = std::make_unique<displaytest::WindowManager>(*server_, 0);
    ASSERT_TRUE(manager_->Ok()) << manager_->Trouble();
    ASSERT_TRUE(displaytest::MovePointer(*server_, 0, x, y));
    Launch(OVALBOTH_EXE, "ovalboth", Patience);
  }
  // A key ends the run; its PNG is the picture of a run without a window.
  void EndWithAKey() {
    ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "space"));
    EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
    EXPECT_TRUE(displaytest::ReadPng(pngPath_).pixels == expected_.pixels);
  }
  void Finish() {
    program_.reset();
    manager_.reset();
    Stop();
  }
  // Polls until the window is width x height and shows the frame at `scale`, centred.
  ::testing::AssertionResult ShowsFrameSoon(int scale, int width, int height) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
    for (;;) {
      const Image shot = displaytest::Screenshot(server_->Connection(), window_);
      ::testing::AssertionResult shown = ShowsFrame(expected_, shot, scale, width, height);
      if (shown || std::chrono::steady_clock::now() >= until) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string expectedDir_;
  Image expected_;
  std::unique_ptr<displaytest::WindowManager> manager_;
};

// The frame's picture as the screen shows it, the windows over it
// included, polled until it is the frame at `scale` (the window manager may
// frame the window anew after the map, and the window is then fitted again).
::testing::AssertionResult OnScreenSoon(_XDisplay* d, unsigned long window, const Image& expected, int scale) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
  for (;;) {
    const displaytest::Rect place = displaytest::PlaceOf(d, window);
    const Image shown = displaytest::ScreenArea(d, place);
    ::testing::AssertionResult ok = shown.width == 0 ? ::testing::AssertionFailure()
                                                           << "the window " << place.width << " x " << place.height
                                                           << " at " << place.x << ", " << place.y
                                                           << " is not all on the screen"
                                                     : ShowsFrame(expected, shown, scale, place.width, place.height);
    if (ok || std::chrono::steady_clock::now() >= until) return ok;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Under each window manager and none, on screens from 640 x 480 up: every
// row of the picture is on the screen and under no panel, at the largest
// scale whose frame fits the usable area, whether the window manager
// publishes its borders before the map (openbox), after it (fluxbox) or
// not at all (twm). Where even scale 1 cannot hold the title bar (640 x 480,
// 800 x 480), the window goes fullscreen, or without the window manager's
// help its own area to the top of the screen.
TEST_F(UnderWindowManager, EveryRowOnScreen) {
  struct Case {
    const char* manager;
    const char* geometry;
    int scale;
  };
  const Case cases[] = {
      {"openbox", "1280x1024x24", 1}, {"openbox", "2560x1440x24", 2}, {"openbox", "640x480x24", 1},
      {"openbox", "800x480x24", 1},   {"fluxbox", "1280x1024x24", 1}, {"fluxbox", "2560x1440x24", 2},
      {"fluxbox", "640x480x24", 1},   {"fluxbox", "800x480x24", 1},   {"twm", "1280x1024x24", 1},
      {"twm", "2560x1440x24", 2},     {"twm", "640x480x24", 1},       {"twm", "800x480x24", 1},
      {"none", "1280x1024x24", 2},    {"none", "2560x1440x24", 3},    {"none", "640x480x24", 1},
      {"none", "800x480x24", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manager) + " on " + c.geometry);
    if (Missing(c.manager)) continue;
    Start(c.geometry, 0, c.manager);
    if (HasFatalFailure()) return;
    _XDisplay* d = server_->Connection();
    EXPECT_TRUE(OnScreenSoon(d, window_, expected_, c.scale));
    // Where the frame fits, all of it is in the usable area.
    const displaytest::Rect area = displaytest::WorkArea(d), frame = displaytest::OuterFrameOf(d, window_);
    if (area.height > 480 + 40) {
      EXPECT_TRUE(area.Holds(frame)) << "frame " << frame.width << " x " << frame.height << " at " << frame.x << ", "
                                     << frame.y << " is not inside the work area " << area.width << " x "
                                     << area.height;
    }
    EndWithAKey();
    Finish();
  }
}

// A window manager that makes the window smaller than the frame all the
// same (fluxbox, twm and no window manager apply the size asked for): the
// whole picture is shown, scaled down by the half blocks' rule, which keeps
// the one-pixel lines, and centred on black; not its top-left part.
TEST_F(UnderWindowManager, WindowMadeSmallerShowsTheWholePictureScaledDown) {
  std::vector<uint8_t> indices;
  for (const displaytest::Rgb8& p : expected_.pixels) {
    uint8_t index = 0;
    while (index < 16 && !(displaytest::Rgb8{platform::screen::Palette[index].r, platform::screen::Palette[index].g,
                                             platform::screen::Palette[index].b} == p))
      ++index;
    ASSERT_LT(index, 16) << "a colour of the picture that is not in the palette";
    indices.push_back(index);
  }
  const auto* frame = reinterpret_cast<const uint8_t(*)[platform::screen::Width]>(indices.data());
  for (const char* manager : {"fluxbox", "twm", "none"}) {
    SCOPED_TRACE(manager);
    if (Missing(manager)) continue;
    Start("1280x1024x24", 0, manager);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(displaytest::Resize(*server_, window_, 400, 300));
    // 400 x 300 holds the picture at 400 x 300.
    const std::string small = platform::screen::Downscale(frame, 400, 300);
    Image want{400, 300, {}};
    for (char c : small) {
      const platform::screen::Rgb& p = platform::screen::Palette[static_cast<uint8_t>(c)];
      want.pixels.push_back({p.r, p.g, p.b});
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
    Image shot = displaytest::Screenshot(server_->Connection(), window_);
    while (!(shot.width == 400 && shot.height == 300 && shot.pixels == want.pixels) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shot = displaytest::Screenshot(server_->Connection(), window_);
    }
    EXPECT_EQ(shot.width, 400);
    EXPECT_EQ(shot.height, 300);
    EXPECT_TRUE(shot.pixels == want.pixels) << "the window does not show the picture scaled down";
    EndWithAKey();
    Finish();
  }
}

// The title bar counts: a screen whose height is a whole multiple of 480
// (1440 = 3 x 480), or a panel that leaves room for the picture at scale 2
// but not for its title bar too, takes the next scale down.
TEST_F(UnderWindowManager, OpensAtTheLargestScaleWhoseFrameFitsTheWorkArea) {
  struct Case {
    const char* name;
    const char* geometry;
    int panel;  // rows a panel keeps at the bottom of the screen
    int scale;
  };
  for (const Case& c :
       {Case{"RoomForScaleTwo", "1400x1100x24", 0, 2}, Case{"PanelTakesTheRoom", "1400x1100x24", 130, 1},
        Case{"HeightThreeTimes480", "2560x1440x24", 0, 2}}) {
    SCOPED_TRACE(c.name);
    Start(c.geometry, c.panel);
    if (HasFatalFailure()) return;
    const displaytest::Rect area = displaytest::WorkArea(server_->Connection());
    const displaytest::Rect frame = displaytest::FrameOf(server_->Connection(), window_);
    EXPECT_GT(frame.height, 480 * c.scale) << "no title bar";
    EXPECT_TRUE(area.Holds(frame)) << "frame " << frame.width << " x " << frame.height << " at " << frame.x << ", "
                                   << frame.y << " is not inside the work area " << area.width << " x " << area.height;
    EXPECT_TRUE(ShowsFrame(expected_, shot_, c.scale));
    EndWithAKey();
    Finish();
  }
}

// Sized by the user or made fullscreen, the window shows the frame at the
// largest whole scale it holds, centred on black; it is never smaller than
// the frame.
TEST_F(UnderWindowManager, SizedWindowKeepsAWholeScaleCentredOnBlack) {
  Start("2560x1440x24", 0);
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    int width, height;  // asked for; 0: fullscreen
    int shownWidth, shownHeight, scale;
  };
  for (const Case& c : {Case{"Smaller", 1000, 700, 1000, 700, 1}, Case{"Wider", 2000, 1100, 2000, 1100, 2},
                        Case{"BelowTheFrame", 400, 300, 640, 480, 1}, Case{"Fullscreen", 0, 0, 2560, 1440, 3}}) {
    SCOPED_TRACE(c.name);
    if (c.width > 0) {
      ASSERT_TRUE(displaytest::Resize(*server_, window_, c.width, c.height));
    } else {
      displaytest::MakeFullscreen(server_->Connection(), window_);
    }
    EXPECT_TRUE(ShowsFrameSoon(c.scale, c.shownWidth, c.shownHeight));
  }
  EXPECT_TRUE(program_->Running());
  EndWithAKey();
}

// Two monitors of different sizes side by side, each a RandR output of its
// own: the window opens on the one that holds the pointer, at the largest
// scale whose frame fits that monitor, the other's room notwithstanding.
TEST_F(UnderWindowManager, OpensOnTheMonitorUnderThePointerAtItsScale) {
  if (const std::string missing = displaytest::MonitorsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<displaytest::Size> monitors = {{1400, 1100}, {700, 600}};
  struct Case {
    const char* name;
    int pointerX, pointerY;
    displaytest::Rect monitor;
    int scale;
  };
  for (const Case& c :
       {Case{"Large", 300, 900, {0, 0, 1400, 1100}, 2}, Case{"Small", 1750, 300, {1400, 0, 700, 600}, 1}}) {
    SCOPED_TRACE(c.name);
    StartOnMonitors(monitors, c.pointerX, c.pointerY);
    if (HasFatalFailure()) return;
    const displaytest::Rect frame = displaytest::FrameOf(server_->Connection(), window_);
    EXPECT_TRUE(c.monitor.Holds(frame)) << "frame " << frame.width << " x " << frame.height << " at " << frame.x << ", "
                                        << frame.y << " is not on the monitor at " << c.monitor.x << ", "
                                        << c.monitor.y;
    EXPECT_TRUE(ShowsFrame(expected_, shot_, c.scale));
    EndWithAKey();
    Finish();
  }
}

}  // namespace
