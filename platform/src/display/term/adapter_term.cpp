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
#include <utility>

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
  bool complete;          // and the last one went out whole
  int drawnColumns;       // the window's size it was drawn for
  int drawnRows;
  bool watching;      // a resize during the key wait draws the picture again
  std::string kind;   // the kind asked for by name: "sixel", "kitty", "blocks"; empty: chosen
  bool tmux;          // inside tmux, by the environment or by the terminal's name
  std::string heard;  // the replies that came in time, whole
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

bool Remote() { return EnvironmentHas("SSH_CONNECTION") || EnvironmentHas("SSH_TTY"); }

int AskBudget() { return Remote() ? term::RemoteAskBudgetMs : term::AskBudgetMs; }

int LateReplyBound() { return Remote() ? term::RemoteLateReplyMs : term::LateReplyMs; }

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
      // A window too small for the frame gets it scaled to fit, so that
      // nothing scrolls away: scaled here, by the half blocks' rule that
      // keeps the one-pixel lines, and shown at its own pixels.
      const term::KittySize fit = term::FitKitty(size.columns, size.rows, state.cellWidth, state.cellHeight);
      if (fit.width == 0) {
        if (!adapters::EncodePng(png, reason, sizeof reason)) return {};
      } else {
        const std::string pixels = term::Downscale(screen::Frame, {fit.width, fit.height});
        if (!adapters::EncodePng(png, pixels, fit.width, fit.height, reason, sizeof reason)) return {};
        state.pictureRows = (fit.height + state.cellHeight - 1) / state.cellHeight;
      }
      return term::EncodeKitty(png, state.passthrough);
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
// the environment says it can show nothing (TermRefused). Empty when the
// picture can go there.
std::string_view WhyUnusable() {
  if (!termsystem::LineIsTerminal(PlotPortWritesToStandardOutput())) return "standard output is not a terminal";
  return termsystem::TermRefused();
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

void Redraw(bool lost);
bool AdoptLateReplies();

// The picture goes out; `keyWait`: the key wait starts with it, which is
// said below it where the keys are typed on a terminal.
void Show(bool keyWait) {
  if (!state.open) return;
  // Replies that have come late since choose the picture as they would have
  // in time; once the wait is over, nothing is drawn for them.
  if (keyWait && AdoptLateReplies()) state.changed = true;
  if (!state.changed) return;
  state.changed = false;
  // A resize from now on draws the picture again, also one that comes
  // while this one is still being written.
  if (keyWait && !state.watching && endsignals::StdinIsTerminal()) {
    keyboard::RedrawOnResize(Redraw);
    state.watching = true;
  }
  // What a picture cut off by a resize left open is ended first.
  std::string bytes = std::move(state.cutOffEnd);
  state.cutOffEnd.clear();
  // A kitty picture stays until it is deleted, whatever is written over it.
  if (state.drawn && state.protocol == term::Protocol::Kitty)
    bytes += state.passthrough ? term::PassThrough(KittyDeleteAll) : std::string(KittyDeleteAll);
  state.drawn = true;
  const termsystem::Window size = WindowSize();
  state.drawnColumns = size.columns;
  state.drawnRows = size.rows;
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
  state.complete = taken == bytes.size();
  if (!state.complete) {
    // A signal ends the run, and what the cut has left open is ended when
    // the adapter finishes, after the files; a resize draws the picture
    // again, behind that end.
    state.cutOffEnd = term::CutOffEnd(std::string_view(bytes).substr(0, taken));
    return;
  }
  if (state.refused) {
    Complain("this terminal cannot show term:", state.refused, "; drawn in half blocks instead");
    state.refused = nullptr;
  }
  if (keyWait && endsignals::StdinIsTerminal()) ShowKeyHint();
}

// During the key wait the window has a new size, the process has gone on
// after a stop (`lost`: the screen may have been written over), or the late
// replies have come: the picture is drawn again to fit, and the line below
// it placed again. Sixel stays at 1:1 and is chosen again where the kind was
// not forced: the new window may have room for it, or no longer. A whole
// sixel picture that stays as it is is not sent again; only the key line is
// written again, for the new width.
void Redraw(bool lost) {
  if (!state.open) return;
  const term::Protocol before = state.protocol;
  const bool answered = AdoptLateReplies();
  const termsystem::Window size = WindowSize();
  if (state.sixel.able) {
    state.protocol =
        term::SixelFits(state.sixel, size.columns, size.rows) ? term::Protocol::Sixel : term::Protocol::Blocks;
  }
  const bool resized = size.columns != state.drawnColumns || size.rows != state.drawnRows;
  if (!lost && !resized && !answered) return;
  if (!lost && state.complete && before == term::Protocol::Sixel && state.protocol == term::Protocol::Sixel) {
    // The key line is the cursor's row; what a narrower window wrapped of
    // it goes too.
    state.drawnColumns = size.columns;
    state.drawnRows = size.rows;
    if (termsystem::WriteText("\r\x1b[J") == 0 && endsignals::StdinIsTerminal()) ShowKeyHint();
    return;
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

// The kind of picture, and what it needs to know of the terminal, from the
// replies: at the start, and again once late replies have come.
void Decide(const term::Replies& replies) {
  const bool tmux = state.tmux || replies.version.find("tmux") != std::string::npos;
  state.sixel = {};
  state.refused = nullptr;
  if (state.kind == "sixel") {
    state.protocol = term::Protocol::Sixel;
  } else if (state.kind == "kitty") {
    state.protocol = term::Protocol::Kitty;
  } else if (state.kind == "blocks") {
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
    if (state.kind == "sixel" || state.kind == "kitty") state.refused = state.kind == "sixel" ? "sixel" : "kitty";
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
}

// The late replies, once the last of them has come: the kind chosen again
// from all the replies, as if they had come in time. True when that changes
// the picture.
bool AdoptLateReplies() {
  std::string late;
  if (!keyboard::TakeLateReplies(late)) return false;
  const term::Protocol protocol = state.protocol;
  const int cellWidth = state.cellWidth, cellHeight = state.cellHeight;
  Decide(term::ParseReplies(state.heard + late));
  return state.protocol != protocol || cellWidth != state.cellWidth || cellHeight != state.cellHeight;
}

bool Open(Slot& slot) {
  if (const std::string_view why = WhyUnusable(); !why.empty()) {
    Complain("cannot draw in the terminal: ", why, {});
    return false;
  }
  const bool insideTmux = std::getenv("TMUX") != nullptr;
  state = State{};
  state.kind = slot.file;
  state.tmux = insideTmux;
  termsystem::OpenLine(PlotPortWritesToStandardOutput());
  termsystem::ChooseKeyInput();
  // Inside tmux the replies would be tmux's own; nothing is asked there.
  const term::Replies replies = insideTmux ? term::Replies{} : termsystem::AskTerminal(AskBudget(), state.heard);
  Decide(replies);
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
  std::string end = state.cutOffEnd;
  if (state.hinted) end += "\r\x1b[K";
  end += "\x1b[0m\x1b[?25h";
  termsystem::WriteText(end);
  // The wait is over for the eye; replies still due are read to the last,
  // and dropped, before the modes go back: none is left for the shell.
  keyboard::DrainReplies(AskBudget(), LateReplyBound());
  termsystem::DrainLateReplies(AskBudget(), LateReplyBound());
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
