// The window adapter under a private Xvfb: what the X server shows, keys
// typed into the window, closing it, signals, and running without a display.
#include "display/window/window.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "display_harness.h"
#include "program_window.h"
#include "support/test_support.h"

// The leak checker's list for this process, which loads SDL in the availability tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using displaytest::Image;
using displaytest::Process;
using displaytest::ShowsFrame;
using displaytest::XServer;

constexpr double Patience = 20;  // seconds any single step may take before the test gives up

// The probe program running in a window on its own X server.
class ProbeInWindow : public ::testing::Test {
 protected:
  // The ASSERT lines return from this helper alone, not from the test that called it, so each
  // caller must check HasFatalFailure() before it uses window_ or probe_. The server has to be up
  // before the probe is started, because the probe gets the server's name in DISPLAY. drawMs is
  // how long the probe spends drawing, the time in which a test can type, close or signal before
  // the wait for a key begins.
  void Start(const std::string& geometry = "1280x1024x24", int drawMs = 0) {
    server_ = std::make_unique<XServer>(geometry);
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
    dir_ = testsupport::MakeTempDir();
    framePath_ = dir_ + "/frame.raw";
    probe_ = std::make_unique<Process>(WINDOW_PROBE_EXE, std::vector<std::string>{framePath_, std::to_string(drawMs)},
                                       std::vector<std::string>{"DISPLAY=" + server_->Name()});
    window_ = displaytest::WaitForWindow(server_->Connection(), "windowprobe", Patience);
    ASSERT_NE(window_, 0u) << "no window appeared; stderr: " << probe_->Stderr();
  }
  // A width of 0 means the marker did not show in time. That is recorded as a non-fatal failure,
  // with a second screenshot and the probe's stderr as evidence, and the empty image is still
  // returned, so the calling test goes on to its own checks.
  Image WaitForMarker() {
    Image shot = displaytest::WaitForEndMarker(server_->Connection(), window_, Patience);
    if (shot.width == 0) {
      Image last = displaytest::Screenshot(server_->Connection(), window_);
      ADD_FAILURE() << "the end marker never showed; window " << window_ << " reads as " << last.width << " x "
                    << last.height << "; probe running: " << probe_->Running() << "; stderr: " << probe_->Stderr();
    }
    return shot;
  }
  // The probe goes before the server it is connected to. Tests with a row per server call this
  // themselves and the framework calls it once more at the end, so it must bear being run twice:
  // resetting an empty pointer and removing a directory that is already gone both do nothing. dir_
  // is empty when Start stopped before making it.
  void TearDown() override {
    probe_.reset();
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Asks the X server, so it has to be called while server_ is alive, before TearDown.
  bool WindowGone() { return displaytest::WaitForWindowGone(server_->Connection(), "windowprobe", Patience); }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Process> probe_;
  std::string dir_, framePath_;
  unsigned long window_ = 0;
};

// The tighter direction decides the scale. A desktop of 1000 x 1500 is taller than the 1280 x 1024
// one that takes scale 2, but it is narrower, so the picture stays at scale 1.
TEST_F(ProbeInWindow, ShowsFrameAtLargestWholeScale) {
  struct Case {
    const char* name;
    const char* geometry;
    int scale;
  };
  // Each row is its own X server; the window must fit the desktop.
  for (const Case& c : {Case{"SmallDesktop", "800x600x24", 1}, Case{"DoubleFits", "1280x1024x24", 2},
                        Case{"TripleFits", "1920x1440x24", 3}, Case{"NarrowButTall", "1000x1500x24", 1}}) {
    SCOPED_TRACE(c.name);
    Start(c.geometry);
    if (HasFatalFailure()) return;
    Image shot = WaitForMarker();
    EXPECT_TRUE(ShowsFrame(displaytest::ReadFrame(framePath_), shot, c.scale));
    ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "a"));
    EXPECT_EQ(probe_->Wait(Patience), 0);
    // 97 is the character code of "a". The number before "keys" counts what was typed before the
    // wait began, which is nothing here because the marker was awaited first.
    EXPECT_EQ(probe_->Stdout(), "dropped 0 keys: 97\n");
    // The fixture object lives for all rows. Without this the next Start would replace the server
    // while the old probe still ran on it, and would lose the path of the old directory.
    TearDown();
  }
}

