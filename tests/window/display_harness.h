// What the window tests and the window benchmark share: a private X server,
// a program run in the background, and the window as the X server shows it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/launch.h"

struct _XDisplay;

namespace displaytest {

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;  // row by row
  const Rgb8& At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// The program is found on PATH.
bool Installed(const std::string& program);

struct Size {
  int width = 0, height = 0;
};

// An X server on a display number it picks itself, stopped by the destructor.
class XServer {
 public:
  // Xvfb: one screen, one monitor.
  explicit XServer(const std::string& geometry = "1280x1024x24");
  // Xorg with its dummy video driver: one RandR output of each size, side by
  // side from the left, tops aligned, on one screen. It runs only as root;
  // MonitorsMissing says what it lacks.
  explicit XServer(const std::vector<Size>& monitors);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool Ok() const { return connection_ != nullptr; }
  // Why it is not Ok: what it lacks (MonitorsMissing), or what its log ends with.
  const std::string& Trouble() const { return trouble_; }
  const std::string& Name() const { return name_; }  // ":N"
  _XDisplay* Connection() const { return connection_; }
  // SIGSTOP: the server stops answering, its socket still taking
  // connections; SIGCONT: it goes on. The destructor lets a stopped one go on first.
  void Signal(int signal);

 private:
  void Connect(const std::string& exe, const std::vector<std::string>& args);
  testsupport::Child server_;
  std::string name_, dir_, trouble_;
  _XDisplay* connection_ = nullptr;
};

// Why XServer cannot start with monitors here (not root, Xorg or its dummy
// driver not installed); empty when it can.
std::string MonitorsMissing();

// weston with its X11 backend, its output a window on `server` (a real seat:
// keys typed into that window reach the focused client), its Wayland socket
// in a runtime directory of its own, XWayland beside it on request. Stopped
// by the destructor; Kill ends it early, as a crash would.
class Compositor {
 public:
  struct Options {
    // Of the output, in logical pixels: room for a decorated window at scale
    // 2 below weston's panel.
    int width = 1400, height = 1100;
    int scale = 1;  // of the output
    bool xwayland = false;
    // A second output of this size right of the first; 0: none.
    int secondWidth = 0, secondHeight = 0;
    std::string shell = {};  // weston's shell module; its desktop shell when empty
  };
  Compositor(const XServer& server, const Options& options);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  bool Ok() const { return output_ != 0 && (!xwayland_ || !xDisplay_.empty()); }
  // Why it is not Ok: weston missing, or what its log ends with.
  const std::string& Trouble() const { return trouble_; }
  // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client.
  std::vector<std::string> Environment() const;
  const std::string& XDisplay() const { return xDisplay_; }  // XWayland's ":N", empty without it
  unsigned long Output() const { return output_; }           // the X window that shows the output
  unsigned long SecondOutput() const { return second_; }     // the second output's, 0 without one
  void Kill(int signal);                                     // and waits for its end

 private:
  testsupport::Child weston_;
  std::string dir_, xDisplay_, trouble_;
  bool xwayland_ = false;
  unsigned long output_ = 0, second_ = 0;
};

// A window manager on `server`, stopped by the destructor: openbox,
// keeping `reserved` rows at the bottom of the screen out of the work area
// as a panel does; fluxbox with its own toolbar at the bottom; twm, which
// publishes neither a work area nor frame extents. Each with its settings
// in a home of its own. Ok once it frames new windows; not Ok when it is not
// installed or did not start; Trouble says which.
class WindowManager {
 public:
  WindowManager(const XServer& server, int reserved, const std::string& name = "openbox");
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool Ok() const { return ok_; }
  const std::string& Trouble() const { return trouble_; }

