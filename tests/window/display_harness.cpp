#include "display_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "display/window/window.h"
#include "screen/screen.h"
#include "support/test_support.h"

namespace displaytest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* XorgDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

Clock::time_point Deadline(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sends `signal` to a server, compositor or window manager and waits for its
// end, at most 10 s before Wait kills it: openbox has been seen to hang on
// SIGTERM, which held a test until its timeout.
void End(testsupport::Child& child, int signal) {
  if (child.pid <= 0) return;
  kill(child.pid, signal);
  child.seconds = 10;
  testsupport::Wait(child);
}

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool Xdotool(const XServer& server, const std::vector<std::string>& args) {
  const auto outcome = testsupport::Run({.exe = "xdotool", .args = args, .set = {"DISPLAY=" + server.Name()}});
  return outcome.exited && outcome.code == 0;
}

// The pointer to (x, y) in `window`, brought in from the screen's far corner.
bool EnterAt(const XServer& server, unsigned long window, int x, int y) {
  _XDisplay* d = server.Connection();
  return MovePointer(server, 0, XDisplayWidth(d, DefaultScreen(d)) - 1, XDisplayHeight(d, DefaultScreen(d)) - 1) &&
         MovePointer(server, window, x, y);
}

// Reading a window that has just gone raises BadWindow or BadMatch; the tests
// see that as "no window" rather than letting Xlib end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Title(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// The first mapped window that `matches`, searched from the root down: a
// window manager puts a client's window inside a frame of its own.
Window FindMapped(Display* d, Window parent, int depth, const std::function<bool(Window)>& matches) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (matches(children[i]))
      found = children[i];
    else if (depth > 1)
      found = FindMapped(d, children[i], depth - 1, matches);
  }
  if (children) XFree(children);
  return found;
}

Window FindTopLevel(Display* d, const std::function<bool(Window)>& matches) {
  return FindMapped(d, DefaultRootWindow(d), 3, matches);
}

// A property of 32-bit items, empty when the window has none.
std::vector<long> Cardinals(Display* d, Window w, const char* name) {
  Atom type;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// weston's output window: the top-level window of the class weston gives it.
Window FindOutputWindow(Display* d) {
  return FindTopLevel(d, [d](Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    const bool weston = hint.res_class && std::strcmp(hint.res_class, "Weston Compositor") == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return weston;
  });
}

// The X window of weston's second output, which its log names; 0 before it does.
Window SecondOutputWindow(const std::string& log) {
  const std::string mark = "window id ";
  const auto first = log.find(mark);
  const auto second = first == std::string::npos ? first : log.find(mark, first + 1);
  if (second == std::string::npos) return 0;
  return std::strtoul(log.c_str() + second + mark.size(), nullptr, 10);
}

// A client message of 32-bit items about `window`, its items still to fill in.
XEvent ClientMessageAbout(Display* d, Window window, const char* type) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  return e;
}

}  // namespace

bool HasWindow(const std::string& display, const std::string& title) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const bool found = FindWindow(d, title) != 0;
  XCloseDisplay(d);
  return found;
}

