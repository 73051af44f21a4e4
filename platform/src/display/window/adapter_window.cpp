// The desktop window adapter on SDL2.
//
// SDL is loaded at run time on first use, so a run without a window never
// pays for loading it; its headers are used for types and constants only.
// The frame is copied into the window's surface by hand, each pixel as a
// square of Scale x Scale, which keeps the pixels sharp; on Wayland into a
// texture of the output's own pixels, copied onto the window 1:1.
// The window opens at the largest scale at which it fits, with its borders,
// the usable area of the monitor under the pointer; the user may resize it
// or make it fullscreen, and the frame is then drawn at the largest scale
// the window holds, centred on black.
//
// Keys: SDL_TEXTINPUT gives the characters of ordinary keys (in the user's
// keyboard layout); SDL_KEYDOWN gives the keys that have no text (Enter,
// Escape, control letters) and the function and cursor keys, which are queued
// as 0 followed by their scan code.
//
// Signals: SDL's own handlers would turn SIGINT and SIGTERM into an SDL_QUIT
// that nobody reads while the drawing is made, so they are switched off and
// the ending signals are caught (end_signals) while the window is open. The
// next call into the adapter after one has come ends the run the way every
// key wait does. The key wait sleeps on the display connection (X11 or
// Wayland) with the signals let in only inside the sleep (SleepPoll), so a
// signal ends the wait at once and cannot slip in between.
//
// Libraries' own words: SDL and the libraries under it write lines of their
// own to standard error when a display cannot be opened; standard error is
// put aside while they start, so that the only line is the program's, which
// names the display. A connection that breaks later (the X server or the
// compositor ends, another client destroys the window) comes to Xlib's I/O
// or protocol error handler, or on Wayland to SDL's quit with libwayland's
// error set; each ends the run at once with exit code 1, its files
// finished, and no call into SDL or the display's library after it: on a
// dead connection those may never return.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/end_signals.h"
#include "display/adapter.h"
#include "display/pixel_store.h"
#include "display/window/window.h"
#include "display/window/window_drivers.h"
#include "display/window/window_keys.h"
#include "display/window/window_picture.h"
#include "display/window/window_session.h"
#include "display/window/window_system.h"
#include "io/ascii.h"
#include "io/program_name.h"
#include "screen/screen.h"
#include "system_names.h"

namespace platform::window {

namespace {

// The SDL functions the adapter calls, looked up by name.
struct SdlApi {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
  decltype(&SDL_GetHint) GetHint;
  decltype(&SDL_Init) Init;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_GetPointDisplayIndex) GetPointDisplayIndex;
  decltype(&SDL_GetGlobalMouseState) GetGlobalMouseState;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetWindowBordersSize) GetWindowBordersSize;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_GetWindowSize) GetWindowSize;
  decltype(&SDL_SetWindowPosition) SetWindowPosition;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_SetWindowTitle) SetWindowTitle;
  decltype(&SDL_PumpEvents) PumpEvents;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_HideWindow) HideWindow;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_MapRGB) MapRGB;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_GetNumVideoDrivers) GetNumVideoDrivers;
  decltype(&SDL_GetVideoDriver) GetVideoDriver;
  decltype(&SDL_GetDesktopDisplayMode) GetDesktopDisplayMode;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_GetWindowFlags) GetWindowFlags;
  decltype(&SDL_EventState) EventState;
  decltype(&SDL_GetWindowSizeInPixels) GetWindowSizeInPixels;
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_LockTexture) LockTexture;
  decltype(&SDL_UnlockTexture) UnlockTexture;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
};

// The Xlib functions the window's fit calls, found once SDL has loaded Xlib.
struct XlibApi {
  decltype(&XQueryTree) QueryTree;
  decltype(&XGetGeometry) GetGeometry;
  decltype(&XTranslateCoordinates) TranslateCoordinates;
  decltype(&XInternAtom) InternAtom;
  decltype(&XGetWindowProperty) GetWindowProperty;
  decltype(&XSendEvent) SendEvent;
  decltype(&XFlush) Flush;
  decltype(&XFree) Free;
};

constexpr long PresentIntervalNs = 16'000'000;  // at most about 60 frames a second while drawing
constexpr int WaitSliceMs = 250;                // longest sleep of the key wait before it looks again
// How long after the map a change of monitor is the compositor's placement
// of the new window, not a move by the user.
constexpr long CompositorPlacementNs = 1'000'000'000;

enum class Probe { NotTried, Yes, No };

struct State {
  Probe available = Probe::NotTried;
  void* library = nullptr;
  SdlApi api{};
  bool videoUp = false;  // SDL_Init(SDL_INIT_VIDEO) has succeeded and SDL_Quit not yet called
  bool wayland = false;  // the driver in use is SDL's Wayland driver
  std::string failure;   // why the window could not be opened, when more is known than the display
  SDL_Window* window = nullptr;
  std::string title;                      // the window's title while the program draws
  bool keyAwaited = false;                // the title says that a key ends the program
  int fittedDisplay = 0;                  // the monitor whose usable area the window's scale fits
  int fittedScale = 1;                    // of the picture, in the output's own pixels
  int fittedRatio = 1;                    // the output's pixels per pixel of the window's size, then
  int fittedWidth = 0, fittedHeight = 0;  // the size the program gave the window last
  // On X11: the window, and Xlib's functions for what SDL does not tell.
  Display* xDisplay = nullptr;
  Window xWindow = 0;
  XlibApi x{};
  Atom frameExtents = 0;  // _NET_FRAME_EXTENTS
  int connection = -1;    // fd of the display connection, -1 when it is not known
  // On Wayland: the display and libwayland's wl_display_get_error, which
  // tells the compositor's end from a close.
  wl_display* waylandDisplay = nullptr;
  int (*waylandError)(wl_display*) = nullptr;
  long lastPresentNs = 0;
  long openedNs = 0;                           // when the window was mapped
  const SDL_Surface* filledSurface = nullptr;  // the surface Present last filled
  // On Wayland: the renderer and the texture of the output's own pixels.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  bool placeAgain = false;  // the window is to be mapped again once it has shown its new size
  bool lost = false;        // the display connection broke: SDL is not called again
  Session session;          // keys, close and presents, as on every system
};

