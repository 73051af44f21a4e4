// The desktop window adapter on Windows: a window of the system's own, with
// no library to load.
//
// The frame is handed to GDI as a 4-bit bottom-up bitmap with the 16
// colours as its colour table, and StretchDIBits enlarges it by a whole
// number with COLORONCOLOR, which copies pixels and never blends them. The
// process is per-monitor DPI aware, so the scale counts the monitor's own
// pixels: the window opens on the monitor under the pointer at the largest
// scale at which its client area, its frame and title bar fit the monitor's
// work area (the screen less the task bar), centred there. The user may
// resize or maximise it; the frame is then drawn at the largest scale the
// client area holds, centred on black. A monitor too small for the frame
// at 1:1 gets a window as large as it holds, which shows the whole frame
// scaled down (screen::Downscale), as the other systems' window does. Moved
// to a monitor of another DPI, a window still at the size it opened with is
// fitted to that monitor again; one the user has sized keeps its size.
//
// Keys: WM_CHAR gives the characters (in the user's layout), Enter, Escape,
// Backspace, Tab and control letters among them; WM_KEYDOWN (and for F10
// WM_SYSKEYDOWN) gives the function and cursor keys, which are queued as 0
// followed by their scan code. The close button, Alt-F4 or the system
// menu's Close read as a key.
//
// The key wait sleeps in MsgWaitForMultipleObjects until the window has a
// message or the console's ending event is set, so it takes no processor
// time; an ending event (Ctrl-C, Ctrl-Break, the console closed) ends the
// run through end_signals, as a signal does on POSIX.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console_windows.h"
#include "console/end_signals.h"
#include "console/key_codes.h"
#include "display/float_environment.h"
#include "display/window/window.h"
#include "display/window/window_picture.h"
#include "display/window/window_session.h"
#include "io/program_name.h"
#include "screen/screen.h"

namespace platform::window {

namespace {

constexpr ULONGLONG PresentIntervalMs = 16;  // at most about 60 frames a second while drawing
constexpr DWORD WaitSliceMs = 250;           // longest sleep of the key wait before it looks again
constexpr DWORD Style = WS_OVERLAPPEDWINDOW;
constexpr DWORD ExStyle = 0;
constexpr wchar_t ClassName[] = L"worldplot.frame";
constexpr UINT RowBytes = screen::Width / 2;  // two 4-bit pixels per byte, the left one high; a multiple of 4

// The frame as GDI takes it: a header, the 16 colours, then the rows.
struct Bitmap {
  BITMAPINFOHEADER header;
  RGBQUAD colours[16];
};

// The DPI calls of newer Windows, looked up where the system has them.
struct DpiApi {
  BOOL(WINAPI* SetProcessDpiAwarenessContext)(DPI_AWARENESS_CONTEXT) = nullptr;
  BOOL(WINAPI* SetProcessDPIAware)() = nullptr;
  UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* AdjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
  HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
};

enum class Probe { NotTried, Yes, No };

struct State {
  Probe available = Probe::NotTried;  // whether a window can be had, once looked at
  bool registered = false;            // the window class is there
  bool dpiAware = false;              // the process's DPI awareness has been asked for
  DpiApi dpi{};
  std::string failure;  // why the window could not be opened, when more is known
  HWND window = nullptr;
  std::string title;        // the window's title while the program draws
  bool keyAwaited = false;  // the title says that a key ends the program
  SIZE fitted{};            // the client area the window was fitted to its monitor with
  ULONGLONG lastPresentMs = 0;
  wchar_t highSurrogate = 0;  // the first half of a character beyond the 16-bit range
  Session session;            // keys, close and presents, as on every system
  Bitmap bitmap{};
  uint8_t bits[RowBytes * screen::Height];
};

State state;

template <typename F>
void Find(HMODULE module, const char* name, F& fn) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  static_assert(sizeof fn == sizeof p);
  std::memcpy(&fn, &p, sizeof fn);
}

// Per-monitor DPI awareness (version 2 where the system has it, else the
// system-wide kind), asked for before the first window: only then are the
// monitor's pixels the window's.
void BecomeDpiAware() {
  if (state.dpiAware) return;
  state.dpiAware = true;
  HMODULE user = GetModuleHandleW(L"user32.dll");
  Find(user, "SetProcessDpiAwarenessContext", state.dpi.SetProcessDpiAwarenessContext);
  Find(user, "SetProcessDPIAware", state.dpi.SetProcessDPIAware);
  Find(user, "GetDpiForWindow", state.dpi.GetDpiForWindow);
  Find(user, "AdjustWindowRectExForDpi", state.dpi.AdjustWindowRectExForDpi);
  // shcore.dll comes with Windows 8.1 and later; the monitor's DPI is 96 without it.
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  Find(shcore, "GetDpiForMonitor", state.dpi.GetDpiForMonitor);
  if (!state.dpi.SetProcessDpiAwarenessContext ||
      (!state.dpi.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) &&
       !state.dpi.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))) {
    if (state.dpi.SetProcessDPIAware) state.dpi.SetProcessDPIAware();
  }
}