bool MovePointer(const XServer& server, unsigned long window, int x, int y) {
  // As a mouse moves it (XTest): weston's X11 backend may not follow a warp.
  std::vector<std::string> args = {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
  if (window != 0) args.insert(args.begin() + 1, {"--window", std::to_string(window)});
  return Xdotool(server, args);
}

bool Click(const XServer& server, unsigned long window, int x, int y) {
  return EnterAt(server, window, x, y) && Xdotool(server, {"click", "1"});
}

bool Drag(const XServer& server, unsigned long window, int x, int y, int toX, int toY) {
  if (!EnterAt(server, window, x, y) || !Xdotool(server, {"mousedown", "1"})) return false;
  // In steps, as a hand moves it, so that the compositor sees a drag.
  constexpr int Steps = 10;
  for (int i = 1; i <= Steps; ++i)
    if (!MovePointer(server, window, x + (toX - x) * i / Steps, y + (toY - y) * i / Steps)) return false;
  return Xdotool(server, {"mouseup", "1"});
}

bool Focus(const XServer& server, unsigned long window) {
  return Xdotool(server, {"windowfocus", "--sync", std::to_string(window)});
}

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

XServer::XServer(const std::string& geometry) { Connect("Xvfb", {"-screen", "0", geometry}); }

std::string MonitorsMissing() {
  if (geteuid() != 0) return "Xorg runs its dummy video driver only as root";
  if (!Installed("Xorg")) return "Xorg is not installed (scripts/setup.sh installs xserver-xorg-core)";
  if (!std::filesystem::exists(XorgDummyDriver))
    return "Xorg's dummy video driver is not installed (scripts/setup.sh installs xserver-xorg-video-dummy)";
  return "";
}

XServer::XServer(const std::vector<Size>& monitors) : trouble_(MonitorsMissing()) {
  if (!trouble_.empty()) return;
  // Output DUMMYi shows monitor i, which is "connected" by its Enable option
  // and placed right of the one before; the screen is as wide as all of them.
  dir_ = testsupport::MakeTempDir();
  const std::string config = dir_ + "/xorg.conf", log = dir_ + "/xorg.log";
  std::ofstream conf(config);
  conf << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
       << "  Option \"AutoEnableDevices\" \"false\"\nEndSection\n";
  conf << "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n  VideoRam 65536\n";
  int width = 0, height = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    conf << "  Option \"Monitor-DUMMY" << i << "\" \"monitor" << i << "\"\n";
    width += monitors[i].width;
    height = std::max(height, monitors[i].height);
  }
  conf << "EndSection\n";
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto [w, h] = monitors[i];
    // A mode of the exact size: blanking of a few pixels, about 60 Hz.
    const double clock = static_cast<double>(w + 40) * (h + 30) * 60 / 1e6;
    conf << "Section \"Monitor\"\n  Identifier \"monitor" << i
         << "\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n  Modeline \"" << w << "x" << h << "\" " << clock
         << " " << w << " " << w + 10 << " " << w + 20 << " " << w + 40 << " " << h << " " << h + 10 << " " << h + 20
         << " " << h + 30 << "\n  Option \"PreferredMode\" \"" << w << "x" << h << "\"\n  Option \"Enable\" \"true\"\n";
    if (i == 0)
      conf << "  Option \"Primary\" \"true\"\n";
    else
      conf << "  Option \"RightOf\" \"monitor" << i - 1 << "\"\n";
    conf << "EndSection\n";
  }
  conf << "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n  Monitor \"monitor0\"\n"
       << "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual " << width << " " << height
       << "\n  EndSubSection\nEndSection\n";
  conf.close();
  // -configdir: an empty directory of its own, in place of the machine's.
  const std::string configDir = dir_ + "/xorg.conf.d";
  std::filesystem::create_directory(configDir);
  Connect("Xorg", {"-config", config, "-configdir", configDir, "-logfile", log, "-novtswitch"});
  if (!Ok()) {
    const std::string text = ReadAll(log);
    const auto error = text.rfind("(EE)");
    trouble_ = "Xorg did not start: " + (error == std::string::npos ? text : text.substr(error));
  }
}

// -displayfd: the server picks a free display number itself and writes it to
// descriptor 3 once it accepts connections; one that has not within 20
// seconds counts as not started.
void XServer::Connect(const std::string& exe, const std::vector<std::string>& args) {
  int ready[2];
  if (pipe(ready) != 0) return;
  std::vector<std::string> all = {"-displayfd", "3", "-nolisten", "tcp", "-noreset"};
  all.insert(all.end(), args.begin(), args.end());
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  server_ = testsupport::Start({.exe = exe, .args = all, .stdoutFd = null, .stderrFd = null, .fds = {{3, ready[1]}}});
  close(null);
  close(ready[1]);
  std::string number;
  char c = 0;
  pollfd wait{.fd = ready[0], .events = POLLIN, .revents = 0};
  const auto until = Deadline(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0 || read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty() || c != '\n') return;
  name_ = ":" + number;
  XSetErrorHandler(IgnoreXError);
  connection_ = XOpenDisplay(name_.c_str());
}

void XServer::Signal(int signal) {
  if (server_.pid > 0) kill(server_.pid, signal);
}