State state;

bool LoadSdl() {
  for (const char* file : systemnames::WindowLibraries) {
    // Bound lazily: the window calls some thirty of the thousands of
    // functions SDL and the fifty libraries under it have.
    state.library = OpenLibrary(file, Loading::Lazy);
    if (state.library) break;
  }
  if (!state.library) return false;
  SdlApi& a = state.api;
  void* l = state.library;
  bool ok = Lookup(l, "SDL_SetHint", a.SetHint) && Lookup(l, "SDL_SetHintWithPriority", a.SetHintWithPriority) &&
            Lookup(l, "SDL_GetHint", a.GetHint) && Lookup(l, "SDL_Init", a.Init) && Lookup(l, "SDL_Quit", a.Quit) &&
            Lookup(l, "SDL_GetDisplayUsableBounds", a.GetDisplayUsableBounds) &&
            Lookup(l, "SDL_GetPointDisplayIndex", a.GetPointDisplayIndex) &&
            Lookup(l, "SDL_GetGlobalMouseState", a.GetGlobalMouseState) &&
            Lookup(l, "SDL_GetWindowDisplayIndex", a.GetWindowDisplayIndex) &&
            Lookup(l, "SDL_GetWindowBordersSize", a.GetWindowBordersSize) &&
            Lookup(l, "SDL_SetWindowSize", a.SetWindowSize) && Lookup(l, "SDL_GetWindowSize", a.GetWindowSize) &&
            Lookup(l, "SDL_SetWindowPosition", a.SetWindowPosition) &&
            Lookup(l, "SDL_SetWindowMinimumSize", a.SetWindowMinimumSize) &&
            Lookup(l, "SDL_SetWindowTitle", a.SetWindowTitle) && Lookup(l, "SDL_PumpEvents", a.PumpEvents) &&
            Lookup(l, "SDL_CreateWindow", a.CreateWindow) && Lookup(l, "SDL_DestroyWindow", a.DestroyWindow) &&
            Lookup(l, "SDL_HideWindow", a.HideWindow) && Lookup(l, "SDL_ShowWindow", a.ShowWindow) &&
            Lookup(l, "SDL_GetWindowSurface", a.GetWindowSurface) &&
            Lookup(l, "SDL_UpdateWindowSurface", a.UpdateWindowSurface) && Lookup(l, "SDL_MapRGB", a.MapRGB) &&
            Lookup(l, "SDL_PollEvent", a.PollEvent) && Lookup(l, "SDL_WaitEventTimeout", a.WaitEventTimeout) &&
            Lookup(l, "SDL_StartTextInput", a.StartTextInput) && Lookup(l, "SDL_GetWindowWMInfo", a.GetWindowWMInfo) &&
            Lookup(l, "SDL_GetCurrentVideoDriver", a.GetCurrentVideoDriver) &&
            Lookup(l, "SDL_GetNumVideoDrivers", a.GetNumVideoDrivers) &&
            Lookup(l, "SDL_GetVideoDriver", a.GetVideoDriver) &&
            Lookup(l, "SDL_GetDesktopDisplayMode", a.GetDesktopDisplayMode) &&
            Lookup(l, "SDL_SetWindowFullscreen", a.SetWindowFullscreen) &&
            Lookup(l, "SDL_GetWindowFlags", a.GetWindowFlags) && Lookup(l, "SDL_EventState", a.EventState) &&
            Lookup(l, "SDL_GetWindowSizeInPixels", a.GetWindowSizeInPixels) &&
            Lookup(l, "SDL_CreateRenderer", a.CreateRenderer) && Lookup(l, "SDL_DestroyRenderer", a.DestroyRenderer) &&
            Lookup(l, "SDL_GetRendererOutputSize", a.GetRendererOutputSize) &&
            Lookup(l, "SDL_CreateTexture", a.CreateTexture) && Lookup(l, "SDL_DestroyTexture", a.DestroyTexture) &&
            Lookup(l, "SDL_LockTexture", a.LockTexture) && Lookup(l, "SDL_UnlockTexture", a.UnlockTexture) &&
            Lookup(l, "SDL_RenderCopy", a.RenderCopy) && Lookup(l, "SDL_RenderPresent", a.RenderPresent);
  if (!ok) {
    CloseLibrary(state.library);
    state.library = nullptr;
  }
  return ok;
}

// The drivers SDL has, "x11, wayland, ..."; where SDL_VIDEODRIVER names
// none of them, what it says about that; else empty.
std::string UnknownDriversNamed() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!asked || !*asked) return "";
  std::string known;
  bool any = false;
  for (int i = 0; i < state.api.GetNumVideoDrivers(); ++i) {
    const char* name = state.api.GetVideoDriver(i);
    if (!name) continue;
    known += (known.empty() ? "" : ", ") + std::string(name);
    const std::string_view list = asked;
    for (std::size_t at = 0; at <= list.size() && !any;) {
      const std::size_t end = std::min(list.find(',', at), list.size());
      any = fdio::SameIgnoringCase(list.substr(at, end - at), name);
      at = end + 1;
    }
  }
  if (any) return "";
  return "SDL_VIDEODRIVER=" + std::string(asked) + " names no video driver that SDL has (" + known + ")";
}

