// Which SDL video driver the window asks for, and what the environment
// lacks when it cannot have one. Before SDL is handed a display, the
// program asks it itself, under a deadline: SDL's drivers wait for an
// answer with none. The Wayland compositor is asked too whether it has a
// seat and whether a window on it gets decorations.
#pragma once

#include <string>
#include <string_view>

namespace platform::window {

// How long a display may take to answer the program's probe.
inline constexpr int AnswerDeadlineMs = 3000;

// The environment variable is set and not empty.
bool IsSet(const char* name);

// The drivers asked for, first to last: SDL_VIDEODRIVER where the user sets
// it, else those of the displays the environment names.
std::string DriversAsked();

// The drivers StartVideo asks SDL for, first to last (SDL_VIDEODRIVER's
// value where the user sets it); empty when none is left.
std::string Drivers();

// The X server DISPLAY names answers, or cannot be reached at all (SDL
// then says so in its own time): SDL's X11 driver may be started. False
// when it took the connection and did not answer within the deadline; its
// display is then Unanswered. Asked once for each DISPLAY.
bool XServerAnswers();

// The probe's connection closed, once SDL has its own (or has failed).
void EndProbe();

// The first display that took the connection and did not answer within
// the deadline, as the environment names it; empty when none.
std::string Unanswered();

// What the environment lacks for the first driver asked for, in the
// program's words; empty when it lacks nothing that can be named.
std::string Missing();

// A native Wayland window that the program chose cannot be had: from here
// on XWayland's is asked for, where there is an X server. False when the
// user asked for Wayland, or XWayland was asked for already.
bool XWaylandInstead();

}  // namespace platform::window
