// What the window does alike on every system while it is open: the keys
// typed into it, queued in a ring; its close, which reads as a key; and when
// its picture is shown. Each system's window keeps one Session in its state
// and hands its operations, in Hooks, what that system does its own way.
// Not installed.
#pragma once

#include <array>

#include "console/key_codes.h"

namespace platform::window {

inline constexpr char CloseKey = keys::EndOfInput;  // what a closed window reads as

// What a system's window does its own way, for the session's operations.
struct Hooks {
  void (*pump)();            // handles every event waiting: keys pushed, a close requested
  void (*present)();         // the frame into the window, and shown; clears Session::dirty
  bool (*presentDue)();      // a frame's time has passed since the last present
  void (*showKeyAwaited)();  // the title says that a key ends the program
  void (*wait)();            // sleeps until events come (or an ending signal, or a slice of time), then pumps
};

struct Session {
  bool dirty = false;           // the frame changed since it was last presented
  bool closeRequested = false;  // the user closed the window
  bool closeArmed = false;      // the close reads as one more key
  std::array<char, 64> keys{};  // typed keys, a ring
  unsigned keyHead = 0, keyCount = 0;

  void Opened();                            // a new window: no key typed, no close
  void Closed();                            // the window went: its keys dropped, nothing to present
  void PushKey(char c);                     // a full ring drops the key, as a keyboard does
  bool RequestClose();                      // the user closed the window; false when that was known already
  void PresentIfDirty(const Hooks& hooks);  // the frame shown if it changed, unless the window is closed

  // The window operations of window.h on an open window.
  void FrameChanged(const Hooks& hooks);  // presents at most once a frame's time
  bool KeyPressed(const Hooks& hooks);    // a key, or the close, is waiting
  char ReadKey(const Hooks& hooks);       // the next key, waiting for it; the close reads as CloseKey
};

}  // namespace platform::window