XServer::~XServer() {
  Signal(SIGCONT);
  if (connection_) XCloseDisplay(connection_);
  End(server_, SIGTERM);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

Compositor::Compositor(const XServer& server, const Options& options) : xwayland_(options.xwayland) {
  if (!Installed("weston")) {
    trouble_ = "weston is not installed";
    return;
  }
  dir_ = testsupport::MakeTempDir();
  chmod(dir_.c_str(), 0700);  // libwayland refuses a runtime directory others may enter
  const std::string log = dir_ + "/weston.log";
  std::vector<std::string> args = {"--backend=x11-backend.so", "--use-pixman", "--socket=wayland-test", "--idle-time=0",
                                   "--log=" + log};
  if (options.secondWidth == 0) {
    args.insert(args.end(), {"--no-config", "--width=" + std::to_string(options.width),
                             "--height=" + std::to_string(options.height), "--scale=" + std::to_string(options.scale)});
  } else {
    // Outputs of different sizes are named in a configuration of their own.
    const std::string config = dir_ + "/weston.ini";
    std::ofstream(config) << "[output]\nname=screen0\nmode=" << options.width << "x" << options.height
                          << "\nscale=" << options.scale << "\n[output]\nname=screen1\nmode=" << options.secondWidth
                          << "x" << options.secondHeight << "\nscale=" << options.scale << "\n";
    args.insert(args.end(), {"--config=" + config, "--output-count=2"});
  }
  if (options.xwayland) args.push_back("--xwayland");
  if (!options.shell.empty()) args.push_back("--shell=" + options.shell);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  weston_ = testsupport::Start({.exe = "weston",
                                .args = args,
                                .set = {"DISPLAY=" + server.Name(), "XDG_RUNTIME_DIR=" + dir_},
                                .unset = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
                                .stdoutFd = null,
                                .stderrFd = null,
                                .seconds = 600});
  close(null);
  // Ready once its output window is mapped, its socket is there and, with
  // XWayland, the log names the X display.
  const auto until = Deadline(20);
  const std::string socket = dir_ + "/wayland-test";
  for (;;) {
    const std::string text = ReadAll(log);
    if (options.xwayland && xDisplay_.empty()) {
      const std::string mark = "xserver listening on display ";
      if (auto at = text.find(mark); at != std::string::npos) {
        const auto end = text.find('\n', at);
        xDisplay_ = text.substr(at + mark.size(), end - at - mark.size());
      }
    }
    if (!output_ && std::filesystem::exists(socket)) output_ = FindOutputWindow(server.Connection());
    if (options.secondWidth != 0 && output_ && !second_) {
      // Beside the first on the X screen, where both can be read.
      second_ = SecondOutputWindow(text);
      if (second_) XMoveWindow(server.Connection(), second_, options.width, 0);
    }
    if (Ok() && (options.secondWidth == 0 || second_)) {
      // The pointer on weston's panel, which no window covers, so that its
      // cursor is never drawn over what the tests read. The X focus on the
      // output for good: weston may lose a client's keyboard focus when the
      // X focus moves away and back, as it would when a key is typed.
      XWarpPointer(server.Connection(), 0, output_, 0, 0, 0, 0, options.width / 2, 4);
      XSetInputFocus(server.Connection(), output_, RevertToParent, CurrentTime);
      XSync(server.Connection(), False);
      return;
    }
    const bool ended = waitpid(weston_.pid, nullptr, WNOHANG) == weston_.pid;
    if (ended) weston_.pid = -1;  // reaped here
    if (ended || Clock::now() >= until) {
      const auto last = text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0);
      trouble_ = "weston did not start: " + (last == std::string::npos ? text : text.substr(last + 1));
      output_ = 0;
      return;
    }
    Nap();
  }
}

