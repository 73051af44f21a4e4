// Text console on standard error, and the line reader on standard input.
#include "platform/console.h"

#include <algorithm>

#include "console/console_system.h"
#include "console/end_signals.h"
#include "console/keyboard.h"
#include "io/program_name.h"
#include "platform/error_numbers.h"

namespace platform {
namespace {

constexpr std::size_t LineMax = 126;

int WriteAll(std::string_view bytes) { return consolesystem::WriteStandardError(bytes); }

}  // namespace

int ClrScr() {
  if (!consolesystem::StandardErrorIsTerminal()) return 0;
  return WriteAll("\x1b[H\x1b[2J");
}

int WriteText(std::string_view text) { return WriteAll(text); }

int WriteLineEnd() { return WriteAll("\r\n"); }

std::string_view ProgramName() { return fdio::ProgramName(); }

bool StandardOutputIsTerminal() { return consolesystem::StandardOutputIsTerminal(); }

int ReadLine(char* buffer, std::size_t capacity, std::size_t& length) {
  length = 0;
  // The line is typed in the terminal's own line mode, which echoes it.
  endsignals::RestoreModes();
  const std::size_t keep = std::min(capacity, LineMax);
  bool lastKeptCr = false;  // the byte just read was a CR and was kept
  for (;;) {
    const int c = keyboard::NextLineByte();
    if (c == -1) return 0;
    if (c == -2) return error::ReadFault;
    if (c == '\n') {
      if (lastKeptCr) --length;
      return 0;
    }
    lastKeptCr = false;
    if (length < keep) {
      buffer[length++] = static_cast<char>(c);
      lastKeptCr = c == '\r';
    }
  }
}

}  // namespace platform