// SDL started on the first driver asked for that opens. Each is tried on
// its own, the X server asked first whether it answers, so that a display
// that takes the connection and never answers is given up, not waited for.
bool StartVideo() {
  if (state.videoUp) return true;
  // A desktop or nothing: SDL would otherwise fall back to its offscreen
  // driver and "open" a window nobody sees. Only the kinds of display the
  // environment names are tried. SDL_VIDEODRIVER still wins.
  const std::string drivers = Drivers();
  if (const std::string unknown = UnknownDriversNamed(); !unknown.empty()) {
    state.failure = unknown;
    return false;
  }
  if (drivers.empty()) {
    state.failure = Missing();
    return false;
  }
  state.api.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  state.api.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  for (std::size_t at = 0; at <= drivers.size() && !state.videoUp;) {
    const std::size_t end = std::min(drivers.find(',', at), drivers.size());
    const std::string driver = drivers.substr(at, end - at);
    at = end + 1;
    if (driver.empty() || (fdio::SameIgnoringCase(driver, "x11") && !XServerAnswers())) continue;
    // Over the user's SDL_VIDEODRIVER too, whose list this is then.
    state.api.SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    const QuietErrors quiet;
    const LeanStart lean;
    state.videoUp = state.api.Init(SDL_INIT_VIDEO) == 0;
  }
  EndProbe();
  if (!state.videoUp) {
    state.failure = Missing();
    return false;
  }
  const char* driver = state.api.GetCurrentVideoDriver();
  state.wayland = driver && std::strcmp(driver, "wayland") == 0;
  // On X11 the window surface is drawn into directly (shared memory where the
  // server has it); SDL would otherwise back it with an OpenGL texture,
  // recreating the window for OpenGL and starting a GL driver, which costs
  // start-up time and threads and buys nothing for a 640 x 480 picture.
  // Wayland has no surface of its own: there the texture is the only way,
  // and a user's hint against it leaves no window to show. SDL reads the
  // hint when the surface is first asked for.
  const char* texture = state.api.GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  if (!state.wayland) {
    state.api.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else if (texture && (*texture == '0' || fdio::SameIgnoringCase(texture, "false") ||
                         fdio::SameIgnoringCase(texture, "software"))) {
    state.failure = "SDL_FRAMEBUFFER_ACCELERATION leaves a Wayland window nothing to draw on";
    state.api.Quit();
    state.videoUp = false;
    // Where the program chose Wayland itself, XWayland's window can be had.
    if (XWaylandInstead()) return StartVideo();
  } else {
    // On a scaled output the window asks for device pixels (high DPI), and
    // its texture has as many (PresentTexture), copied 1:1; should a
    // compositor's size ever differ from it, by nearest neighbour, whatever
    // the user's hint, so that every pixel stays sharp.
    state.api.SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "nearest", SDL_HINT_OVERRIDE);
  }
  return state.videoUp;
}

void StopVideo() {
  if (!state.videoUp || state.lost) return;
  state.api.Quit();
  state.videoUp = false;
}

// What the picture is drawn into: the window's surface (X11), or on
// Wayland a texture of the output's own pixels.
struct Canvas {
  uint8_t* pixels;
  int pitch, width, height, bytes;
  uint32_t colours[16], black;
};

// `count` pixels of one colour from `row` on.
void StoreRun(uint8_t* row, int bytes, uint32_t pixel, int count) {
  if (bytes == 4) {
    std::fill_n(reinterpret_cast<uint32_t*>(row), count, pixel);
  } else {
    for (int i = 0; i < count; ++i, row += bytes) display::StorePixel(row, pixel, bytes);
  }
}

// One row of the canvas from `count` colour indices, `repeat` copies of each.
void StoreRow(uint8_t* row, int bytes, const uint8_t* source, int count, int repeat, const uint32_t* mapped) {
  if (bytes == 4) {
    auto* out = reinterpret_cast<uint32_t*>(row);
    for (int i = 0; i < count; ++i) {
      const uint32_t pixel = mapped[source[i] & 0x0F];
      for (int k = 0; k < repeat; ++k) *out++ = pixel;
    }
  } else {
    // The rare 16- or 24-bit visual.
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < repeat; ++k, row += bytes) display::StorePixel(row, mapped[source[i] & 0x0F], bytes);
  }
}

// The frame at the largest whole-number scale the canvas holds, centred,
// the rest black: a window the user has sized or made fullscreen shows the
// same sharp picture as one at the size it opened with. A window that a
// window manager made smaller than the frame all the same shows the whole
// picture scaled down, as the terminal's half blocks do, its aspect kept
// and its one-pixel lines with it. Every pixel of the canvas is written.
void Draw(const Canvas& c) {
  const Picture picture = PlacePicture(c.width, c.height);
  const int s = picture.scale, width = picture.width, height = picture.height;
  const int left = picture.left, top = picture.top;
  auto rowAt = [&](int y) { return c.pixels + static_cast<std::ptrdiff_t>(y) * c.pitch; };
  for (int y = 0; y < c.height; ++y) {
    if (y < top || y >= top + height) {
      StoreRun(rowAt(y), c.bytes, c.black, c.width);
    } else if (left > 0 || left + width < c.width) {
      StoreRun(rowAt(y), c.bytes, c.black, left);
      StoreRun(rowAt(y) + static_cast<std::ptrdiff_t>(left + width) * c.bytes, c.bytes, c.black,
               c.width - left - width);
    }
  }
  uint8_t* pixels = rowAt(top) + static_cast<std::ptrdiff_t>(left) * c.bytes;
  if (picture.smaller) {
    const std::string small = screen::Downscale(screen::Frame, width, height);
    const auto* source = reinterpret_cast<const uint8_t*>(small.data());
    for (int y = 0; y < height; ++y)
      StoreRow(pixels + static_cast<std::ptrdiff_t>(y) * c.pitch, c.bytes,
               source + static_cast<std::ptrdiff_t>(y) * width, width, 1, c.colours);
    return;
  }
  for (int y = 0; y < height; y += s) {
    uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * c.pitch;
    StoreRow(row, c.bytes, screen::Frame[y / s], screen::Width, s, c.colours);
    // The other rows of this frame row are copies of the first.
    for (int k = 1; k < s; ++k)
      std::memcpy(row + static_cast<std::ptrdiff_t>(k) * c.pitch, row, static_cast<std::size_t>(width * c.bytes));
  }
}