Compositor::~Compositor() {
  Kill(SIGTERM);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::vector<std::string> Compositor::Environment() const {
  return {"WAYLAND_DISPLAY=wayland-test", "XDG_RUNTIME_DIR=" + dir_};
}

void Compositor::Kill(int signal) {
  End(weston_, signal);
  weston_.pid = -1;
}

Process::Process(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  char pattern[] = "/tmp/window-test-XXXXXX";
  if (!mkdtemp(pattern)) return;
  dir_ = pattern;
  std::vector<std::string> environment = env;
  // Under the leak checker the programs report what the desktop libraries keep until exit.
  const bool given =
      std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("LSAN_OPTIONS="); });
  if (!given && !std::getenv("LSAN_OPTIONS"))
    environment.push_back("LSAN_OPTIONS=suppressions=" WINDOW_LSAN_SUPPRESSIONS ":print_suppressions=0");
  // Standard output and error go to files of the test's own directory, which
  // outlive the launcher's wait: Wait here reaps the child to measure its time.
  const int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  child_ = testsupport::Start(
      {.exe = exe,
       .args = args,
       .set = environment,
       .unset = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER", "GRAPH_DISPLAY"},
       .stdoutFd = out,
       .stderrFd = err});
  close(out);
  close(err);
  pid_ = child_.pid;
}

Process::~Process() {
  if (pid_ > 0 && exitCode_ < 0) Wait(0);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool Process::Running() {
  if (pid_ <= 0 || exitCode_ >= 0) return false;
  return Wait(-1) < 0;
}

int Process::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  if (exitCode_ >= 0) return exitCode_;
  auto until = Deadline(seconds < 0 ? 0 : seconds);
  for (;;) {
    int status = 0;
    rusage usage{};
    pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r == pid_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      signalled_ = WIFSIGNALED(status);
      cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      child_.pid = -1;  // reaped here
      return exitCode_;
    }
    if (seconds < 0) return -1;  // only a look
    if (Clock::now() >= until) break;
    Nap();
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  child_.pid = -1;
  exitCode_ = 128 + SIGKILL;
  return -1;
}

std::string Process::Stdout() const { return ReadAll(dir_ + "/stdout"); }
std::string Process::Stderr() const { return ReadAll(dir_ + "/stderr"); }

unsigned long FindWindow(Display* d, const std::string& title) {
  const std::string awaiting = title + std::string(platform::window::KeyAwaitedTitle);
  return FindTopLevel(d, [&](Window w) {
    const std::string t = Title(d, w);
    return t == title || t == awaiting;
  });
}

unsigned long WaitForWindow(Display* d, const std::string& title, double seconds) {
  auto until = Deadline(seconds);
  for (;;) {
    if (unsigned long w = FindWindow(d, title)) return w;
    if (Clock::now() >= until) return 0;
    Nap();
  }
}

bool WaitForWindowGone(Display* d, const std::string& title, double seconds) {
  auto until = Deadline(seconds);
  for (;;) {
    if (!FindWindow(d, title)) return true;
    if (Clock::now() >= until) return false;
    Nap();
  }
}

namespace {

Image FromXImage(XImage* image) {
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<uint8_t>((pixel >> shift) & mask);
  };
  Image shot;
  shot.width = image->width;
  shot.height = image->height;
  shot.pixels.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      shot.pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
    }
  return shot;
}

}  // namespace

Image Screenshot(Display* d, unsigned long window) {
  Image shot;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable) return shot;
  XImage* image =
      XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot = FromXImage(image);
  XDestroyImage(image);
  return shot;
}

bool ShowsEndMarker(Display* d, unsigned long window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable) return false;
  const int s = std::min(a.width / platform::screen::Width, a.height / platform::screen::Height);
  if (s < 1) return false;
  // Only the marker's square is read: polling the whole window would cost more than the program does.
  const int x0 = (a.width - platform::screen::Width * s) / 2 + 609 * s;
  const int y0 = (a.height - platform::screen::Height * s) / 2 + 449 * s, size = 20 * s + 1;
  XImage* image =
      XGetImage(d, window, x0, y0, static_cast<unsigned>(size), static_cast<unsigned>(size), AllPlanes, ZPixmap);
  if (!image) return false;
  const auto& g = platform::screen::Palette[8];
  auto grey = [&](int x, int y) {
    unsigned long p = XGetPixel(image, x, y);
    auto channel = [p](unsigned long mask) {
      unsigned long v = p;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        v >>= 1;
      }
      return static_cast<uint8_t>(v & mask);
    };
    return channel(image->red_mask) == g.r && channel(image->green_mask) == g.g && channel(image->blue_mask) == g.b;
  };
  // Both ends of both diagonals and their crossing: (609, 449), (629, 469), (619, 459), (609, 469), (629, 449).
  const int e = 20 * s, m = 10 * s;
  bool shown = grey(0, 0) && grey(e, e) && grey(m, m) && grey(0, e) && grey(e, 0);
  XDestroyImage(image);
  return shown;
}

