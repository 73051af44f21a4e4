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

void AskCompositor(WaylandOffer& offer) {
  offer.asked = true;
  void* library = OpenLibrary("libwayland-client.so.0", Loading::Now);
  if (!library) return;
  WlProxy* (*connect)(const char*) = nullptr;
  void (*disconnect)(WlProxy*) = nullptr;
  int (*roundtrip)(WlProxy*) = nullptr;
  WlProxy* (*marshalConstructor)(WlProxy*, uint32_t, const WlInterface*, ...) = nullptr;
  int (*addListener)(WlProxy*, void (**)(void), void*) = nullptr;
  void (*destroy)(WlProxy*) = nullptr;
  const auto* registryInterface = static_cast<const WlInterface*>(FindSymbol(library, "wl_registry_interface"));
  if (registryInterface && Lookup(library, "wl_display_connect", connect) &&
      Lookup(library, "wl_display_disconnect", disconnect) && Lookup(library, "wl_display_roundtrip", roundtrip) &&
      Lookup(library, "wl_proxy_marshal_constructor", marshalConstructor) &&
      Lookup(library, "wl_proxy_add_listener", addListener) && Lookup(library, "wl_proxy_destroy", destroy)) {
    // libwayland says in words of its own why it cannot connect.
    const QuietErrors quiet;
    if (WlProxy* display = connect(nullptr)) {
      constexpr uint32_t GetRegistry = 1;  // wl_display.get_registry
      if (WlProxy* registry = marshalConstructor(display, GetRegistry, registryInterface, nullptr)) {
        // libwayland takes a listener as the table of its functions.
        addListener(registry, reinterpret_cast<void (**)(void)>(&registryListener), &offer);
        offer.reached = roundtrip(display) >= 0;
        destroy(registry);
      }
      disconnect(display);
    }
  }
  CloseLibrary(library);
  if (offer.reached && !offer.decorations) offer.decorations = LibdecorPluginInstalled();
}

WaylandOffer waylandOffer;

const WaylandOffer& Compositor() {
  if (!waylandOffer.asked && IsSet("WAYLAND_DISPLAY")) AskCompositor(waylandOffer);
  return waylandOffer;
}

// A compositor that answered without a seat: SDL's Wayland driver must not be started on it.
bool Seatless() { return Compositor().reached && !Compositor().seat; }

bool waylandWindowFailed = false;  // a native Wayland window could not be opened: XWayland is used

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
  const bool native = !waylandWindowFailed && Compositor().decorations && !Seatless();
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

// The drivers StartVideo asks SDL for: those asked for, less Wayland's on a
// compositor without a seat. Empty when none is left.
std::string Drivers() {
  const std::string asked = DriversAsked();
  if (!IsSet("WAYLAND_DISPLAY") || !Seatless()) return asked;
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
  if (Drivers().empty()) return "the Wayland compositor has no seat, so no key could reach the window";
  if (drivers.starts_with("wayland")) {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (!IsSet("XDG_RUNTIME_DIR") && !(socket && *socket == '/')) return "XDG_RUNTIME_DIR is not set";
  } else if (drivers.starts_with("x11") && !IsSet("DISPLAY")) {
    return "DISPLAY is not set";
  }
  return "";
}

}  // namespace platform::window
