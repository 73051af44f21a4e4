// The terminal adapter: the frame drawn inside the terminal on standard
// output, or on the controlling terminal while a plot goes to standard
// output. Clear and home, the picture, the cursor on the line below it, in
// one go that only an ending signal cuts short. The picture goes out when
// the key wait starts (or when graphics close without one), so the drawing
// costs nothing per line; keys come from standard input, as with no
// adapter.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "console/keyboard.h"
#include "display/adapter.h"
#include "display/term/term_graphics.h"
#include "io/fd_io.h"
#include "platform/plot_port.h"
#include "screen/screen.h"

namespace platform::adapters {
namespace {

struct State {
  bool open;
  bool changed;
  term::Protocol protocol;
  bool passthrough;  // inside tmux, a forced sixel or kitty picture is wrapped
  int cellWidth;     // pixels, 0 when the terminal did not say
  int cellHeight;
  int pictureRows;          // rows of cells a scaled kitty picture covers (0: at 1:1)
  const char* refused;      // a forced kind the terminal cannot show, said below the picture (null: none)
  std::string cutOffEnd;    // what ends a picture that a signal cut off, written as the adapter finishes
  bool hinted;              // the line below the picture says that a key ends the program
  term::SixelRoom sixel;    // where the kind is chosen, not forced: sixel as the window's size allows
  bool drawn;               // a picture has gone out
  bool watching;            // a resize during the key wait draws the picture again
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
  // Keys read from it go back to standard input, its modes put back first.
  if (state.out >= 0 && endsignals::KeyInput() == state.out) endsignals::UseKeyInput(STDIN_FILENO);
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

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int AskBudget() {
  return EnvironmentHas("SSH_CONNECTION") || EnvironmentHas("SSH_TTY") ? term::RemoteAskBudgetMs : term::AskBudgetMs;
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// The picture on the controlling terminal, opened for it, and standard input
// another file (a pipe, /dev/null): the keys come from the terminal that
// shows the picture.
void ChooseKeyInput() {
  if (state.out == STDOUT_FILENO || state.out < 0) return;
  if (::isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, state.out)) return;
  endsignals::UseKeyInput(state.out);
}

// A descriptor to read the terminal's replies from: standard input when it is
// the same terminal, else the controlling terminal when standard output is
// that; -1 when the replies cannot be read, and then nothing is asked.
int ReplyDescriptor(bool& opened) {
  opened = false;
  const int keys = endsignals::KeyInput();
  if (::isatty(keys) && SameTerminal(keys, state.out)) return keys;
  // /dev/tty has a device number of its own, so the session tells instead.
  if (::tcgetsid(state.out) != ::getsid(0)) return -1;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  opened = fd >= 0;
  return fd;
}

// The character set of the locale the environment names is UTF-8: only
// then does the terminal take the half block's three bytes as one
// character (elsewhere two of them are control bytes). A locale that is not
// installed here, as one passed on by ssh may be, is judged by its name.
bool LocaleIsUtf8() {
  if (const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const std::string_view codeset = ::nl_langinfo_l(CODESET, named);
    const bool utf8 = codeset == "UTF-8";
    ::freelocale(named);
    return utf8;
  }
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name && *name) break;
  }
  if (!name) return false;
  std::string lower;
  for (const char* c = name; *c; ++c) {
    if (*c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return lower.find(".utf8") != std::string::npos;
}

// The window's size in cells; 80 x 24 where the terminal does not say.
winsize WindowSize() {
  winsize size{};
  if (::ioctl(state.out, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  return size;
}

std::string Picture() {
  const winsize size = WindowSize();
  switch (state.protocol) {
    case term::Protocol::Sixel:
      return term::EncodeSixel(screen::Frame, state.passthrough);
    case term::Protocol::Kitty: {
      std::string png;
      char reason[160];
      if (!adapters::EncodePng(png, reason, sizeof reason)) return {};
      // A window too small for the frame gets it scaled into its cells, so
      // that nothing scrolls away.
      const term::KittyCells cells = term::FitKitty(size.ws_col, size.ws_row, state.cellWidth, state.cellHeight);
      state.pictureRows = cells.rows;
      return term::EncodeKitty(png, state.passthrough, cells);
    }
    case term::Protocol::Blocks:
      break;
  }
  const term::BlockSize fit = term::FitBlocks(size.ws_col, size.ws_row);
  const bool trueColour = EnvironmentSays("COLORTERM", {"truecolor", "24bit"});
  return LocaleIsUtf8() ? term::EncodeBlocks(screen::Frame, fit, trueColour)
                        : term::EncodeCells(screen::Frame, fit, trueColour);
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
  std::string cutOff;
  endsignals::Catch();
  {
    const endsignals::SleepMask sleeping;
    if (in == endsignals::KeyInput()) {
      endsignals::EnterRawMode();
      replies = term::Ask(in, state.out, AskBudget(), &sleeping, cutOff);
      endsignals::RestoreModes();
      // Replies still on their way are read with the keys, and dropped there.
      if (!replies.sentinel) keyboard::AwaitReplies(cutOff, replies.answered);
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
        replies = term::Ask(in, state.out, AskBudget(), &sleeping, cutOff);
        // No key is read from here: what may still come is dropped before
        // it is read by anyone else.
        if (!replies.sentinel) ::tcflush(in, TCIFLUSH);
        ::tcsetattr(in, TCSANOW, &cooked);
      }
    }
  }
  if (opened) ::close(in);
  endsignals::EndIfSignalled();
  endsignals::Release();
  return replies;
}

// A descriptor of its own for the terminal on standard output, which does
// not block (standard output's own is shared with the shell, whose flags
// stay as they are); -1 when the terminal cannot be opened again.
int OpenTerminalNonBlocking() {
  char name[256];
  if (::ttyname_r(state.out, name, sizeof name) != 0) return -1;
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int moved = fdio::MoveAboveStandardStreams(fd);
  if (moved >= 0 && !SameTerminal(moved, state.out)) {
    ::close(moved);
    return -1;
  }
  return moved;
}

// Hands `bytes` to the terminal on standard output until all are taken, an
// ending signal has come or the terminal has gone; how many were taken. A
// terminal that reads slowly or not at all (Ctrl-S) is waited for in ppoll,
// the only place where the signals are let in, on a descriptor that does
// not block: a signal always ends that wait, however long the terminal
// keeps from reading. Where the terminal cannot be opened again, standard
// output is written as it is; a signal then ends a write that waits, but
// one that comes just before the write is seen only once it returns.
std::size_t WriteToTerminal(std::string_view bytes) {
  std::size_t taken = 0;
  endsignals::Catch();
  const int fd = OpenTerminalNonBlocking();
  if (fd < 0) {
    while (taken < bytes.size() && endsignals::Pending() == 0) {
      const ssize_t n = ::write(state.out, bytes.data() + taken, bytes.size() - taken);
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;  // the terminal has gone; there is no one to tell
      }
    }
  } else {
    const endsignals::SleepMask sleeping;
    while (taken < bytes.size() && endsignals::Pending() == 0) {
      const ssize_t n = ::write(fd, bytes.data() + taken, bytes.size() - taken);
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        endsignals::SleepPoll(&p, 1, nullptr, &sleeping);
      } else if (n == 0 || errno != EINTR) {
        break;  // gone, as above
      }
    }
    ::close(fd);
  }
  endsignals::Release();
  return taken;
}

// The line below the picture that says what the wait is for, on the row
// the cursor is on, cut to the window's width so that it neither wraps nor
// scrolls; Finish erases it. Where sixel would show the frame but the
// window is too small for it, the line also says how large a window does.
constexpr std::string_view KeyHint = "press a key to end";

// Deletes every kitty picture shown and frees its data, with no reply.
constexpr std::string_view KittyDeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

void ShowKeyHint() {
  std::string line(KeyHint);
  const term::WindowCells window = term::SixelWindow(state.sixel);
  if (state.protocol == term::Protocol::Blocks && window.columns > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "; a window of %dx%d or more shows the exact picture", window.columns,
                  window.rows);
    line += text;
  }
  const std::size_t length = std::min(line.size(), static_cast<std::size_t>(WindowSize().ws_col - 1));
  if (length > 0) state.hinted = fdio::WriteAll(state.out, line.data(), length) == 0;
}

void Redraw();

// The picture goes out; `keyWait`: the key wait starts with it, which is
// said below it where the keys are typed on a terminal.
void Show(bool keyWait) {
  if (!state.open || !state.changed) return;
  state.changed = false;
  // A resize from now on draws the picture again, also one that comes
  // while this one is still being written.
  if (keyWait && !state.watching && endsignals::StdinIsTerminal()) {
    keyboard::RedrawOnResize(Redraw);
    state.watching = true;
  }
  std::string bytes;
  // A kitty picture stays until it is deleted, whatever is written over it.
  if (state.drawn && state.protocol == term::Protocol::Kitty)
    bytes = state.passthrough ? term::PassThrough(KittyDeleteAll) : std::string(KittyDeleteAll);
  state.drawn = true;
  bytes += "\x1b[0m\x1b[H\x1b[2J";
  bytes += Picture();
  if (state.protocol != term::Protocol::Blocks) {
    // The cursor goes to the first line below the picture; where the
    // terminal leaves it after a picture differs between terminals.
    if (state.pictureRows > 0 || state.cellHeight > 0) {
      const int rows =
          state.pictureRows > 0 ? state.pictureRows : (screen::Height + state.cellHeight - 1) / state.cellHeight;
      char text[32];
      std::snprintf(text, sizeof text, "\x1b[%d;1H", rows + 1);
      bytes += text;
    } else if (state.passthrough) {
      // The multiplexer knows nothing of the picture its cursor has passed:
      // only a cursor move of its own puts that cursor below the picture.
      char text[32];
      std::snprintf(text, sizeof text, "\x1b[%d;1H", WindowSize().ws_row);
      bytes += text;
    } else {
      bytes += "\r\n";
    }
  }
  const std::size_t taken = WriteToTerminal(bytes);
  if (taken < bytes.size()) {
    // The run ends; what the cut has left open is ended when the adapter
    // finishes, after the files.
    state.cutOffEnd = term::CutOffEnd(std::string_view(bytes).substr(0, taken));
    if (endsignals::Pending() != 0) return;
  }
  if (state.refused) {
    Complain("this terminal cannot show term:", state.refused, "; drawn in half blocks instead");
    state.refused = nullptr;
  }
  if (keyWait && taken == bytes.size() && endsignals::StdinIsTerminal()) ShowKeyHint();
}

// The window has a new size during the key wait: the picture is drawn
// again to fit it, and the line below it placed again. Sixel stays at 1:1
// and is chosen again where the kind was not forced: the new window may
// have room for it, or no longer.
void Redraw() {
  if (!state.open) return;
  const winsize size = WindowSize();
  if (state.sixel.able) {
    state.protocol =
        term::SixelFits(state.sixel, size.ws_col, size.ws_row) ? term::Protocol::Sixel : term::Protocol::Blocks;
  }
  state.pictureRows = 0;
  state.changed = true;
  Show(true);
}

// A kind asked for by name that this terminal shows as text or not at all:
// GNU screen passes neither on, and a terminal whose replies have come
// without the sixel attribute or kitty's answer has not got it. Inside tmux
// the passthrough decides, which cannot be asked.
bool CannotShow(term::Protocol protocol, const term::Replies& replies, bool tmux) {
  if (protocol == term::Protocol::Blocks || tmux) return false;
  if (EnvironmentHas("STY")) return true;
  if (!replies.sentinel) return false;
  return protocol == term::Protocol::Sixel ? !replies.sixelAttribute : !replies.kittyOk;
}

bool Open(Slot& slot) {
  if (!Usable()) {
    Complain("cannot draw in the terminal", ": standard output is not a terminal, or TERM is dumb", {});
    return false;
  }
  const bool insideTmux = std::getenv("TMUX") != nullptr;
  state = State{};
  state.out = OpenOutput();
  ChooseKeyInput();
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
    winsize size{};
    if (!tmux && !replies.kittyOk && ::ioctl(state.out, TIOCGWINSZ, &size) == 0)
      state.sixel = term::SixelRoomOf(replies, size.ws_col, size.ws_row);
  }
  if (CannotShow(state.protocol, replies, tmux)) {
    if (slot.file == "sixel" || slot.file == "kitty") state.refused = slot.file == "sixel" ? "sixel" : "kitty";
    state.protocol = term::Protocol::Blocks;
  }
  state.passthrough = tmux && state.protocol != term::Protocol::Blocks;
  state.cellWidth = replies.cellWidth;
  state.cellHeight = replies.cellHeight;
  winsize size{};
  if (::ioctl(state.out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    if (state.cellHeight == 0 && replies.areaHeight > 0) state.cellHeight = replies.areaHeight / size.ws_row;
    if (state.cellWidth == 0 && replies.areaWidth > 0) state.cellWidth = replies.areaWidth / size.ws_col;
    // Inside tmux nothing was asked; tmux may know the pixels of its pane.
    if (state.passthrough && state.cellHeight == 0) state.cellHeight = size.ws_ypixel / size.ws_row;
    if (state.passthrough && state.cellWidth == 0) state.cellWidth = size.ws_xpixel / size.ws_col;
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
  keyboard::RedrawOnResize(nullptr);
  Show(false);
  keyboard::DrainReplies(AskBudget());
  std::string end = state.cutOffEnd;
  if (state.hinted) end += "\r\x1b[K";
  end += "\x1b[0m\x1b[?25h";
  fdio::WriteAll(state.out, end.data(), end.size());
  CloseOutput();
  state = State{};
  slot.open = false;
  // A signal that cut off a picture shown here, without a key wait, ends
  // the run now that the terminal is clean.
  if (!endsignals::IsEnding()) endsignals::EndIfSignalled();
  return true;
}

void Drop(Slot& slot) {
  keyboard::RedrawOnResize(nullptr);
  CloseOutput();
  state = State{};
  slot.open = false;
}

// The key wait starts with the first of these: the finished picture is shown.
// Keys typed while it was drawn are dropped before it goes out, not after:
// while the picture is still to be shown, a key already there is typed
// ahead, and the picture goes out only once there is none, so a key typed
// the moment it is complete is read by the wait that follows.
bool KeyPressed() {
  if (!state.open || !state.changed) return keyboard::StdinKeyPressed();
  if (keyboard::StdinKeyPressed()) return true;
  Show(true);
  endsignals::EndIfSignalled();
  return false;
}

char ReadKey() {
  Show(true);
  endsignals::EndIfSignalled();
  return keyboard::StdinReadKey();
}

}  // namespace

namespace {
constexpr Option TerminalOptions[] = {
    {"sixel", "the terminal, as a sixel picture"},
    {"kitty", "the terminal, in kitty graphics"},
    {"blocks", "the terminal, in half blocks of its 16 colours"},
};
const keyboard::KeySource TerminalKeys{KeyPressed, ReadKey};
}  // namespace

extern const Adapter Terminal{.name = "term",
                              .description = "the terminal on standard output, in the best way it answers to",
                              .options = TerminalOptions,
                              .available = Usable,
                              .open = Open,
                              .drawn = Drawn,
                              .finish = Finish,
                              .drop = Drop,
                              .keys = &TerminalKeys};

}  // namespace platform::adapters