Image WaitForEndMarker(Display* d, unsigned long window, double seconds) {
  auto until = Deadline(seconds);
  for (;;) {
    if (ShowsEndMarker(d, window)) return Screenshot(d, window);
    if (Clock::now() >= until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

// Gives a key whose symbol the server's keyboard lacks (adiaeresis on a US
// map) a spare key code of its own for good. Left to itself, xdotool maps
// one for the moment of the key and puts the map back at once, and a client
// that reads the map after that sees a key with no symbol.
void MapKeyForGood(Display* d, const std::string& key) {
  if (!d || key.find('+') != std::string::npos) return;
  const KeySym sym = XStringToKeysym(key.c_str());
  if (sym == NoSymbol || XKeysymToKeycode(d, sym) != 0) return;
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
  if (!map) return;
  for (int code = high; code >= low; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
    if (!empty) continue;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, code, 2, both, 1);
    XSync(d, False);
    break;
  }
  XFree(map);
}

}  // namespace

bool TypeKey(const XServer& server, unsigned long window, const std::string& key) {
  MapKeyForGood(server.Connection(), key);
  return Xdotool(server, {"windowfocus", "--sync", std::to_string(window), "key", key});
}

void CoverAndUncover(Display* d, unsigned long window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) return;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window cover =
      XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, cover);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XDestroyWindow(d, cover);
  XSync(d, False);
}

void RequestClose(Display* d, unsigned long window) {
  XEvent e = ClientMessageAbout(d, window, "WM_PROTOCOLS");
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
}

void DestroyWindow(Display* d, unsigned long window) {
  XDestroyWindow(d, window);
  XSync(d, False);
}

Rect WorkArea(Display* d) {
  const std::vector<long> area = Cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA");
  if (area.size() < 4) return {0, 0, XDisplayWidth(d, DefaultScreen(d)), XDisplayHeight(d, DefaultScreen(d))};
  return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
}

namespace {

// A window of the harness's own is mapped and put in a frame by the window
// manager (its parent is no longer the root) within the deadline. Placed by
// its position hint: twm would otherwise wait for a click to place it.
bool FramesNewWindows(Display* d, Clock::time_point until) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 50, 50, 0, 0, 0);
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = hints.y = 10;
  XSetWMNormalHints(d, probe, &hints);
  XMapWindow(d, probe);
  XSync(d, False);
  bool framed = false;
  int tries = 0;
  while (!framed && Clock::now() < until) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, probe, &root, &parent, &children, &count)) framed = parent != root;
    if (children) XFree(children);
    if (framed) break;
    // Mapped while the window manager was still starting, the window may
    // have been passed over: asked for again now and then.
    if (++tries % 25 == 0) {
      XUnmapWindow(d, probe);
      XMapWindow(d, probe);
      XSync(d, False);
    }
    Nap();
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return framed;
}

}  // namespace