// On Wayland: the texture of the output's own pixels, as large as the
// window's drawable, copied 1:1 onto it; made anew when that changes size.
bool PresentTexture() {
  int width = 0, height = 0;
  if (state.api.GetRendererOutputSize(state.renderer, &width, &height) != 0 || width <= 0 || height <= 0) return false;
  if (!state.texture || width != state.textureWidth || height != state.textureHeight) {
    if (state.texture) state.api.DestroyTexture(state.texture);
    state.texture =
        state.api.CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    state.textureWidth = width;
    state.textureHeight = height;
    if (!state.texture) return false;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (state.api.LockTexture(state.texture, nullptr, &pixels, &pitch) != 0) return false;
  Canvas c{static_cast<uint8_t*>(pixels), pitch, width, height, 4, {}, 0xFF000000u};
  for (int i = 0; i < 16; ++i) {
    const screen::Rgb& rgb = screen::Palette[i];
    c.colours[i] = 0xFF000000u | static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
  }
  Draw(c);
  state.api.UnlockTexture(state.texture);
  state.api.RenderCopy(state.renderer, state.texture, nullptr, nullptr);
  state.api.RenderPresent(state.renderer);
  return true;
}

// The picture into the window, and shown.
void Present() {
  if (!state.window || state.lost) return;
  if (state.renderer) {
    if (!PresentTexture()) return;
    // Once it has been shown at its new size: see FitWithBorders.
    if (state.placeAgain) {
      state.placeAgain = false;
      state.api.HideWindow(state.window);
      state.api.ShowWindow(state.window);
      state.session.dirty = true;
      return;
    }
  } else {
    SDL_Surface* surface = state.api.GetWindowSurface(state.window);
    if (!surface) return;
    // A new surface (the first, or one for a new size) is fresh memory, shared
    // with the X server: mapped in one go, not a fault for each page.
    if (surface != state.filledSurface) {
      Prefault(surface->pixels, static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h));
      state.filledSurface = surface;
    }
    Canvas c{static_cast<uint8_t*>(surface->pixels),
             surface->pitch,
             surface->w,
             surface->h,
             surface->format->BytesPerPixel,
             {},
             state.api.MapRGB(surface->format, 0, 0, 0)};
    for (int i = 0; i < 16; ++i) {
      const screen::Rgb& rgb = screen::Palette[i];
      c.colours[i] = state.api.MapRGB(surface->format, rgb.r, rgb.g, rgb.b);
    }
    Draw(c);
    state.api.UpdateWindowSurface(state.window);
  }
  state.session.dirty = false;
  state.lastPresentNs = NowNs();
}

void PushKey(char c) { state.session.PushKey(c); }

// The display connection is gone, or the display refused a request (on X11
// a protocol error, such as BadWindow when the window manager's frame went
// with the compositor): the run cannot go on. Nothing may call into SDL,
// Xlib or libwayland again, since on a broken connection they may never
// return; the exit handlers finish the files as at any other end. When the
// exit has begun already, the files are finished (they come before the
// window) and the process ends as it was ending.
[[noreturn]] void ConnectionLost() {
  state.lost = true;
  endsignals::RestoreModes();
  adapters::Complain("lost the connection to display ", DisplayName(), {});
  if (endsignals::IsEnding()) endsignals::EndAtOnce(1);
  std::exit(1);
}

// Xlib's handlers. Neither may return: Xlib would then exit without a word
// (I/O error), or go on with a window that is not there (protocol error).
int OnXConnectionLost(Display*) { ConnectionLost(); }
int OnXError(Display*, XErrorEvent*) { ConnectionLost(); }

