// Placeholder until the console and keyboard land.
#include "platform/console.h"

#include <unistd.h>

namespace platform {
int ClrScr() { return 0; }
int WriteText(std::string_view text) { return ::write(2, text.data(), text.size()) < 0 ? 160 : 0; }
int WriteLineEnd() { return WriteText("\r\n"); }
int ReadLine(char*, std::size_t, std::size_t& length) { length = 0; return 0; }
bool KeyPressed() { return false; }
char ReadKey() { return 0x1A; }
}  // namespace platform