WindowManager::WindowManager(const XServer& server, int reserved, const std::string& name) {
  if (!Installed(name)) {
    trouble_ = name + " is not installed";
    return;
  }
  dir_ = testsupport::MakeTempDir();
  std::vector<std::string> args;
  if (name == "openbox") {
    // The rows kept free at the bottom of the screen, as a panel keeps them.
    const std::string config = dir_ + "/rc.xml";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                          << "  <margins><top>0</top><bottom>" << reserved
                          << "</bottom><left>0</left><right>0</right></margins>\n</openbox_config>\n";
    args = {"--config-file", config};
  }
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  manager_ = testsupport::Start({.exe = name,
                                 .args = args,
                                 .set = {"DISPLAY=" + server.Name(), "HOME=" + dir_},
                                 .stdoutFd = null,
                                 .stderrFd = null,
                                 .seconds = 600});
  close(null);
  // Running once it frames a new window; openbox once it also names itself
  // on the root window and sets the work area, fluxbox once its toolbar is
  // out of the work area.
  Display* d = server.Connection();
  const int height = DisplayHeight(d, DefaultScreen(d));
  const auto until = Deadline(20);
  auto ready = [&] {
    if (name == "openbox")
      return !Cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty() &&
             WorkArea(d).height == height - reserved;
    if (name == "fluxbox") return WorkArea(d).height < height;
    return true;
  };
  while (!ready()) {
    if (Clock::now() >= until || waitpid(manager_.pid, nullptr, WNOHANG) == manager_.pid) {
      trouble_ = name + " did not start";
      return;
    }
    Nap();
  }
  if (!FramesNewWindows(d, until)) {
    trouble_ = name + " does not frame new windows";
    return;
  }
  ok_ = true;
}

WindowManager::~WindowManager() {
  End(manager_, SIGTERM);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

Rect PlaceOf(Display* d, unsigned long window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

Rect OuterFrameOf(Display* d, unsigned long window) {
  Window top = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &count)) return {};
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, top, &a)) return {};
  return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

Image ScreenArea(Display* d, const Rect& area) {
  Image shot;
  const Rect screen{0, 0, XDisplayWidth(d, DefaultScreen(d)), XDisplayHeight(d, DefaultScreen(d))};
  if (area.width <= 0 || area.height <= 0 || !screen.Holds(area)) return shot;
  XImage* image = XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot = FromXImage(image);
  XDestroyImage(image);
  return shot;
}

Rect FrameOf(Display* d, unsigned long window) {
  const Rect place = PlaceOf(d, window);
  std::vector<long> extents = Cardinals(d, window, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  extents.resize(4, 0);
  return {place.x - static_cast<int>(extents[0]), place.y - static_cast<int>(extents[2]),
          place.width + static_cast<int>(extents[0] + extents[1]),
          place.height + static_cast<int>(extents[2] + extents[3])};
}

std::string TitleOf(Display* d, unsigned long window) { return Title(d, window); }

bool Resize(const XServer& server, unsigned long window, int width, int height) {
  return Xdotool(server,
                 {"windowsize", "--sync", std::to_string(window), std::to_string(width), std::to_string(height)});
}

void MakeFullscreen(Display* d, unsigned long window) {
  XEvent e = ClientMessageAbout(d, window, "_NET_WM_STATE");
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

Place FindPicture(const Image& screen, const Image& frame, int scale) {
  const int width = frame.width * scale, height = frame.height * scale;
  auto shownAt = [&](int left, int top) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!(screen.At(left + x, top + y) == frame.At(x / scale, y / scale))) return false;
    return true;
  };
  if (frame.width == 0) return {};
  for (int top = 0; top + height <= screen.height; ++top)
    for (int left = 0; left + width <= screen.width; ++left)
      if (shownAt(left, top)) return {left, top};
  return {};
}

Image PictureWithoutWindow(const std::string& program, const std::string& dir) {
  const std::string path = dir + "/expected.png";
  if (!testsupport::ExitedWith(testsupport::Run({.exe = program, .set = {"GRAPH_DISPLAY=png:" + path}}), 0)) return {};
  return ReadPng(path);
}

Image ReadPng(const std::string& path) {
  Image image;
  const testsupport::Png png = testsupport::ReadPng(path);
  if (!png.error.empty()) return image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  for (const auto& p : png.rgb) image.pixels.push_back({p.r, p.g, p.b});
  return image;
}

Image ReadFrame(const std::string& path) {
  Image image;
  std::string indices = ReadAll(path);
  if (indices.size() != static_cast<std::size_t>(platform::screen::Width * platform::screen::Height)) return image;
  image.width = platform::screen::Width;
  image.height = platform::screen::Height;
  for (char c : indices) {
    const auto& p = platform::screen::Palette[static_cast<unsigned char>(c) & 15];
    image.pixels.push_back({p.r, p.g, p.b});
  }
  return image;
}

}  // namespace displaytest
