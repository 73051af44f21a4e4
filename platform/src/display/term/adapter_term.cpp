// The terminal adapter: the frame drawn inside the terminal on standard
// output, or on the controlling terminal while a plot goes to standard
// output. Clear and home, the picture in one write, the cursor on the line
// below it. The picture goes out when the key wait starts (or when graphics
// close without one), so the drawing costs nothing per line; keys come from
// standard input, as with no adapter.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "console/end_signals.h"
#include "console/keyboard.h"
#include "display/adapter.h"
#include "display/term/term_graphics.h"
#include "io/fd_io.h"
#include "platform/plot_port.h"
#include "screen/screen.h"

namespace platform::adapters {
namespace {

constexpr int AskBudgetMs = 250;

struct State {
  bool open;
  bool changed;
  term::Protocol protocol;
  bool passthrough;         // inside tmux, a forced sixel or kitty picture is wrapped
  int cellHeight;           // pixels, 0 when the terminal did not say
  int out = STDOUT_FILENO;  // where the picture goes: standard output, or the controlling terminal opened for it
};
State state{};

// The picture's terminal: standard output, unless a plot stream goes there;
// then the controlling terminal, opened here (-1 when there is none).
int OpenOutput() {
  if (!PlotPortWritesToStandardOutput()) return STDOUT_FILENO;
  return fdio::MoveAboveStandardStreams(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

void CloseOutput() {
  if (state.out != STDOUT_FILENO && state.out >= 0) ::close(state.out);
  state.out = STDOUT_FILENO;
}

bool EnvironmentSays(const char* name, std::initializer_list<const char*> values) {
  const char* value = std::getenv(name);
  if (!value) return false;
  for (const char* v : values) {
    if (std::strcmp(value, v) == 0) return true;
  }
  return false;
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A descriptor to read the terminal's replies from: standard input when it is
// the same terminal, else the controlling terminal when standard output is
// that; -1 when the replies cannot be read, and then nothing is asked.
int ReplyDescriptor(bool& opened) {
  opened = false;
  if (::isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, state.out)) return STDIN_FILENO;
  // /dev/tty has a device number of its own, so the session tells instead.
  if (::tcgetsid(state.out) != ::getsid(0)) return -1;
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
  if (::ioctl(state.out, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  return term::EncodeBlocks(screen::Frame, term::FitBlocks(size.ws_col, size.ws_row),
                            EnvironmentSays("COLORTERM", {"truecolor", "24bit"}));
}

// Standard output is a terminal and TERM names one that is not "dumb": the
// only case in which anything is sent to it.
bool Usable() {
  const char* name = std::getenv("TERM");
  if (!name || !*name || std::strcmp(name, "dumb") == 0) return false;
  if (!PlotPortWritesToStandardOutput()) return ::isatty(STDOUT_FILENO);
  const int fd = OpenOutput();
  const bool terminal = fd >= 0 && ::isatty(fd);
  if (fd >= 0) ::close(fd);
  return terminal;
}

// The queries and their replies, read in raw mode without echo. The ending
// signals are caught meanwhile and let in only while the wait sleeps; one
// that comes ends the run once the modes are back.
term::Replies AskTerminal() {
  bool opened = false;
  const int in = ReplyDescriptor(opened);
  if (in < 0) return {};
  term::Replies replies{};
  endsignals::Catch();
  {
    const endsignals::SleepMask sleeping;
    if (in == STDIN_FILENO) {
      endsignals::EnterRawMode();
      replies = term::Ask(in, state.out, AskBudgetMs, sleeping.Outside());
      endsignals::RestoreModes();
    } else {
      // The controlling terminal, when standard input is elsewhere: its modes
      // are put back here, as the signal handler knows only standard input's.
      termios cooked{};
      if (::tcgetattr(in, &cooked) == 0) {
        termios raw = cooked;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(in, TCSANOW, &raw);
        replies = term::Ask(in, state.out, AskBudgetMs, sleeping.Outside());
        ::tcsetattr(in, TCSANOW, &cooked);
      }
    }
  }
  if (opened) ::close(in);
  endsignals::EndIfSignalled();
  endsignals::Release();
  return replies;
}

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
  fdio::WriteAll(state.out, bytes.data(), bytes.size());
}

bool Open(Slot& slot) {
  if (!Usable()) {
    Complain("cannot draw in the terminal", ": standard output is not a terminal, or TERM is dumb", {});
    return false;
  }
  const bool insideTmux = std::getenv("TMUX") != nullptr;
  state = State{};
  state.out = OpenOutput();
  // Inside tmux the replies would be tmux's own; nothing is asked there.
  const term::Replies replies = insideTmux ? term::Replies{} : AskTerminal();
  const bool tmux = insideTmux || replies.version.find("tmux") != std::string::npos;
  if (slot.file == "sixel") {
    state.protocol = term::Protocol::Sixel;
  } else if (slot.file == "kitty") {
    state.protocol = term::Protocol::Kitty;
  } else if (slot.file == "blocks") {
    state.protocol = term::Protocol::Blocks;
  } else {
    state.protocol = term::Choose(replies, tmux);
  }
  state.passthrough = tmux && state.protocol != term::Protocol::Blocks;
  state.cellHeight = replies.cellHeight;
  if (state.cellHeight == 0 && replies.areaHeight > 0) {
    winsize size{};
    if (::ioctl(state.out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
      state.cellHeight = replies.areaHeight / size.ws_row;
  }
  state.open = true;
  state.changed = true;
  slot.open = true;
  return true;
}

void Drawn(Slot&, const Call& call) {
  if (call.drew) state.changed = true;
}

bool Finish(Slot& slot) {
  Show();
  static constexpr std::string_view Clean = "\x1b[0m\x1b[?25h";
  fdio::WriteAll(state.out, Clean.data(), Clean.size());
  CloseOutput();
  state = State{};
  slot.open = false;
  return true;
}

void Drop(Slot& slot) {
  CloseOutput();
  state = State{};
  slot.open = false;
}

// The key wait starts with the first of these: the finished picture is shown.
bool KeyPressed() {
  Show();
  return keyboard::StdinKeyPressed();
}

char ReadKey() {
  Show();
  return keyboard::StdinReadKey();
}

}  // namespace

const Adapter Terminal{"term", false, Usable, Open, Drawn, Finish, Drop, KeyPressed, ReadKey, "sixel kitty blocks"};

}  // namespace platform::adapters
