// The typed bytes a program left unread on a terminal, which a shell after
// it would read next. Shared by the fake terminal and the slow link.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <string>

namespace termtest {

// Reads them from `terminal` (a descriptor of the terminal's slave side);
// the terminal's modes are as before afterwards.
inline std::string LeftUnread(int terminal) {
  // A line not yet ended is readable only outside line mode.
  termios modes{};
  ::tcgetattr(terminal, &modes);
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(terminal, TCSANOW, &raw);
  std::string left;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(terminal, buffer, sizeof buffer)) > 0) left.append(buffer, static_cast<std::size_t>(n));
  ::tcsetattr(terminal, TCSANOW, &modes);
  return left;
}

}  // namespace termtest
