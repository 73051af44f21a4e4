// The desktop window adapter's own operations, behind its record in
// adapter_window.cpp. Only that record and the window tests call them.
#pragma once

#include <string>
#include <string_view>

namespace platform::window {

// Added to the window's title once the program waits for its key.
inline constexpr std::string_view KeyAwaitedTitle = ": press a key to end";

bool Available();                   // a display can be opened (loads the window library on first use)
std::string DisplayName();          // the display the environment names, empty when none
std::string Failure();              // why the window could not be opened, empty when no more is known
bool Open(std::string_view title);  // opens the window showing screen::Frame, sized to fit the monitor
                                    // that holds the pointer; false if it cannot
bool IsOpen();
void FrameChanged();  // the frame was drawn on; the window catches up soon
void Close();         // closes the window (the frame is not kept)
bool KeyPressed();    // a key from the window is waiting
char ReadKey();       // next key from the window, blocking on window events;
                      // closing the window reads as a key

}  // namespace platform::window
