// What the console's Windows side offers the Windows side files of the other
// rooms: where keys are read, and the event that an ending event (Ctrl-C,
// Ctrl-Break, the console closed, the user logged off) sets, so that a wait
// can wake for it. Handles are passed as void*, the system's HANDLE. Only
// *_windows.cpp files include this. Not installed.
#pragma once

namespace platform::endsignals {

// The handle keys are read from: standard input's, unless UseKeyInput has
// named another (the console's input when standard input is not it and the
// picture is shown there). UseKeyInput restores the modes of the one before;
// null brings standard input back.
void* KeyInput();
void UseKeyInput(void* handle);

// A manual-reset event, set once an ending event has come (Pending() is then
// not 0) and never reset: a wait on it with its own handles wakes for one.
void* EndEvent();

// A change of the console's size has come (an input event the key input
// read); noted only while the size is watched (WatchResize).
void NoteResize();

// Sleeps milliseconds, or less when an ending event comes.
void SleepUnlessEnded(int milliseconds);

}  // namespace platform::endsignals