// Finds the descriptor of the window's display connection, for the key
// wait's sleep, and watches the connection for its end.
void WatchConnection() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!state.api.GetWindowWMInfo(state.window, &info)) return;
  // SDL has loaded Xlib or libwayland already: they are only found here.
  if (info.subsystem == SDL_SYSWM_X11) {
    void* x11 = OpenLibrary("libX11.so.6", Loading::AlreadyThere);
    if (!x11) return;
    int (*connectionNumber)(Display*) = nullptr;
    int (*(*setIoHandler)(int (*)(Display*)))(Display*) = nullptr;
    XErrorHandler (*setHandler)(XErrorHandler) = nullptr;
    if (Lookup(x11, "XConnectionNumber", connectionNumber) && Lookup(x11, "XSetIOErrorHandler", setIoHandler) &&
        Lookup(x11, "XSetErrorHandler", setHandler)) {
      state.connection = connectionNumber(info.info.x11.display);
      setIoHandler(OnXConnectionLost);
      // In place of SDL's, which would restore the display's mode and go on
      // to Xlib's default: a message of Xlib's own and exit from inside Xlib.
      setHandler(OnXError);
    }
    XlibApi& x = state.x;
    if (Lookup(x11, "XQueryTree", x.QueryTree) && Lookup(x11, "XGetGeometry", x.GetGeometry) &&
        Lookup(x11, "XTranslateCoordinates", x.TranslateCoordinates) && Lookup(x11, "XInternAtom", x.InternAtom) &&
        Lookup(x11, "XGetWindowProperty", x.GetWindowProperty) && Lookup(x11, "XSendEvent", x.SendEvent) &&
        Lookup(x11, "XFlush", x.Flush) && Lookup(x11, "XFree", x.Free)) {
      state.xDisplay = info.info.x11.display;
      state.xWindow = info.info.x11.window;
      state.frameExtents = x.InternAtom(state.xDisplay, "_NET_FRAME_EXTENTS", False);
      // The window manager's frame may come after the window is mapped:
      // its events are read as they come (FrameChanged).
      state.api.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    // SDL keeps Xlib loaded while the window is open: the functions stay.
    CloseLibrary(x11);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    void* wayland = OpenLibrary("libwayland-client.so.0", Loading::AlreadyThere);
    if (!wayland) return;
    int (*getFd)(wl_display*) = nullptr;
    if (Lookup(wayland, "wl_display_get_fd", getFd) && Lookup(wayland, "wl_display_get_error", state.waylandError)) {
      state.waylandDisplay = info.info.wl.display;
      state.connection = getFd(state.waylandDisplay);
    } else {
      state.waylandError = nullptr;
    }
    CloseLibrary(wayland);
  }
}

// The window goes at once; it is destroyed when graphics close.
void RequestClose() {
  if (state.session.RequestClose()) state.api.HideWindow(state.window);
}

void FollowMonitor();
void FollowRatio();
bool IsFrameEvent(const SDL_Event& e);
void RefitFramed();

// Handles one event; true when the picture must be shown again.
bool Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      // SDL's Wayland driver tells of the compositor's end with a quit.
      if (state.waylandError && state.waylandError(state.waylandDisplay) != 0) ConnectionLost();
      RequestClose();
      return false;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          RequestClose();
          return false;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          if (state.wayland) FollowMonitor();
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          FollowRatio();
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          return true;
        default:
          return false;
      }
    case SDL_SYSWMEVENT:
      if (IsFrameEvent(e)) RefitFramed();
      return false;
    case SDL_KEYDOWN:
      KeyDown(e.key.keysym, PushKey);
      return false;
    case SDL_TEXTINPUT:
      TextInput(e.text.text, PushKey);
      return false;
    default:
      return false;
  }
}

void FitWithBorders(int scale);

// The window is at the size the program gave it last: the user has not sized it.
bool AtFittedSize() {
  int width = 0, height = 0;
  state.api.GetWindowSize(state.window, &width, &height);
  return width == state.fittedWidth && height == state.fittedHeight;
}

// The output's pixels per pixel of the window's size: the output's scale
// for a high-DPI window on Wayland, 1 on X11.
int OutputRatio() {
  int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
  state.api.GetWindowSize(state.window, &width, &height);
  state.api.GetWindowSizeInPixels(state.window, &pixelWidth, &pixelHeight);
  if (width <= 0 || pixelWidth <= 0) return 1;
  return std::max(1, pixelWidth / width);
}

// On Wayland the output's scale is known once the window is on it, and
// changes with the output: a window at its fitted size is fitted anew.
void FollowRatio() {
  if (state.wayland && AtFittedSize() && OutputRatio() != state.fittedRatio) FitWithBorders(state.fittedScale);
}

// A Wayland compositor puts a new window on the monitor it chooses, which
// the window learns only once it is shown there: a window still at the size
// it was given is fitted to the monitor it is on. Once the user may have
// moved it there, only its size changes: a window hidden and shown again
// would be mapped anew where the compositor likes (sway: on the focused
// output, not where the user moved it). A size the user gave it is kept.
void FollowMonitor() {
  const int display = state.api.GetWindowDisplayIndex(state.window);
  if (display < 0 || display == state.fittedDisplay) return;
  if (!AtFittedSize()) return;
  FitWithBorders(state.fittedScale);
}

// Reads every queued event; shows the picture again if one of them asks for it.
void Pump() {
  bool again = false;
  SDL_Event e;
  while (state.api.PollEvent(&e)) again = Handle(e) || again;
  if (again && !state.session.closeRequested) Present();
}

// Sleeps until the window has events, a signal comes or a slice of time has
// passed, then reads the events. Must follow a Pump that found the queue empty.
void WaitForEvents() {
  if (state.connection < 0) {
    SDL_Event e;
    if (state.api.WaitEventTimeout(&e, WaitSliceMs) && Handle(e) && !state.session.closeRequested) Present();
  } else {
    WaitForConnection(state.connection, WaitSliceMs);
  }
  Pump();
}

// The monitor that holds the pointer, where the driver can tell (X11); on
// Wayland the compositor puts the window where the user works, and the
// first monitor only gives the scale to start with.
int PointerDisplay() {
  if (state.wayland) return 0;
  SDL_Point pointer{0, 0};
  state.api.GetGlobalMouseState(&pointer.x, &pointer.y);
  return std::max(0, state.api.GetPointDisplayIndex(&pointer));
}

