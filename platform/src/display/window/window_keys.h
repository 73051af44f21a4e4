// What one SDL key event reads as, key by key. Not installed.
#pragma once

#include <SDL.h>

namespace platform::window {

// A key that SDL sends no text for: Enter, Escape, Backspace, Tab and control
// letters as their character; function, cursor and (without Num Lock) keypad
// keys as 0 and the scan code; any other key as nothing.
void KeyDown(const SDL_Keysym& key, void (*PushKey)(char));

// The UTF-8 text of one key: code points up to 255 as the character itself,
// others as '?'.
void TextInput(const char* text, void (*PushKey)(char));

}  // namespace platform::window
