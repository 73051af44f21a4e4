// Placeholder: no desktop window yet.
#include "window.h"

namespace platform::window {
bool Available() { return false; }
bool Open(std::string_view) { return false; }
bool IsOpen() { return false; }
void FrameChanged() {}
void Close() {}
bool KeyPressed() { return false; }
char ReadKey() { return 0x1A; }
}  // namespace platform::window
