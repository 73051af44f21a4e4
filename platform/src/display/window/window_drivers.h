// Which SDL video driver the window asks for, and what the environment
// lacks when it cannot have one. Where both an X server and a Wayland
// compositor are there, the compositor is asked, before SDL starts, whether
// it has a seat and whether a window on it gets decorations.
#pragma once

#include <string>
#include <string_view>

namespace platform::window {

// The environment variable is set and not empty.
bool IsSet(const char* name);

// The drivers asked for, first to last: SDL_VIDEODRIVER where the user sets
// it, else those of the displays the environment names.
std::string DriversAsked();

// The drivers StartVideo asks SDL for, first to last (SDL_VIDEODRIVER's
// value where the user sets it); empty when none is left.
std::string Drivers();

// What the environment lacks for the first driver asked for, in the
// program's words; empty when it lacks nothing that can be named.
std::string Missing();

// A native Wayland window that the program chose cannot be had: from here
// on XWayland's is asked for, where there is an X server. False when the
// user asked for Wayland, or XWayland was asked for already.
bool XWaylandInstead();

}  // namespace platform::window
