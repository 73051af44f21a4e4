// The terminal adapter: clear and home, the picture in one write, the cursor
// on the line below it. The picture goes out when the key wait starts (or
// when graphics close without one), so the drawing costs nothing per line.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "adapters.h"
#include "fd_io.h"
#include "screen.h"
#include "term_graphics.h"
#include "terminal.h"

namespace platform::terminal {
namespace {

constexpr int AskBudgetMs = 250;

struct State {
  bool open;
  bool changed;
  term::Protocol protocol;
  bool passthrough;  // inside tmux, a forced sixel or kitty picture is wrapped
  int cellHeight;    // pixels, 0 when the terminal did not say
};
State state{};

bool EnvironmentSays(const char* name, std::initializer_list<const char*> values) {
  const char* value = std::getenv(name);
  if (!value) return false;
  for (const char* v : values) {
    if (std::strcmp(value, v) == 0) return true;
  }
  return false;
}

bool SameTerminal(int a, int b) {
  struct stat sa{}, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A descriptor to read the terminal's replies from: standard input when it is
// the same terminal, else the controlling terminal when standard output is
// that; -1 when the replies cannot be read, and then nothing is asked.
int ReplyDescriptor(bool& opened) {
  opened = false;
  if (::isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, STDOUT_FILENO)) return STDIN_FILENO;
  // /dev/tty has a device number of its own, so the session tells instead.
  if (::tcgetsid(STDOUT_FILENO) != ::getsid(0)) return -1;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  opened = fd >= 0;
  return fd;
}

std::string Picture() {
  switch (state.protocol) {
    case term::Protocol::Sixel:
      return term::EncodeSixel(screen::Frame, state.passthrough);
    case term::Protocol::Kitty: {
      std::string png;
      char reason[160];
      if (!adapters::EncodePng(png, reason, sizeof reason)) return {};
      return term::EncodeKitty(png, state.passthrough);
    }
    case term::Protocol::Blocks:
      break;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  return term::EncodeBlocks(screen::Frame, term::FitBlocks(size.ws_col, size.ws_row),
                            EnvironmentSays("COLORTERM", {"truecolor", "24bit"}));
}

}  // namespace

bool Usable() {
  const char* name = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) && name && *name && std::strcmp(name, "dumb") != 0;
}

bool Open(std::string_view protocol) {
  if (!Usable()) return false;
  const bool insideTmux = std::getenv("TMUX") != nullptr;
  state = State{};
  term::Replies replies{};
  // Inside tmux the replies would be tmux's own; nothing is asked there.
  if (!insideTmux) {
    bool opened = false;
    const int in = ReplyDescriptor(opened);
    if (in >= 0) replies = term::Ask(in, STDOUT_FILENO, AskBudgetMs);
    if (opened) ::close(in);
  }
  const bool tmux = insideTmux || replies.Version.find("tmux") != std::string::npos;
  if (protocol == "sixel") {
    state.protocol = term::Protocol::Sixel;
  } else if (protocol == "kitty") {
    state.protocol = term::Protocol::Kitty;
  } else if (protocol == "blocks") {
    state.protocol = term::Protocol::Blocks;
  } else {
    state.protocol = term::Choose(replies, tmux);
  }
  state.passthrough = tmux && state.protocol != term::Protocol::Blocks;
  state.cellHeight = replies.CellHeight;
  if (state.cellHeight == 0 && replies.AreaHeight > 0) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
      state.cellHeight = replies.AreaHeight / size.ws_row;
  }
  state.open = true;
  state.changed = true;
  return true;
}

bool IsOpen() { return state.open; }

void FrameChanged() { state.changed = true; }

void Show() {
  if (!state.open || !state.changed) return;
  state.changed = false;
  std::string bytes = "\x1b[0m\x1b[H\x1b[2J";
  bytes += Picture();
  if (state.protocol != term::Protocol::Blocks) {
    // The cursor goes to the first line below the picture; where the
    // terminal leaves it after a picture differs between terminals.
    if (state.cellHeight > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "\x1b[%d;1H", (screen::Height + state.cellHeight - 1) / state.cellHeight + 1);
      bytes += text;
    } else {
      bytes += "\r\n";
    }
  }
  // A terminal that has gone away takes nothing; there is no one to tell.
  fdio::WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void Close() {
  if (!state.open) return;
  Show();
  static constexpr std::string_view Clean = "\x1b[0m\x1b[?25h";
  fdio::WriteAll(STDOUT_FILENO, Clean.data(), Clean.size());
  state.open = false;
}

void Drop() { state = State{}; }

}  // namespace platform::terminal
