#include "display/window/window_drivers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "display/window/window_system.h"
#include "io/ascii.h"

namespace platform::window {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

namespace {

// What a Wayland compositor offers, asked once before SDL is started: SDL
// 2.26's Wayland driver crashes in SDL_Init on a compositor without a seat
// (a headless one), and a window on a compositor that neither decorates it
// itself nor has libdecor's plugin beside it has no title bar and no close
// button. libwayland is loaded by hand; the two requests made need none of
// its headers.
struct WaylandOffer {
  bool asked = false;        // the compositor has been asked
  bool reached = false;      // it answered
  bool silent = false;       // it took the connection and did not answer within the deadline
  bool seat = false;         // it has a seat: keys can reach a window
  bool decorations = false;  // it decorates windows itself (xdg-decoration), or libdecor's plugin can
};

struct WlProxy;
struct WlInterface;
struct WlRegistryListener {
  void (*global)(void* data, WlProxy* registry, uint32_t name, const char* interface, uint32_t version);
  void (*globalRemove)(void* data, WlProxy* registry, uint32_t name);
};

void OnGlobal(void* data, WlProxy*, uint32_t, const char* interface, uint32_t) {
  auto* offer = static_cast<WaylandOffer*>(data);
  if (std::strcmp(interface, "wl_seat") == 0) offer->seat = true;
  if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) offer->decorations = true;
}
void OnGlobalRemove(void*, WlProxy*, uint32_t) {}
WlRegistryListener registryListener{OnGlobal, OnGlobalRemove};

// libdecor finds its plugins in LIBDECOR_PLUGIN_DIR, else in libdecor/plugins-1
// beside the library itself; SDL uses it unless told not to.
bool LibdecorPluginInstalled() {
  if (const char* allow = std::getenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR"); allow && std::strcmp(allow, "0") == 0)
    return false;
  std::filesystem::path dir;
  if (IsSet("LIBDECOR_PLUGIN_DIR")) {
    dir = std::getenv("LIBDECOR_PLUGIN_DIR");
  } else {
    void* library = OpenLibrary("libdecor-0.so.0", Loading::Lazy);
    if (!library) return false;
    std::string file;
    if (void* symbol = FindSymbol(library, "libdecor_new"); symbol && LibraryFileOf(symbol, file))
      dir = std::filesystem::path(file).parent_path() / "libdecor" / "plugins-1";
    CloseLibrary(library);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.path().extension() == ".so") return true;
  return false;
}

struct WlCallbackListener {
  void (*done)(void* data, WlProxy* callback, uint32_t serial);
};
void OnDone(void* data, WlProxy*, uint32_t) { *static_cast<bool*>(data) = true; }
WlCallbackListener callbackListener{OnDone};

// The compositor's globals, asked for with wl_display.get_registry and
// followed by wl_display.sync, whose callback comes once the compositor has
// sent them all. The wait for it is libwayland's roundtrip taken apart, each
// read behind a poll of the connection, so that a compositor that takes the
// connection and never answers is given up after the deadline.
void AskCompositor(WaylandOffer& offer) {
  offer.asked = true;
  void* library = OpenLibrary("libwayland-client.so.0", Loading::Now);
  if (!library) return;
  WlProxy* (*connect)(const char*) = nullptr;
  void (*disconnect)(WlProxy*) = nullptr;
  int (*getFd)(WlProxy*) = nullptr;
  int (*flush)(WlProxy*) = nullptr;
  int (*prepareRead)(WlProxy*) = nullptr;
  void (*cancelRead)(WlProxy*) = nullptr;
  int (*readEvents)(WlProxy*) = nullptr;
  int (*dispatchPending)(WlProxy*) = nullptr;
  WlProxy* (*marshalConstructor)(WlProxy*, uint32_t, const WlInterface*, ...) = nullptr;
  int (*addListener)(WlProxy*, void (**)(void), void*) = nullptr;
  void (*destroy)(WlProxy*) = nullptr;
  const auto* registryInterface = static_cast<const WlInterface*>(FindSymbol(library, "wl_registry_interface"));
  const auto* callbackInterface = static_cast<const WlInterface*>(FindSymbol(library, "wl_callback_interface"));
  if (registryInterface && callbackInterface && Lookup(library, "wl_display_connect", connect) &&
      Lookup(library, "wl_display_disconnect", disconnect) && Lookup(library, "wl_display_get_fd", getFd) &&
      Lookup(library, "wl_display_flush", flush) && Lookup(library, "wl_display_prepare_read", prepareRead) &&
      Lookup(library, "wl_display_cancel_read", cancelRead) && Lookup(library, "wl_display_read_events", readEvents) &&
      Lookup(library, "wl_display_dispatch_pending", dispatchPending) &&
      Lookup(library, "wl_proxy_marshal_constructor", marshalConstructor) &&
      Lookup(library, "wl_proxy_add_listener", addListener) && Lookup(library, "wl_proxy_destroy", destroy)) {
    // libwayland says in words of its own why it cannot connect.
    const QuietErrors quiet;
    if (WlProxy* display = connect(nullptr)) {
      constexpr uint32_t Sync = 0, GetRegistry = 1;  // wl_display's requests
      WlProxy* registry = marshalConstructor(display, GetRegistry, registryInterface, nullptr);
      WlProxy* callback = registry ? marshalConstructor(display, Sync, callbackInterface, nullptr) : nullptr;
      if (callback) {
        bool done = false;
        // libwayland takes a listener as the table of its functions.
        addListener(registry, reinterpret_cast<void (**)(void)>(&registryListener), &offer);
        addListener(callback, reinterpret_cast<void (**)(void)>(&callbackListener), &done);
        const long until = NowNs() + static_cast<long>(AnswerDeadlineMs) * 1'000'000L;
        bool broken = false;
        while (!done && !broken) {
          if (prepareRead(display) != 0) {
            broken = dispatchPending(display) < 0;
            continue;
          }
          flush(display);
          const long left = (until - NowNs()) / 1'000'000L;
          if (left <= 0 || !WaitReadable(getFd(display), static_cast<int>(left))) {
            cancelRead(display);
            offer.silent = true;
            break;
          }
          broken = readEvents(display) < 0 || dispatchPending(display) < 0;
        }
        offer.reached = done;
        destroy(callback);
      }
      if (registry) destroy(registry);
      disconnect(display);
    }
  }
  CloseLibrary(library);
  if (offer.reached && !offer.decorations) offer.decorations = LibdecorPluginInstalled();
}

WaylandOffer waylandOffer;

// Whether a driver of that name is in the list (SDL_VIDEODRIVER's form: names between commas).
bool Lists(std::string_view drivers, std::string_view driver) {
  for (std::size_t at = 0; at <= drivers.size();) {
    const std::size_t end = std::min(drivers.find(',', at), drivers.size());
    if (fdio::SameIgnoringCase(drivers.substr(at, end - at), driver)) return true;
    at = end + 1;
  }
  return false;
}

// The compositor is asked only where SDL's Wayland driver may be started.
const WaylandOffer& Compositor() {
  if (!waylandOffer.asked && (IsSet("WAYLAND_DISPLAY") || Lists(DriversAsked(), "wayland")))
    AskCompositor(waylandOffer);
  return waylandOffer;
}

// SDL's Wayland driver must not be started on a compositor that answered
// without a seat, nor on one that did not answer: SDL would wait for it with
// no deadline.
bool Seatless() { return Compositor().reached && !Compositor().seat; }
bool WaylandRefused() { return Seatless() || Compositor().silent; }

bool waylandWindowFailed = false;  // a native Wayland window could not be opened: XWayland is used
std::string unanswered;            // the first display that did not answer, in the environment's words
int probeKept = -1;                // the connection of the X server that answered the probe

std::string WaylandName() { return IsSet("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0"; }

// DISPLAY's parts, [protocol/]host:number[.screen]; false for a form that
// names no X server over a socket the probe knows (a DECnet name, a path).
bool ParseXDisplay(std::string_view name, std::string& protocol, std::string& host, int& number) {
  if (name.empty() || name.front() == '/') return false;
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view head = name.substr(0, colon);
  if (const std::size_t slash = head.find('/'); slash != std::string_view::npos) {
    protocol = head.substr(0, slash);
    head.remove_prefix(slash + 1);
  }
  if (!head.empty() && head.back() == ':') return false;
  host = head;
  number = 0;
  std::size_t at = colon + 1;
  if (at >= name.size() || name[at] < '0' || name[at] > '9') return false;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
    number = number * 10 + (name[at] - '0');
    if (number > 65535 - 6000) return false;
  }
  return at == name.size() || name[at] == '.';
}

}  // namespace

// The drivers asked for, first to last: SDL_VIDEODRIVER when the user names
// some, else the kinds of display the environment names. Where both are, a
// native Wayland window where it is decorated, for it is sharp on a scaled
// output, where XWayland's window is enlarged by the compositor with
// filtering; else XWayland's, which the compositor decorates.
std::string DriversAsked() {
  if (IsSet("SDL_VIDEODRIVER")) return std::getenv("SDL_VIDEODRIVER");
  const bool onX = IsSet("DISPLAY"), onWayland = IsSet("WAYLAND_DISPLAY");
  if (!onX) return "wayland";
  if (!onWayland) return "x11";
  const bool native = !waylandWindowFailed && Compositor().decorations && !WaylandRefused();
  return native ? "wayland,x11" : "x11,wayland";
}

// A native Wayland window that the program chose cannot be had: from here
// on XWayland's is asked for, where there is an X server. False when the
// user asked for Wayland, or XWayland was asked for already.
bool XWaylandInstead() {
  if (waylandWindowFailed || IsSet("SDL_VIDEODRIVER") || !IsSet("DISPLAY")) return false;
  waylandWindowFailed = true;
  return true;
}

bool XServerAnswers() {
  static std::string probed;  // the DISPLAY whose server was asked
  static bool answers = true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return true;
  if (probed == name) return answers;
  probed = name;
  std::string protocol, host;
  int number = 0;
  CloseProbe(probeKept);
  answers = !ParseXDisplay(name, protocol, host, number) ||
            ProbeXServer(host, number, fdio::SameIgnoringCase(protocol, "unix"), AnswerDeadlineMs, probeKept) !=
                Answer::Silent;
  if (!answers && unanswered.empty()) unanswered = name;
  return answers;
}

std::string Unanswered() { return unanswered; }

void EndProbe() {
  CloseProbe(probeKept);
  probeKept = -1;
}

// The drivers StartVideo asks SDL for: those asked for, less Wayland's on a
// compositor without a seat or one that did not answer. Empty when none is left.
std::string Drivers() {
  const std::string asked = DriversAsked();
  if (!Lists(asked, "wayland") || !WaylandRefused()) return asked;
  if (Compositor().silent && unanswered.empty()) unanswered = WaylandName();
  std::string kept;
  for (std::size_t at = 0; at <= asked.size();) {
    const std::size_t end = std::min(asked.find(',', at), asked.size());
    const std::string driver = asked.substr(at, end - at);
    if (!driver.empty() && !fdio::SameIgnoringCase(driver, "wayland")) kept += (kept.empty() ? "" : ",") + driver;
    at = end + 1;
  }
  return kept;
}

// What the environment lacks for the first driver asked for, which its
// library would say in words of its own, or not at all; empty when it lacks
// nothing that can be named. libwayland finds a socket that is not an
// absolute path in XDG_RUNTIME_DIR.
std::string Missing() {
  const std::string drivers = DriversAsked();
  if (Drivers().empty() && Seatless()) return "the Wayland compositor has no seat, so no key could reach the window";
  if (drivers.starts_with("wayland")) {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (!(socket && *socket == '/')) {
      if (!IsSet("XDG_RUNTIME_DIR")) return "XDG_RUNTIME_DIR is not set";
      const std::string dir = std::getenv("XDG_RUNTIME_DIR");
      std::error_code error;
      const auto status = std::filesystem::status(dir, error);
      if (status.type() == std::filesystem::file_type::not_found)
        return "XDG_RUNTIME_DIR names " + dir + ", which does not exist";
      if (!error && status.type() != std::filesystem::file_type::directory)
        return "XDG_RUNTIME_DIR names " + dir + ", which is not a directory";
    }
  } else if (drivers.starts_with("x11") && !IsSet("DISPLAY")) {
    return "DISPLAY is not set";
  }
  return "";
}

}  // namespace platform::window