TEST_F(ProbeInWindow, PictureComesBackWhenUncovered) {
  Start();
  if (HasFatalFailure()) return;
  // The picture must be complete before it is covered; otherwise the second wait could be met by
  // the first drawing instead of by a repaint.
  WaitForMarker();
  displaytest::CoverAndUncover(server_->Connection(), window_);
  Image shot = WaitForMarker();
  EXPECT_TRUE(ShowsFrame(displaytest::ReadFrame(framePath_), shot, 2));
  ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "a"));
  EXPECT_EQ(probe_->Wait(Patience), 0);
}

// A key without a character is read as two values, 0 and then its scan code: Up gives 0 and 72. A
// key with a character gives just that: shift+a gives 65, and ctrl+c arrives as 3 and is not
// turned into a signal. F11 and F12 do not continue the run from F1 at 59 to F10 at 68, and
// adiaeresis gives its Latin-1 code, 228.
TEST_F(ProbeInWindow, KeysGiveCharacterOrZeroAndScanCode) {
  struct Case {
    const char* key;
    const char* read;  // every character the probe read, after "dropped 0 keys:"
  };
  Start();
  if (HasFatalFailure()) return;
  // One server for all rows: each row runs the probe again.
  for (const Case& c :
       {Case{"Up", " 0 72"},     Case{"Down", " 0 80"},   Case{"Left", " 0 75"},     Case{"Right", " 0 77"},
        Case{"Home", " 0 71"},   Case{"End", " 0 79"},    Case{"Prior", " 0 73"},    Case{"Next", " 0 81"},
        Case{"Insert", " 0 82"}, Case{"Delete", " 0 83"}, Case{"F1", " 0 59"},       Case{"F10", " 0 68"},
        Case{"F11", " 0 133"},   Case{"F12", " 0 134"},   Case{"KP_Up", " 0 72"},    Case{"Return", " 13"},
        Case{"Escape", " 27"},   Case{"BackSpace", " 8"}, Case{"Tab", " 9"},         Case{"shift+a", " 65"},
        Case{"ctrl+c", " 3"},    Case{"space", " 32"},    Case{"adiaeresis", " 228"}}) {
    SCOPED_TRACE(c.key);
    // The first row uses the probe that Start launched. Later rows find probe_ empty, because the
    // end of the loop resets it, and launch their own on the same server.
    if (!probe_) {
      probe_ = std::make_unique<Process>(WINDOW_PROBE_EXE, std::vector<std::string>{framePath_},
                                         std::vector<std::string>{"DISPLAY=" + server_->Name()});
      window_ = displaytest::WaitForWindow(server_->Connection(), "windowprobe", Patience);
      ASSERT_NE(window_, 0u);
    }
    WaitForMarker();
    ASSERT_TRUE(displaytest::TypeKey(*server_, window_, c.key));
    EXPECT_EQ(probe_->Wait(Patience), 0);
    EXPECT_EQ(probe_->Stdout(), std::string("dropped 0 keys:") + c.read + "\n");
    // The next row looks for a window by the same title, so the old one must have gone first or it
    // could be found in place of the new one.
    ASSERT_TRUE(WindowGone());
    probe_.reset();
  }
}

TEST_F(ProbeInWindow, KeysTypedWhileDrawingAreDropped) {
  // Two seconds of drawing leave time for both keys to arrive before the wait begins. Start
  // returns once the window is there and does not wait for the picture.
  Start("1280x1024x24", 2000);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "x"));
  ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "Up"));
  WaitForMarker();
  EXPECT_TRUE(probe_->Running()) << "a key typed during the drawing ended the wait";
  ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "b"));
  EXPECT_EQ(probe_->Wait(Patience), 0);
  // The count is of values read, not of keys pressed: "x" gives one and Up gives two, 0 and 72,
  // which makes 3. The answer is 98, the code of "b", so nothing typed earlier leaked into the
  // wait.
  EXPECT_EQ(probe_->Stdout(), "dropped 3 keys: 98\n");
}