 private:
  testsupport::Child manager_;
  std::string dir_, trouble_;
  bool ok_ = false;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Holds(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
  }
};

// The usable area of the screen the window manager names (_NET_WORKAREA);
// the whole screen where it names none.
Rect WorkArea(_XDisplay* display);
// Where the window's own area is on the root window.
Rect PlaceOf(_XDisplay* display, unsigned long window);
// The window with everything the window manager put around it: its
// top-level ancestor with that one's border; the window itself where it
// is a child of the root.
Rect OuterFrameOf(_XDisplay* display, unsigned long window);
// What the screen shows in `area`, the windows over it included; an empty
// image where the area is not all on the screen.
Image ScreenArea(_XDisplay* display, const Rect& area);
// The window with the window manager's frame around it, on the root window.
Rect FrameOf(_XDisplay* display, unsigned long window);
std::string TitleOf(_XDisplay* display, unsigned long window);
// Sizes the window as a user's drag does, through the window manager.
bool Resize(const XServer& server, unsigned long window, int width, int height);
// Asks the window manager to make the window fullscreen.
void MakeFullscreen(_XDisplay* display, unsigned long window);

// A program started in the background with standard input from /dev/null.
// The environment is this process's without DISPLAY, WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR, SDL_VIDEODRIVER and GRAPH_DISPLAY, plus the entries given
// ("NAME=value"), and the leak checker's list of what the desktop libraries
// keep unless the test's environment or the entries set LSAN_OPTIONS.
class Process {
 public:
  Process(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running();
  // Exit code (128 + signal when killed), or -1 if it is still running after
  // the given seconds; then it is killed.
  int Wait(double seconds);
  // The child that Wait saw end was ended by a signal (not by exit).
  bool Signalled() const { return signalled_; }
  std::string Stdout() const;
  std::string Stderr() const;
  // CPU time (user + system, seconds) of the ended child, valid after Wait returned >= 0.
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  bool signalled_ = false;
  double cpuSeconds_ = 0;
  std::string dir_;
  testsupport::Child child_;  // reaped by Wait, which measures its time
};

// Top-level window with exactly this title, or this title as it reads once
// the program waits for its key; 0 if there is none.
unsigned long FindWindow(_XDisplay* display, const std::string& title);
// The X server `display` (":N") has a window with this title, or this title as it reads once the key is awaited.
bool HasWindow(const std::string& display, const std::string& title);
// The pointer to (x, y) in `window`; with 0, on the screen.
bool MovePointer(const XServer& server, unsigned long window, int x, int y);
// A click of the first button at (x, y) in `window`, and a drag with it
// held from (x, y) to (toX, toY). The pointer comes in from the screen's far
// corner first: a nested compositor follows it only once it has entered its
// window.
bool Click(const XServer& server, unsigned long window, int x, int y);
bool Drag(const XServer& server, unsigned long window, int x, int y, int toX, int toY);
// The keyboard's focus to `window`, back once the server has it there.
bool Focus(const XServer& server, unsigned long window);
// Polls for the window for up to the given seconds.
unsigned long WaitForWindow(_XDisplay* display, const std::string& title, double seconds);
// Polls until no window has this title; false if one is still there after the given seconds.
// (The X server destroys a client's windows only when it notices the connection has closed.)
bool WaitForWindowGone(_XDisplay* display, const std::string& title, double seconds);
// The window's content as the X server has it; an empty image if the window
// cannot be read (gone or not mapped).
Image Screenshot(_XDisplay* display, unsigned long window);
// The end marker shows in the bottom-right corner of the frame, drawn at the
// largest whole-number scale the window holds and centred in it.
bool ShowsEndMarker(_XDisplay* display, unsigned long window);
// Polls until the end marker shows; then a screenshot of the whole window, empty on time-out.
Image WaitForEndMarker(_XDisplay* display, unsigned long window, double seconds);
// One key by its X keysym name ("a", "Up", "ctrl+c"), typed through the
// X server's test extension into the focused window.
bool TypeKey(const XServer& server, unsigned long window, const std::string& key);
// Maps a white window over the whole of `window` for a moment and takes it
// away again, so that the covered picture must be drawn again.
void CoverAndUncover(_XDisplay* display, unsigned long window);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
void RequestClose(_XDisplay* display, unsigned long window);
// Destroys another client's window, as xdotool windowclose does.
void DestroyWindow(_XDisplay* display, unsigned long window);

// Where `frame`, each pixel a square of `scale` x `scale`, is shown on
// `screen` with every pixel exact: the top-left corner, or {-1, -1}.
struct Place {
  int x = -1, y = -1;
};
Place FindPicture(const Image& screen, const Image& frame, int scale);

// A PNG file as RGB pixels; empty if it cannot be read.
Image ReadPng(const std::string& path);
// The picture that `program` draws with no window, into a PNG in `dir`;
// empty if the run fails.
Image PictureWithoutWindow(const std::string& program, const std::string& dir);
// 640 x 480 colour indices, as the probe writes them, in the screen's palette.
Image ReadFrame(const std::string& path);

}  // namespace displaytest