// The scale for the usable area of a monitor (the screen less the panels
// and docks) less the window manager's borders; 1 when the area is not known.
int FittingScale(int display, int borderWidth, int borderHeight) {
  SDL_Rect area{0, 0, 0, 0};
  if (state.api.GetDisplayUsableBounds(display, &area) != 0) return 1;
  return FitScale(area.w - borderWidth, area.h - borderHeight);
}

struct Borders {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool Empty() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

// The borders SDL knows: those the window manager publishes (_NET_FRAME_EXTENTS).
Borders PublishedBorders() {
  Borders b;
  if (state.api.GetWindowBordersSize(state.window, &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
  return b;
}

// On X11, where a window manager publishes no borders (twm), those of the
// frame it has put the window in: the window's top-level ancestor, less
// the window. None where the window is a child of the root (no window
// manager) or the tree cannot be read.
Borders FrameOfParent() {
  if (!state.xDisplay) return {};
  const XlibApi& x = state.x;
  Window top = state.xWindow, root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  for (;;) {
    if (!x.QueryTree(state.xDisplay, top, &root, &parent, &children, &count)) return {};
    if (children) x.Free(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  if (top == state.xWindow) return {};
  Window unused = 0;
  int frameX = 0, frameY = 0, clientX = 0, clientY = 0;
  unsigned frameW = 0, frameH = 0, frameBorder = 0, clientW = 0, clientH = 0, clientBorder = 0, depth = 0;
  if (!x.GetGeometry(state.xDisplay, top, &unused, &frameX, &frameY, &frameW, &frameH, &frameBorder, &depth) ||
      !x.GetGeometry(state.xDisplay, state.xWindow, &unused, &clientX, &clientY, &clientW, &clientH, &clientBorder,
                     &depth) ||
      !x.TranslateCoordinates(state.xDisplay, state.xWindow, top, 0, 0, &clientX, &clientY, &unused))
    return {};
  const int border = static_cast<int>(frameBorder);
  Borders b;
  b.left = border + clientX;
  b.top = border + clientY;
  b.right = static_cast<int>(frameW) + border - clientX - static_cast<int>(clientW);
  b.bottom = static_cast<int>(frameH) + border - clientY - static_cast<int>(clientH);
  if (b.left < 0 || b.top < 0 || b.right < 0 || b.bottom < 0) return {};
  return b;
}

// Where the window's own area is on the X screen, as the server has it now.
bool LandedAt(int& x, int& y) {
  if (!state.xDisplay) return false;
  Window child = 0;
  return state.x.TranslateCoordinates(state.xDisplay, state.xWindow, DefaultRootWindow(state.xDisplay), 0, 0, &x, &y,
                                      &child);
}

// The property of 32-bit items of an X window, into items; false where it has none.
bool Cardinals(Window window, const char* name, Atom type, std::vector<unsigned long>& items) {
  const XlibApi& x = state.x;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = x.GetWindowProperty(state.xDisplay, window, x.InternAtom(state.xDisplay, name, False), 0, 4096,
                                         False, type, &actual, &format, &count, &after, &data) == Success &&
                     data && format == 32;
  // Xlib hands 32-bit items over as longs.
  if (found)
    items.assign(reinterpret_cast<const unsigned long*>(data), reinterpret_cast<const unsigned long*>(data) + count);
  if (data) x.Free(data);
  return found;
}

// The window manager names the EWMH feature among what it supports
// (_NET_SUPPORTED on the root).
bool Supports(const char* feature) {
  std::vector<unsigned long> atoms;
  if (!Cardinals(DefaultRootWindow(state.xDisplay), "_NET_SUPPORTED", XA_ATOM, atoms)) return false;
  const Atom wanted = state.x.InternAtom(state.xDisplay, feature, False);
  return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

// The window manager can make the window fullscreen. Not on X11: the compositor can.
bool FullscreenSupported() { return !state.xDisplay || Supports("_NET_WM_STATE_FULLSCREEN"); }

// Before the window is mapped, the borders its frame will have, where the
// window manager tells them on request (_NET_REQUEST_FRAME_EXTENTS): the
// window is then mapped once, at the scale that fits with them, where it
// would otherwise be mapped, framed and made smaller again. Empty where the
// window manager does not tell them within a moment.
Borders FrameToCome() {
  if (!state.xDisplay || !Supports("_NET_REQUEST_FRAME_EXTENTS")) return {};
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = state.xWindow;
  request.xclient.message_type = state.x.InternAtom(state.xDisplay, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  state.x.SendEvent(state.xDisplay, DefaultRootWindow(state.xDisplay), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &request);
  state.x.Flush(state.xDisplay);
  std::vector<unsigned long> extents;  // left, right, top, bottom
  for (int tries = 0; tries < 20; ++tries) {
    if (Cardinals(state.xWindow, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents) && extents.size() >= 4) {
      Borders b;
      b.left = static_cast<int>(std::min(extents[0], 4096UL));
      b.right = static_cast<int>(std::min(extents[1], 4096UL));
      b.top = static_cast<int>(std::min(extents[2], 4096UL));
      b.bottom = static_cast<int>(std::min(extents[3], 4096UL));
      return b;
    }
    WaitForConnection(state.connection, 5);
  }
  return {};
}

// Where the frame with its title bar cannot fit the usable area at scale 1
// (a 640 x 480 or 800 x 480 screen, a panel), the whole picture is shown
// all the same: fullscreen, where the window manager can make it so, else
// the window's own area at the top of the usable area, its title bar above it.
void PlaceOnSmallScreen(const SDL_Rect& area, const Borders& frame, const Borders& published) {
  if (state.fittedWidth != screen::Width || state.fittedHeight != screen::Height) {
    state.api.SetWindowSize(state.window, screen::Width, screen::Height);
    state.fittedWidth = screen::Width;
    state.fittedHeight = screen::Height;
  }
  state.fittedScale = 1;
  if (FullscreenSupported()) {
    state.api.SetWindowFullscreen(state.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // SDL moves the window by the borders it knows; those it does not know
  // are taken off here, so that the window's own area lands where asked.
  const int x = area.x + std::max(0, area.w - screen::Width) / 2;
  const int y = area.y;
  const int askedX = x - (frame.left - published.left), askedY = y - (frame.top - published.top);
  int wasX = 0, wasY = 0;
  if (!LandedAt(wasX, wasY)) return;
  state.api.SetWindowPosition(state.window, askedX, askedY);
  // Window managers that publish nothing differ in what a position stands
  // for (the frame's outer corner, its inside): where the window lands is
  // read back, and the difference put right once.
  int landedX = wasX, landedY = wasY;
  for (int tries = 0; tries < 30 && landedX == wasX && landedY == wasY; ++tries) {
    WaitForConnection(state.connection, 10);
    if (!LandedAt(landedX, landedY)) return;
  }
  if (landedX != x || landedY != y)
    state.api.SetWindowPosition(state.window, askedX + x - landedX, askedY + y - landedY);
}

// The borders are known only once the window manager has framed the
// window, which some do before it is mapped (openbox, twm) and some after
// (fluxbox publishes them later): this runs after the map and again on each
// change of the frame. The window is brought to the scale at which it fits
// the usable area with them, and on X11 the frame is centred in that area.
void FitWithBorders(int scale) {
  state.api.PumpEvents();
  const Borders published = PublishedBorders();
  const Borders frame = published.Empty() ? FrameOfParent() : published;
  const int display = std::max(0, state.api.GetWindowDisplayIndex(state.window));
  state.fittedDisplay = display;
  SDL_Rect area{0, 0, 0, 0};
  if (state.api.GetDisplayUsableBounds(display, &area) != 0) return;
  const int roomWidth = area.w - frame.left - frame.right, roomHeight = area.h - frame.top - frame.bottom;
  if (roomWidth < screen::Width || roomHeight < screen::Height) {
    PlaceOnSmallScreen(area, frame, published);
    return;
  }
  // On a scaled Wayland output the largest whole scale in the output's own
  // pixels, the window's size rounded up to hold it: at scale 3, 4 where 1
  // logical would give 3.
  const int ratio = OutputRatio();
  const int fitted = FitScale(roomWidth * ratio, roomHeight * ratio);
  const int width = (screen::Width * fitted + ratio - 1) / ratio,
            height = (screen::Height * fitted + ratio - 1) / ratio;
  const bool resized = width != state.fittedWidth || height != state.fittedHeight;
  if (resized) state.api.SetWindowSize(state.window, width, height);
  // A Wayland window placed by the compositor a moment ago is mapped again
  // once it has shown its new size, so that the compositor places it anew
  // (weston keeps its corner, and the larger window would run off the output).
  if (resized && state.wayland && NowNs() - state.openedNs < CompositorPlacementNs) state.placeAgain = true;
  state.fittedScale = fitted;
  state.fittedRatio = ratio;
  state.fittedWidth = width;
  state.fittedHeight = height;
  if (state.wayland || (frame.Empty() && fitted == scale)) return;
  const int x = area.x + frame.left + (roomWidth - width) / 2 - (frame.left - published.left);
  const int y = area.y + frame.top + (roomHeight - height) / 2 - (frame.top - published.top);
  state.api.SetWindowPosition(state.window, x, y);
}

// An X event about the window's frame: the window manager has published
// or changed its borders, or put the window in a frame of its own.
bool IsFrameEvent(const SDL_Event& e) {
  if (!state.xDisplay || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == PropertyNotify) return x.xproperty.window == state.xWindow && x.xproperty.atom == state.frameExtents;
  return x.type == ReparentNotify && x.xreparent.window == state.xWindow;
}

// The frame changed while the window is at the size the program gave it:
// it is fitted again. A size the user gave it, or fullscreen, is kept.
void RefitFramed() {
  if (!AtFittedSize()) return;
  if (state.api.GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN) return;
  FitWithBorders(state.fittedScale);
}

// The program waits for its key: the title says so.
void ShowKeyAwaited() {
  if (state.keyAwaited || state.lost) return;
  state.keyAwaited = true;
  state.api.SetWindowTitle(state.window, (state.title + std::string(KeyAwaitedTitle)).c_str());
}

bool PresentDue() { return NowNs() - state.lastPresentNs >= PresentIntervalNs; }

const Hooks hooks{Pump, Present, PresentDue, ShowKeyAwaited, WaitForEvents};

// Makes the window, on the monitor under the pointer at the scale that fits
// it; returns the scale. A window without a surface would wait for a key
// that no one can see to type: it is no window.
int CreateWindow() {
  const int display = PointerDisplay();
  int scale = FittingScale(display, 0, 0);
  // SDL_WINDOWPOS_CENTERED_DISPLAY, whose mask is unsigned.
  const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_MASK | static_cast<unsigned>(display));
  // The window's input context is made here, and on Wayland the renderer
  // of its texture with the first surface.
  const LeanStart lean;
  {
    const QuietErrors quiet;
    // On X11 the window is mapped once its frame is known (FrameToCome).
    state.window = state.api.CreateWindow(
        state.title.c_str(), centred, centred, screen::Width * scale, screen::Height * scale,
        (state.wayland ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN) | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
  }
  if (state.window && !state.wayland) {
    WatchConnection();
    const Borders frame = FrameToCome();
    if (!frame.Empty()) {
      const int fitted = FittingScale(display, frame.left + frame.right, frame.top + frame.bottom);
      if (fitted != scale) state.api.SetWindowSize(state.window, screen::Width * fitted, screen::Height * fitted);
      scale = fitted;
    }
    const QuietErrors quiet;
    state.api.ShowWindow(state.window);
  }
  state.fittedWidth = screen::Width * scale;
  state.fittedHeight = screen::Height * scale;
  if (state.window && state.wayland) {
    // Wayland's window shows a texture: the renderer's, of the output's
    // own pixels, where SDL's surface would be one of the window's logical
    // size, enlarged by the compositor's scale.
    state.renderer = state.api.CreateRenderer(state.window, -1, 0);
    if (!state.renderer) {
      state.failure = "the window has no surface to draw on";
      state.api.DestroyWindow(state.window);
      state.window = nullptr;
    }
  } else if (state.window && !state.api.GetWindowSurface(state.window)) {
    state.failure = "the window has no surface to draw on";
    state.api.DestroyWindow(state.window);
    state.window = nullptr;
  }
  return scale;
}

}  // namespace

// The display of the driver in use, or, before one is, of the first one asked
// for; empty when the environment names none.
std::string DisplayName() {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return "";
  const bool wayland = state.videoUp ? state.wayland : DriversAsked().starts_with("wayland");
  if (wayland) return IsSet("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";
  return IsSet("DISPLAY") ? std::getenv("DISPLAY") : "";
}

std::string Failure() { return state.failure; }

std::string WhyNotOpened() {
  if (const std::string silent = Unanswered(); !silent.empty()) return ": display " + silent + " does not answer";
  const std::string display = DisplayName();
  const std::string failure = Failure();
  return (display.empty() ? "" : " on display " + display) + (failure.empty() ? "" : ": " + failure);
}

// A display that is named but does not open is noted.
std::string WhyUnavailable() {
  if (const std::string silent = Unanswered(); !silent.empty()) return "display " + silent + " does not answer";
  const std::string display = DisplayName();
  const std::string failure = Failure();
  if (display.empty() && failure.empty()) return "";
  return "cannot open display" + (display.empty() ? "" : " " + display) + (failure.empty() ? "" : ": " + failure);
}

// The window's surface has pixels of 2 bytes and more; SDL gives a display
// of 8 bits a pixel (a palette) none, and no window could show the frame.
bool ShowsTheFrame() {
  SDL_DisplayMode mode{};
  if (state.api.GetDesktopDisplayMode(0, &mode) != 0) return true;
  if (SDL_BYTESPERPIXEL(mode.format) >= 2 && !SDL_ISPIXELFORMAT_INDEXED(mode.format)) return true;
  // SDL knows no format at all for a palette display's pixels.
  const int bits = SDL_BITSPERPIXEL(mode.format);
  state.failure = bits > 0 ? "the display has " + std::to_string(bits) + " bits a pixel, and a window needs 15 or more"
                           : "the display's pixels are of no kind a window can be drawn in (it needs 15 bits or more)";
  return false;
}

bool Available() {
  if (state.available == Probe::NotTried) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool display = (x && *x) || (wayland && *wayland);
    if (display) {
      const QuietErrors quiet;
      display = LoadSdl();
    }
    display = display && StartVideo();
    if (display && !ShowsTheFrame()) {
      StopVideo();
      display = false;
    }
    state.available = display ? Probe::Yes : Probe::No;
  }
  return state.available == Probe::Yes;
}

bool Open(std::string_view title) {
  if (state.window) return true;
  if (!Available() || !StartVideo()) return false;
  state.title = title.empty() ? std::string_view(fdio::ProgramName()) : title;
  int scale = CreateWindow();
  // Where the program chose Wayland itself and its window cannot open, XWayland's may.
  if (!state.window && state.wayland && XWaylandInstead()) {
    StopVideo();
    if (StartVideo()) scale = CreateWindow();
  }
  if (!state.window) {
    StopVideo();
    return false;
  }
  state.api.SetWindowMinimumSize(state.window, screen::Width, screen::Height);
  state.openedNs = NowNs();
  if (state.wayland) WatchConnection();
  FitWithBorders(scale);
  state.keyAwaited = false;
  state.api.StartTextInput();
  state.session.Opened();
  endsignals::Catch();
  // Shown with the first drawing that comes a frame's time from now, or
  // with the key wait, whichever is first: a picture drawn in less than
  // that is presented once, complete.
  state.session.dirty = true;
  state.lastPresentNs = NowNs();
  return true;
}

bool IsOpen() { return state.window != nullptr; }

void FrameChanged() {
  if (state.window) state.session.FrameChanged(hooks);
}

void Close() {
  if (!state.window) return;
  if (!state.lost) {
    if (state.texture) state.api.DestroyTexture(state.texture);
    if (state.renderer) state.api.DestroyRenderer(state.renderer);
    state.api.DestroyWindow(state.window);
  }
  state.texture = nullptr;
  state.renderer = nullptr;
  state.placeAgain = false;
  state.window = nullptr;
  state.filledSurface = nullptr;
  state.connection = -1;
  state.xDisplay = nullptr;
  state.xWindow = 0;
  state.waylandDisplay = nullptr;
  state.waylandError = nullptr;
  state.session.Closed();
  // SDL_Quit releases the display; from here on the program is a terminal program again.
  StopVideo();
  endsignals::Release();
}

bool KeyPressed() { return state.window && state.session.KeyPressed(hooks); }

char ReadKey() { return state.window ? state.session.ReadKey(hooks) : CloseKey; }

}  // namespace platform::window