// While the picture is drawn the title is the program's name; once the wait
// for the key has begun it says that a key ends the program.
TEST_F(ProbeInWindow, TitleSaysWhenAKeyEndsTheProgram) {
  Start("1280x1024x24", 1000);
  if (HasFatalFailure()) return;
  // This has to be read within the second of drawing, before the title changes.
  EXPECT_EQ(displaytest::TitleOf(server_->Connection(), window_), "windowprobe");
  WaitForMarker();
  const std::string awaiting = "windowprobe" + std::string(platform::window::KeyAwaitedTitle);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Patience));
  // The marker is part of the picture and can be visible a moment before the title changes, so the
  // title is polled up to the time limit. The check after the loop reads it once more, so that a
  // timeout reports the title actually found.
  while (displaytest::TitleOf(server_->Connection(), window_) != awaiting && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(displaytest::TitleOf(server_->Connection(), window_), awaiting);
  ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "a"));
  EXPECT_EQ(probe_->Wait(Patience), 0);
}

TEST_F(ProbeInWindow, ClosingTheWindowEndsTheWait) {
  Start();
  if (HasFatalFailure()) return;
  WaitForMarker();
  displaytest::RequestClose(server_->Connection(), window_);
  EXPECT_EQ(probe_->Wait(Patience), 0);
  // Closing the window is read as character 26, Ctrl-Z, so a program that waits for a key needs no
  // separate path for it.
  EXPECT_EQ(probe_->Stdout(), "dropped 0 keys: 26\n");
  EXPECT_TRUE(WindowGone());
}

TEST_F(ProbeInWindow, ClosingWhileDrawingHidesWindowAndEndsTheWait) {
  Start("1280x1024x24", 2000);
  if (HasFatalFailure()) return;
  displaytest::RequestClose(server_->Connection(), window_);
  // The close read during the drawing is dropped like a key, yet the wait still ends.
  EXPECT_EQ(probe_->Wait(Patience), 0);
  // The request counts as one dropped value, and the wait that follows still returns 26. If
  // dropping it also forgot the close, the probe would wait for a key that nobody can type.
  EXPECT_EQ(probe_->Stdout(), "dropped 1 keys: 26\n");
}

TEST_F(ProbeInWindow, SignalsEndTheProgramAndCloseTheWindow) {
  struct Case {
    const char* name;
    int signal;
    int drawMs;
  };
  for (const Case& c : {Case{"InterruptInWait", SIGINT, 0}, Case{"TerminateInWait", SIGTERM, 0},
                        Case{"InterruptWhileDrawing", SIGINT, 3000}, Case{"HangUpInWait", SIGHUP, 0}}) {
    SCOPED_TRACE(c.name);
    Start("1280x1024x24", c.drawMs);
    if (HasFatalFailure()) return;
    // Rows with a drawing time skip this wait, so that the signal lands while the probe is still
    // drawing. The others must be past the drawing to be hit in the wait.
    if (c.drawMs == 0) WaitForMarker();
    kill(probe_->Pid(), c.signal);
    // Wait reports death by a signal the way a shell does, as 128 plus its number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ(probe_->Wait(Patience), 128 + c.signal);
    // A program could also call exit(130), which the code above cannot tell from a real death by
    // SIGINT.
    EXPECT_TRUE(probe_->Signalled()) << "ended by exit, not by the signal";
    // The probe's line of dropped and read keys is missing because the signal ends it before it
    // gets that far.
    EXPECT_EQ(probe_->Stdout(), "");
    EXPECT_TRUE(WindowGone());
    TearDown();
  }
}

// The real programs in a window, each on its own X server.
class ProgramInWindow : public displaytest::ProgramWindowTest {
 protected:
  struct Program {
    const char* title;
    const char* exe;
  };
  static constexpr Program Programs[] = {{"ovalboth", OVALBOTH_EXE}, {"ovalone", OVALONE_EXE}};

  // The server, the window, the process, the screenshot and the PNG path are members of the base
  // class. Each round in the tests below ends with Stop(), so that the next Start begins from
  // nothing.
  void Start(const Program& p) { StartInWindow(p.exe, p.title, Patience); }
  bool WindowGone() { return displaytest::WaitForWindowGone(server_->Connection(), title_, Patience); }
};

