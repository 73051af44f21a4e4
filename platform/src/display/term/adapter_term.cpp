// The terminal adapter: the frame drawn inside the terminal on standard
// output, or on the controlling terminal while a plot goes to standard
// output. Clear and home, the picture, the cursor on the line below it, in
// one go that only an ending signal cuts short. The picture goes out when
// the key wait starts (or when graphics close without one), so the drawing
// costs nothing per line; keys come from standard input, as with no
// adapter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/end_signals.h"
#include "console/keyboard.h"
#include "display/adapter.h"
#include "display/term/term_graphics.h"
#include "display/term/term_system.h"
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
  int pictureRows;        // rows of cells a scaled kitty picture covers (0: at 1:1)
  const char* refused;    // a forced kind the terminal cannot show, said below the picture (null: none)
  std::string cutOffEnd;  // what ends a picture that a signal cut off, written as the adapter finishes
  bool hinted;            // the line below the picture says that a key ends the program
  term::SixelRoom sixel;  // where the kind is chosen, not forced: sixel as the window's size allows
  bool drawn;             // a picture has gone out
  bool watching;          // a resize during the key wait draws the picture again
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

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int AskBudget() {
  return EnvironmentHas("SSH_CONNECTION") || EnvironmentHas("SSH_TTY") ? term::RemoteAskBudgetMs : term::AskBudgetMs;
}

// The window's size in cells; 80 x 24 where the terminal does not say.
termsystem::Window WindowSize() {
  termsystem::Window size{};
  if (!termsystem::MeasureWindow(size) || size.columns == 0 || size.rows == 0) {
    size.columns = 80;
    size.rows = 24;
  }
  return size;
}

std::string Picture() {
  const termsystem::Window size = WindowSize();
  switch (state.protocol) {
    case term::Protocol::Sixel:
      return term::EncodeSixel(screen::Frame, state.passthrough);
    case term::Protocol::Kitty: {
      std::string png;
      char reason[160];
      if (!adapters::EncodePng(png, reason, sizeof reason)) return {};
      // A window too small for the frame gets it scaled into its cells, so
      // that nothing scrolls away.
      const term::KittyCells cells = term::FitKitty(size.columns, size.rows, state.cellWidth, state.cellHeight);
      state.pictureRows = cells.rows;
      return term::EncodeKitty(png, state.passthrough, cells);
    }
    case term::Protocol::Blocks:
      break;
  }
  // A refused kind is said on the line below the picture, before the key
  // line: one row more is kept for it.
  const term::BlockSize fit = term::FitBlocks(size.columns, state.refused ? size.rows - 1 : size.rows);
  const bool trueColour = EnvironmentSays("COLORTERM", {"truecolor", "24bit"});
  return termsystem::LocaleIsUtf8() ? term::EncodeBlocks(screen::Frame, fit, trueColour)
                                    : term::EncodeCells(screen::Frame, fit, trueColour);
}

// Why nothing is sent to the terminal: standard output is no terminal, or
// TERM names none or the dumb one. Empty when the picture can go there.
std::string_view WhyUnusable() {
  if (!termsystem::LineIsTerminal(PlotPortWritesToStandardOutput())) return "standard output is not a terminal";
  const char* name = std::getenv("TERM");
  if (!name || !*name) return "TERM is not set";
  if (std::strcmp(name, "dumb") == 0) return "TERM is dumb";
  return {};
}

bool Usable() { return WhyUnusable().empty(); }

// The line below the picture that says what the wait is for, on the row
// the cursor is on, cut to the window's width so that it neither wraps nor
// scrolls; Finish erases it. Where sixel would show the frame but the
// window is too small for it, the line also says how large a window does.
constexpr std::string_view KeyHint = "press a key to end";

// Deletes every kitty picture shown and frees its data, with no reply.
constexpr std::string_view KittyDeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

// The longest start of `line` that fits in `width` columns and ends with a
// word (a cut punctuation mark goes too); a first word longer than the
// width is cut where the width ends.
std::string_view CutAtWord(std::string_view line, std::size_t width) {
  if (line.size() <= width) return line;
  std::size_t end = line.rfind(' ', width);
  if (end == std::string_view::npos || end == 0) return line.substr(0, width);
  while (end > 0 && (line[end - 1] == ';' || line[end - 1] == ',' || line[end - 1] == ' ')) --end;
  return line.substr(0, end);
}

