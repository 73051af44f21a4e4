// The window's keys in the codes the key operations give: characters as
// themselves, function and cursor keys as 0 and their scan code.
#include "display/window/window_keys.h"

#include "console/key_codes.h"

namespace platform::window {

// Scan code of a key that has no character, 0 for any other key.
namespace {

uint8_t ScanCode(SDL_Keycode key, uint16_t mod) {
  namespace scan = keys::scan;
  switch (key) {
    case SDLK_UP:
      return scan::Up;
    case SDLK_DOWN:
      return scan::Down;
    case SDLK_LEFT:
      return scan::Left;
    case SDLK_RIGHT:
      return scan::Right;
    case SDLK_HOME:
      return scan::Home;
    case SDLK_END:
      return scan::End;
    case SDLK_PAGEUP:
      return scan::PageUp;
    case SDLK_PAGEDOWN:
      return scan::PageDown;
    case SDLK_INSERT:
      return scan::Insert;
    case SDLK_DELETE:
      return scan::Delete;
    case SDLK_F11:
      return scan::F11;
    case SDLK_F12:
      return scan::F12;
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return scan::F(1 + static_cast<int>(key - SDLK_F1));
  if (!(mod & KMOD_NUM)) {
    // The keypad without Num Lock is a second set of cursor keys.
    switch (key) {
      case SDLK_KP_8:
        return scan::Up;
      case SDLK_KP_2:
        return scan::Down;
      case SDLK_KP_4:
        return scan::Left;
      case SDLK_KP_6:
        return scan::Right;
      case SDLK_KP_7:
        return scan::Home;
      case SDLK_KP_1:
        return scan::End;
      case SDLK_KP_9:
        return scan::PageUp;
      case SDLK_KP_3:
        return scan::PageDown;
      case SDLK_KP_0:
        return scan::Insert;
      case SDLK_KP_PERIOD:
        return scan::Delete;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

// The keys SDL sends no text for but that have a character.
void KeyDown(const SDL_Keysym& k, void (*PushKey)(char)) {
  if (uint8_t scan = ScanCode(k.sym, k.mod)) {
    PushKey(0);
    PushKey(static_cast<char>(scan));
    return;
  }
  switch (k.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      PushKey(keys::Enter);
      return;
    case SDLK_ESCAPE:
      PushKey(keys::Esc);
      return;
    case SDLK_BACKSPACE:
      PushKey(keys::Backspace);
      return;
    case SDLK_TAB:
      PushKey(keys::Tab);
      return;
    default:
      break;
  }
  if ((k.mod & KMOD_CTRL) && k.sym >= SDLK_a && k.sym <= SDLK_z) PushKey(static_cast<char>(k.sym - SDLK_a + 1));
}

// UTF-8 text of one key: code points up to 255 are the character itself, others read as '?'.
void TextInput(const char* text, void (*PushKey)(char)) {
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    unsigned cp = *p++;
    if (cp >= 0xC0) {
      int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
      cp &= 0x3Fu >> more;
      for (; more > 0 && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3Fu);
    }
    PushKey(cp < 256 ? static_cast<char>(cp) : '?');
  }
}

}  // namespace platform::window
