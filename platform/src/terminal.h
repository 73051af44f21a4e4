// The terminal display adapter: the frame drawn inside the terminal on
// standard output. Only graphics.cpp and console.cpp call it.
#pragma once

#include <string_view>

namespace platform::terminal {

// Standard output is a terminal and TERM names one that is not "dumb": the
// only case in which anything is sent to it.
bool Usable();

// Opens the adapter for a GRAPH_DISPLAY word's protocol: "" asks the
// terminal, "sixel", "kitty" or "blocks" force one. Asking sends one burst
// of queries and waits for the replies (at most 250 ms). False, with nothing
// sent, when the terminal is not Usable.
bool Open(std::string_view protocol);
bool IsOpen();
void FrameChanged();   // the frame was drawn on; shown at the next Show
void Show();           // clears the terminal and draws the frame if it changed since it was last shown
void Close();          // shows what is pending, then leaves colours reset and the cursor visible below
void Drop();           // closed without showing anything (tests' reset)

}  // namespace platform::terminal