UINT MonitorDpi(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (state.dpi.GetDpiForMonitor && state.dpi.GetDpiForMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK)
    return y;
  return 96;
}

UINT WindowDpi() {
  const UINT dpi = state.dpi.GetDpiForWindow && state.window ? state.dpi.GetDpiForWindow(state.window) : 0;
  return dpi ? dpi : MonitorDpi(MonitorFromWindow(state.window, MONITOR_DEFAULTTONEAREST));
}

// The window's outer size for a client area of width x height at dpi.
SIZE OuterSize(int width, int height, UINT dpi) {
  RECT r{0, 0, width, height};
  if (!state.dpi.AdjustWindowRectExForDpi || !state.dpi.AdjustWindowRectExForDpi(&r, Style, FALSE, ExStyle, dpi))
    AdjustWindowRectEx(&r, Style, FALSE, ExStyle);
  return {r.right - r.left, r.bottom - r.top};
}

// Where a window fitted to a monitor goes: centred in its work area, at the
// largest scale at which it fits there with its frame and title bar. A work
// area too small for the frame at 1:1 gets a window as large as it holds,
// which shows the frame scaled down.
struct Placement {
  RECT outer;
  SIZE client;
};
Placement FitTo(HMONITOR monitor, UINT dpi) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{0, 0, screen::Width, screen::Height};
  if (GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  const SIZE borders = OuterSize(0, 0, dpi);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  const int roomWidth = workWidth - borders.cx, roomHeight = workHeight - borders.cy;
  const int scale = FitScale(roomWidth, roomHeight);
  SIZE client{screen::Width * scale, screen::Height * scale};
  if (roomWidth < screen::Width || roomHeight < screen::Height)
    client = {std::clamp(roomWidth, 1, screen::Width), std::clamp(roomHeight, 1, screen::Height)};
  const SIZE outer = OuterSize(client.cx, client.cy, dpi);
  const LONG x = work.left + std::max(0L, (workWidth - outer.cx) / 2);
  const LONG y = work.top + std::max(0L, (workHeight - outer.cy) / 2);
  return {{x, y, x + outer.cx, y + outer.cy}, client};
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The frame into the bitmap's rows, the bottom row first.
void PackFrame() {
  for (int y = 0; y < screen::Height; ++y) {
    const uint8_t* pixels = screen::Frame[y];
    uint8_t* row = state.bits + static_cast<std::size_t>(screen::Height - 1 - y) * RowBytes;
    for (UINT i = 0; i < RowBytes; ++i)
      row[i] = static_cast<uint8_t>((pixels[2 * i] & 0x0F) << 4 | (pixels[2 * i + 1] & 0x0F));
  }
}

// The black around the picture at left, top, width x height of a w x h client area.
void FillMargins(HDC dc, int w, int h, int left, int top, int width, int height) {
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT margins[4] = {
      {0, 0, w, top}, {0, top + height, w, h}, {0, top, left, top + height}, {left + width, top, w, top + height}};
  for (const RECT& m : margins) {
    if (m.right > m.left && m.bottom > m.top) FillRect(dc, &m, black);
  }
}

// The whole frame scaled down into a client area smaller than it (a small
// screen, a window manager that made it so), as the other systems' window
// and the terminal's half blocks show it: its aspect kept, centred, its
// one-pixel lines kept.
void PaintSmaller(HDC dc, int w, int h, const Picture& picture) {
  const int width = picture.width, height = picture.height, left = picture.left, top = picture.top;
  FillMargins(dc, w, h, left, top, width, height);
  const std::string small = screen::Downscale(screen::Frame, width, height);
  const UINT rowBytes = (static_cast<UINT>(width) + 7) / 8 * 4;
  for (int y = 0; y < height; ++y) {
    const auto* source = reinterpret_cast<const uint8_t*>(small.data()) + static_cast<std::size_t>(y) * width;
    uint8_t* row = state.bits + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    std::memset(row, 0, rowBytes);
    for (int x = 0; x < width; ++x) row[x / 2] |= static_cast<uint8_t>((source[x] & 0x0F) << (x % 2 == 0 ? 4 : 0));
  }
  Bitmap bitmap = state.bitmap;
  bitmap.header.biWidth = width;
  bitmap.header.biHeight = height;
  StretchDIBits(dc, left, top, width, height, 0, 0, width, height, state.bits,
                reinterpret_cast<const BITMAPINFO*>(&bitmap), DIB_RGB_COLORS, SRCCOPY);
}

// The frame at the largest whole-number scale the client area holds,
// centred, the rest black.
void Paint(HDC dc) {
  RECT client{};
  GetClientRect(state.window, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return;
  SetStretchBltMode(dc, COLORONCOLOR);
  const Picture picture = PlacePicture(w, h);
  if (picture.smaller) {
    PaintSmaller(dc, w, h, picture);
    return;
  }
  const int width = picture.width, height = picture.height, left = picture.left, top = picture.top;
  FillMargins(dc, w, h, left, top, width, height);
  PackFrame();
  StretchDIBits(dc, left, top, width, height, 0, 0, screen::Width, screen::Height, state.bits,
                reinterpret_cast<const BITMAPINFO*>(&state.bitmap), DIB_RGB_COLORS, SRCCOPY);
}

void Present() {
  if (!state.window || state.session.closeRequested) return;
  const display::KeptFloatingPoint kept;
  if (HDC dc = GetDC(state.window)) {
    Paint(dc);
    ReleaseDC(state.window, dc);
  }
  state.session.dirty = false;
  state.lastPresentMs = GetTickCount64();
}

bool PresentDue() { return GetTickCount64() - state.lastPresentMs >= PresentIntervalMs; }

void PushKey(char c) { state.session.PushKey(c); }

// Scan code of a key that has no character, 0 for any other key. The
// keypad without Num Lock sends the cursor keys' virtual keys itself.
uint8_t ScanCode(WPARAM key) {
  namespace scan = keys::scan;
  switch (key) {
    case VK_UP:
      return scan::Up;
    case VK_DOWN:
      return scan::Down;
    case VK_LEFT:
      return scan::Left;
    case VK_RIGHT:
      return scan::Right;
    case VK_HOME:
      return scan::Home;
    case VK_END:
      return scan::End;
    case VK_PRIOR:
      return scan::PageUp;
    case VK_NEXT:
      return scan::PageDown;
    case VK_INSERT:
      return scan::Insert;
    case VK_DELETE:
      return scan::Delete;
    default:
      break;
  }
  if (key >= VK_F1 && key <= VK_F12) return scan::F(1 + static_cast<int>(key - VK_F1));
  return 0;
}

// One UTF-16 unit of a typed character: code points up to 255 as the
// character itself, others as '?'.
void TypedUnit(wchar_t unit) {
  if (unit >= 0xD800 && unit < 0xDC00) {
    state.highSurrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (state.highSurrogate) PushKey('?');
    state.highSurrogate = 0;
    return;
  }
  state.highSurrogate = 0;
  PushKey(unit < 256 ? static_cast<char>(unit) : '?');
}

// The window goes at once; it is destroyed when graphics close.
void RequestClose() {
  if (state.session.RequestClose()) ShowWindow(state.window, SW_HIDE);
}

// The window's client area is still the frame at the scale it was fitted to.
bool AtFittedSize() {
  RECT client{};
  return GetClientRect(state.window, &client) && client.right == state.fitted.cx && client.bottom == state.fitted.cy;
}

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (HDC dc = BeginPaint(window, &paint)) {
        if (state.window == window) Paint(dc);
        EndPaint(window, &paint);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // Paint fills the margins itself: no flash of another colour
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_CHAR:
      TypedUnit(static_cast<wchar_t>(w));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // F10 comes as a system key without Alt, and would otherwise open the
      // system menu; with Alt held (Alt-F4, Alt-Space) the keys are the
      // system's.
      if (message == WM_SYSKEYDOWN && (l & (1 << 29))) break;
      if (const uint8_t scan = ScanCode(w)) {
        PushKey(0);
        PushKey(static_cast<char>(scan));
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      // Never smaller than the frame at 1:1, where the monitor holds that.
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      const UINT dpi = state.window == window ? WindowDpi() : 96;
      const SIZE least = OuterSize(screen::Width, screen::Height, dpi);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      RECT work{0, 0, least.cx, least.cy};
      if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
      limits->ptMinTrackSize = {std::min(least.cx, work.right - work.left), std::min(least.cy, work.bottom - work.top)};
      return 0;
    }
    case WM_DPICHANGED: {
      // To a monitor of another DPI: a window at its fitted size is fitted
      // anew there; one the user sized takes the size the system proposes.
      const RECT* proposed = reinterpret_cast<const RECT*>(l);
      RECT outer = *proposed;
      if (state.window == window && AtFittedSize()) {
        const Placement fit = FitTo(MonitorFromRect(proposed, MONITOR_DEFAULTTONEAREST), HIWORD(w));
        state.fitted = fit.client;
        outer.right = outer.left + (fit.outer.right - fit.outer.left);
        outer.bottom = outer.top + (fit.outer.bottom - fit.outer.top);
      }
      SetWindowPos(window, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

// Every message waiting for the window is handled: keys queued, the picture
// repainted where it was uncovered.
void Pump() {
  const display::KeptFloatingPoint kept;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Sleeps until the window has a message or an ending event has come, then
// handles what has come. Where the console has no event to wait on, the
// sleep ends after a slice of time and the caller looks again.
void WaitForMessages() {
  HANDLE ended = endsignals::EndEvent();
  MsgWaitForMultipleObjectsEx(ended ? 1 : 0, &ended, ended ? INFINITE : WaitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  Pump();
}

// The program waits for its key: the title says so.
void ShowKeyAwaited() {
  if (state.keyAwaited) return;
  state.keyAwaited = true;
  SetWindowTextW(state.window, Wide(state.title + std::string(KeyAwaitedTitle)).c_str());
}

const Hooks hooks{Pump, Present, PresentDue, ShowKeyAwaited, WaitForMessages};

// The system's words for the last error, after what failed.
std::string LastError(std::string_view what) {
  const DWORD code = GetLastError();
  char text[160] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  text[n] = '\0';
  std::string line(what);
  if (n > 0) {
    line += ": ";
    line += text;
  } else if (code != 0) {
    line += ": error " + std::to_string(code);
  }
  return line;
}

bool Register() {
  if (state.registered) return true;
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.style = CS_HREDRAW | CS_VREDRAW;  // a new size redraws the whole: the frame is centred anew
  c.lpfnWndProc = OnMessage;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  c.hbrBackground = nullptr;
  c.lpszClassName = ClassName;
  state.registered = RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  if (!state.registered) state.failure = LastError("cannot register the window class");
  return state.registered;
}

void SetUpBitmap() {
  BITMAPINFOHEADER& h = state.bitmap.header;
  h.biSize = sizeof h;
  h.biWidth = screen::Width;
  h.biHeight = screen::Height;  // bottom-up
  h.biPlanes = 1;
  h.biBitCount = 4;
  h.biCompression = BI_RGB;
  h.biClrUsed = 16;
  for (int i = 0; i < 16; ++i) {
    const screen::Rgb& c = screen::Palette[i];
    state.bitmap.colours[i] = RGBQUAD{c.b, c.g, c.r, 0};
  }
}

}  // namespace

// Windows has one desktop and no display to name.
std::string DisplayName() { return ""; }

std::string Failure() { return state.failure; }

std::string WhyNotOpened() { return state.failure.empty() ? "" : ": " + state.failure; }

// A desktop that cannot show a window is noted.
std::string WhyUnavailable() { return state.failure; }

// A process of a service, or one started on a desktop nobody sees, has no
// window to show; nor has one whose desktop takes no window (wine without
// a display), which the first look finds by making a window it never shows.
bool Available() {
  if (state.available != Probe::NotTried) return state.available == Probe::Yes;
  state.available = Probe::No;
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      !(flags.dwFlags & WSF_VISIBLE)) {
    state.failure = "cannot show a window: the process's window station has no visible desktop";
    return false;
  }
  const display::KeptFloatingPoint kept;
  BecomeDpiAware();
  if (!Register()) return false;
  HWND probe = CreateWindowExW(ExStyle, ClassName, L"", Style, 0, 0, screen::Width, screen::Height, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!probe) {
    state.failure = LastError("cannot create a window");
    return false;
  }
  DestroyWindow(probe);
  state.available = Probe::Yes;
  return true;
}

bool Open(std::string_view title) {
  if (state.window) return true;
  const display::KeptFloatingPoint kept;
  if (!Available()) return false;
  state.failure.clear();
  BecomeDpiAware();
  if (!Register()) return false;
  SetUpBitmap();
  state.title = title.empty() ? std::string_view(fdio::ProgramName()) : title;
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  const HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
  const Placement fit = FitTo(monitor, MonitorDpi(monitor));
  state.fitted = fit.client;
  state.session.Opened();
  state.highSurrogate = 0;
  state.keyAwaited = false;
  state.window = CreateWindowExW(ExStyle, ClassName, Wide(state.title).c_str(), Style, fit.outer.left, fit.outer.top,
                                 fit.outer.right - fit.outer.left, fit.outer.bottom - fit.outer.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  if (!state.window) {
    state.failure = LastError("cannot create the window");
    return false;
  }
  // The window took the DPI of the monitor it opened on; should its frame
  // have come out another size than was reckoned, the client area is put
  // right, so that it is the frame at that scale.
  RECT client{};
  GetClientRect(state.window, &client);
  const int dw = fit.client.cx - client.right, dh = fit.client.cy - client.bottom;
  if (dw != 0 || dh != 0)
    SetWindowPos(state.window, nullptr, 0, 0, fit.outer.right - fit.outer.left + dw,
                 fit.outer.bottom - fit.outer.top + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(state.window, SW_SHOWNORMAL);
  SetForegroundWindow(state.window);
  endsignals::Catch();
  Pump();
  Present();
  return true;
}

bool IsOpen() { return state.window != nullptr; }

void FrameChanged() {
  if (state.window) state.session.FrameChanged(hooks);
}

void Close() {
  if (!state.window) return;
  const display::KeptFloatingPoint kept;
  DestroyWindow(state.window);
  state.window = nullptr;
  state.session.Closed();
  Pump();  // the destroyed window's last messages
  endsignals::Release();
}

bool KeyPressed() { return state.window && state.session.KeyPressed(hooks); }

char ReadKey() { return state.window ? state.session.ReadKey(hooks) : CloseKey; }

}  // namespace platform::window