// shot_ is the picture on the screen before the key. Comparing it with the PNG of the same run, at
// scale 2, shows that both outputs carry the same drawing.
TEST_F(ProgramInWindow, ShowsThePictureOfItsPngAndOneKeyEndsIt) {
  for (const Program& p : Programs) {
    SCOPED_TRACE(p.title);
    Start(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "space"));
    EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
    EXPECT_TRUE(WindowGone());
    // The PNG is written when graphics close, after the key.
    EXPECT_TRUE(ShowsFrame(displaytest::ReadPng(pngPath_), shot_, 2));
    Stop();
  }
}

// Down is the harder key: it gives two values, 0 and a scan code, and the one press must still be
// enough to end the program.
TEST_F(ProgramInWindow, ClosingTheWindowOrACursorKeyEndsIt) {
  for (const Program& p : Programs) {
    for (bool close : {true, false}) {
      SCOPED_TRACE(std::string(p.title) + (close ? " closed" : " cursor key"));
      Start(p);
      if (HasFatalFailure()) return;
      if (close)
        displaytest::RequestClose(server_->Connection(), window_);
      else
        ASSERT_TRUE(displaytest::TypeKey(*server_, window_, "Down"));
      EXPECT_EQ(program_->Wait(Patience), 0) << program_->Stderr();
      EXPECT_TRUE(WindowGone());
      Stop();
    }
  }
}

// As on a terminal: the picture is finished, then the program dies by the signal.
TEST_F(ProgramInWindow, SignalInTheWaitFinishesThePictureAndEndsByIt) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Start(Programs[0]);
    if (HasFatalFailure()) return;
    kill(program_->Pid(), signal);
    EXPECT_EQ(program_->Wait(Patience), 128 + signal);
    EXPECT_TRUE(program_->Signalled()) << "ended by exit, not by the signal";
    EXPECT_TRUE(WindowGone());
    // A readable PNG with the full picture shows that the graphics were closed properly before the
    // signal was allowed to end the process.
    EXPECT_TRUE(ShowsFrame(displaytest::ReadPng(pngPath_), shot_, 2));
    Stop();
  }
}

TEST(ProgramWithoutDisplay, EndsWithTheErrorLineAndAHint) {
  for (const char* exe : {OVALBOTH_EXE, OVALONE_EXE}) {
    SCOPED_TRACE(exe);
    // The last argument is the environment list in which the other tests pass DISPLAY; here it is
    // empty.
    Process program(exe, {}, {});
    ASSERT_EQ(program.Wait(Patience), 1) << "hung or wrong exit code";
    std::string err = program.Stderr();
    std::vector<std::string> lines;
    // Splits at newlines. A newline at the very end adds no empty line: for "a\nb\n" the position
    // goes 0, 2, 4 and stops at the size, which leaves two lines. A last line without a newline is
    // still taken.
    for (std::size_t at = 0; at < err.size();) {
      std::size_t end = err.find('\n', at);
      if (end == std::string::npos) end = err.size();
      std::string line = err.substr(at, end - at);
      // A carriage return before the newline would break the exact comparison below.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << err;
    // The error and the hint may come in either order, so both places are tried.
    EXPECT_TRUE(lines[0] == "BGI Error: Graphics not initialized (use InitGraph)" ||
                lines[1] == "BGI Error: Graphics not initialized (use InitGraph)")
        << err;
    EXPECT_NE(err.find("GRAPH_DISPLAY=png:"), std::string::npos) << "no hint how to draw into a PNG: " << err;
  }
}

TEST(WindowAvailable, NoDisplayIsNoWindowAndSdlIsNotLoaded) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(platform::window::Available());
  EXPECT_FALSE(platform::window::Open("nothing"));
  // RTLD_NOLOAD gives a handle only for a library that is already in the process, so null shows
  // that the calls above did not load it. This holds only while nothing earlier in the process has
  // loaded SDL, which is why the test that sets DISPLAY comes after this one.
  EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(WindowAvailable, DisplayThatCannotBeOpenedIsNoWindow) {
  // The variable is set, so the check for a missing display does not answer; the refusal has to
  // come from trying to connect. The Wayland variable is removed so that it offers no other way to
  // a window.
  setenv("DISPLAY", ":4095", 1);
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(platform::window::Available());
  EXPECT_FALSE(platform::window::Open("nothing"));
}

}  // namespace
