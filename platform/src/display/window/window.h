// The desktop window's own operations, behind its adapter record in
// window_adapter.cpp; each system's window file implements them
// (adapter_window.cpp through SDL, adapter_window_windows.cpp on Windows).
// Only that record and the window tests call them.
#pragma once

#include <string>
#include <string_view>

namespace platform::window {

// Added to the window's title once the program waits for its key.
inline constexpr std::string_view KeyAwaitedTitle = ": press a key to end";

bool Available();                   // a display can be opened (loads the window library on first use)
std::string DisplayName();          // the display the environment names, empty when none
std::string Failure();              // why the window could not be opened, empty when no more is known
std::string WhyNotOpened();         // after "cannot open the graphics window" once Open failed (": REASON",
                                    // " on display :1: REASON"); may be empty
std::string WhyUnavailable();       // why Available said no, for the report when no other adapter is
                                    // there; empty when the environment named no display and no more is known
bool Open(std::string_view title);  // opens the window showing screen::Frame, sized to fit the monitor
                                    // that holds the pointer; false if it cannot
bool IsOpen();
void FrameChanged();  // the frame was drawn on; the window catches up soon
void Close();         // closes the window (the frame is not kept)
bool KeyPressed();    // a key from the window is waiting
char ReadKey();       // next key from the window, blocking on window events;
                      // closing the window reads as a key

}  // namespace platform::window