void ShowKeyHint() {
  std::string line(KeyHint);
  const term::WindowCells window = term::SixelWindow(state.sixel);
  if (state.protocol == term::Protocol::Blocks && window.columns > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "; a window of %dx%d or more shows the exact picture", window.columns,
                  window.rows);
    line += text;
  }
  const std::string_view shown = CutAtWord(line, static_cast<std::size_t>(std::max(WindowSize().columns - 1, 0)));
  if (!shown.empty()) state.hinted = termsystem::WriteText(shown) == 0;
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
      std::snprintf(text, sizeof text, "\x1b[%d;1H", WindowSize().rows);
      bytes += text;
    } else {
      bytes += "\r\n";
    }
  }
  const std::size_t taken = termsystem::WritePicture(bytes);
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
  const termsystem::Window size = WindowSize();
  if (state.sixel.able) {
    state.protocol =
        term::SixelFits(state.sixel, size.columns, size.rows) ? term::Protocol::Sixel : term::Protocol::Blocks;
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
  if (const std::string_view why = WhyUnusable(); !why.empty()) {
    Complain("cannot draw in the terminal: ", why, {});
    return false;
  }
  const bool insideTmux = std::getenv("TMUX") != nullptr;
  state = State{};
  termsystem::OpenLine(PlotPortWritesToStandardOutput());
  termsystem::ChooseKeyInput();
  // Inside tmux the replies would be tmux's own; nothing is asked there.
  const term::Replies replies = insideTmux ? term::Replies{} : termsystem::AskTerminal(AskBudget());
  const bool tmux = insideTmux || replies.version.find("tmux") != std::string::npos;
  if (slot.file == "sixel") {
    state.protocol = term::Protocol::Sixel;
  } else if (slot.file == "kitty") {
    state.protocol = term::Protocol::Kitty;
  } else if (slot.file == "blocks") {
    state.protocol = term::Protocol::Blocks;
  } else {
    state.protocol = term::Choose(replies, tmux);
    termsystem::Window size{};
    if (!tmux && !replies.kittyOk && termsystem::MeasureWindow(size)) {
      state.sixel = term::SixelRoomOf(replies, size.columns, size.rows);
      // Pixels enough for the frame, but not a row more below it: the
      // picture would scroll its top row away.
      if (state.protocol == term::Protocol::Sixel && !term::SixelFits(state.sixel, size.columns, size.rows))
        state.protocol = term::Protocol::Blocks;
    }
  }
  if (CannotShow(state.protocol, replies, tmux)) {
    if (slot.file == "sixel" || slot.file == "kitty") state.refused = slot.file == "sixel" ? "sixel" : "kitty";
    state.protocol = term::Protocol::Blocks;
  }
  state.passthrough = tmux && state.protocol != term::Protocol::Blocks;
  state.cellWidth = replies.cellWidth;
  state.cellHeight = replies.cellHeight;
  termsystem::Window size{};
  if (termsystem::MeasureWindow(size) && size.rows > 0 && size.columns > 0) {
    if (state.cellHeight == 0 && replies.areaHeight > 0) state.cellHeight = replies.areaHeight / size.rows;
    if (state.cellWidth == 0 && replies.areaWidth > 0) state.cellWidth = replies.areaWidth / size.columns;
    // Inside tmux nothing was asked; tmux may know the pixels of its pane.
    if (state.passthrough && state.cellHeight == 0) state.cellHeight = size.height / size.rows;
    if (state.passthrough && state.cellWidth == 0) state.cellWidth = size.width / size.columns;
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
  termsystem::WriteText(end);
  termsystem::CloseLine();
  state = State{};
  slot.open = false;
  // A signal that cut off a picture shown here, without a key wait, ends
  // the run now that the terminal is clean.
  if (!endsignals::IsEnding()) endsignals::EndIfSignalled();
  return true;
}

void Drop(Slot& slot) {
  keyboard::RedrawOnResize(nullptr);
  termsystem::CloseLine();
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
