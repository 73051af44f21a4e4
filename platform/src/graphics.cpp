// The graphics operations over the software screen, and the choice of the
// display adapters that show it.
//
// GRAPH_DISPLAY names the adapters, joined by commas:
//   window        the desktop window
//   term          the terminal on standard output, in the protocol it answers to;
//                 term:sixel, term:kitty and term:blocks force one
//   png:FILE      the last frame as a PNG, written when graphics close or the program ends
//   record:FILE   every graphics call as one text line
//   none          no adapter
// Unset (or empty), the window is used when a display can be opened, else
// the terminal when standard output is one (and TERM is not dumb).
#include "platform/graphics.h"

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "adapters.h"
#include "keyboard.h"
#include "platform/console.h"
#include "screen.h"
#include "terminal.h"
#include "test_hooks.h"
#include "window.h"

namespace platform {
namespace {

// Driver and mode numbers of the one built-in driver: 640 x 480, 16 colours.
constexpr int16_t BuiltInDriver = 9;
constexpr int16_t BuiltInMode = 2;

// Graphics results.
constexpr int16_t ResultOk = 0;
constexpr int16_t ResultNotDetected = -2;
constexpr int16_t ResultInvalidDriver = -4;
constexpr int16_t ResultIoError = -12;

enum class Kind { Window, Png, Record, Term };

struct Adapter {
  Kind kind;
  std::string file;  // png and record; the protocol word of term
  int fd;            // open file while graphics are open, else -1
};

constexpr std::size_t MaxAdapters = 8;

struct Choice {
  bool made;             // DetectGraph has chosen since the last reset
  bool displayMissing;   // GRAPH_DISPLAY unset and no window could be found
  std::size_t count;
  Adapter list[MaxAdapters];
};

struct State {
  bool open;
  int16_t result;
  uint8_t colour;
  int16_t x, y;            // current position
  bool windowActive;
  bool termActive;
  bool hasRecord;
  bool exitHandlerSet;
  bool overrideSet;
  std::string overrideList;
  Choice choice;
};

State state{};

const char* ProgramName() { return program_invocation_short_name; }

void Complain(const char* what, const std::string& subject, const char* reason) {
  std::fprintf(stderr, "%s: %s%s%s\n", ProgramName(), what, subject.c_str(), reason);
}

[[noreturn]] void NotOpen() {
  WriteText("BGI Error: Graphics not initialized (use InitGraph)");
  WriteLineEnd();
  std::exit(1);
}

inline void RequireOpen() {
  if (!state.open) NotOpen();
}

// Parses a GRAPH_DISPLAY value into the choice. False, with one line on
// standard error naming the bad item, when an item is not understood.
bool ParseAdapters(std::string_view adapterList, Choice& choice) {
  std::size_t start = 0;
  while (start <= adapterList.size()) {
    std::size_t end = adapterList.find(',', start);
    if (end == std::string_view::npos) end = adapterList.size();
    std::string_view item = adapterList.substr(start, end - start);
    start = end + 1;

    Kind kind;
    std::string_view file;
    if (item == "none") continue;
    if (item == "window") {
      kind = Kind::Window;
    } else if (item.starts_with("png:") && item.size() > 4) {
      kind = Kind::Png;
      file = item.substr(4);
    } else if (item == "term" || item == "term:sixel" || item == "term:kitty" || item == "term:blocks") {
      kind = Kind::Term;
      file = item.size() > 4 ? item.substr(5) : std::string_view{};
    } else if (item.starts_with("record:") && item.size() > 7) {
      kind = Kind::Record;
      file = item.substr(7);
    } else {
      Complain("GRAPH_DISPLAY: unknown display adapter \"", std::string(item),
               "\" (use window, term, png:FILE, record:FILE or none, joined by commas)");
      return false;
    }
    bool seen = false;
    for (std::size_t i = 0; i < choice.count; ++i) {
      seen = seen || (choice.list[i].kind == kind && choice.list[i].file == file);
    }
    if (seen) continue;
    if (choice.count == MaxAdapters) {
      Complain("GRAPH_DISPLAY: more than 8 display adapters in \"", std::string(adapterList), "\"");
      return false;
    }
    choice.list[choice.count++] = Adapter{kind, std::string(file), -1};
  }
  return true;
}

void Choose() {
  Choice& choice = state.choice;
  choice.made = true;
  choice.displayMissing = false;
  choice.count = 0;
  const char* env = state.overrideSet ? state.overrideList.c_str() : std::getenv("GRAPH_DISPLAY");
  if (env && *env) {
    if (!ParseAdapters(env, choice)) choice.count = 0;
  } else if (window::Available()) {
    choice.list[choice.count++] = Adapter{Kind::Window, {}, -1};
  } else if (terminal::Usable()) {
    choice.list[choice.count++] = Adapter{Kind::Term, {}, -1};
  } else {
    choice.displayMissing = true;
  }
}

void CloseFiles() {
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Adapter& a = state.choice.list[i];
    if (a.fd >= 0) ::close(a.fd);
    a.fd = -1;
  }
}

// Graphics closed: every PNG written, record files closed, window closed.
// False when a picture could not be written (reported on standard error).
bool FinishAdapters() {
  state.open = false;
  bool ok = true;
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Adapter& a = state.choice.list[i];
    if (a.kind == Kind::Png && a.fd >= 0) {
      char reason[200];
      bool written = adapters::WritePng(a.fd, reason, sizeof reason);
      // Closed whatever happened; a network file system may report a lost
      // write only here.
      if (::close(a.fd) != 0 && written) {
        written = false;
        std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
      }
      if (!written) {
        Complain("cannot write the picture to ", a.file, (std::string(": ") + reason).c_str());
        ok = false;
      }
    } else if (a.fd >= 0) {
      ::close(a.fd);
    }
    a.fd = -1;
  }
  if (state.windowActive) window::Close();
  state.windowActive = false;
  if (state.termActive) terminal::Close();
  state.termActive = false;
  state.hasRecord = false;
  return ok;
}

void FinishAtExit() {
  if (state.open) FinishAdapters();
}

void Record(std::string_view name, std::initializer_list<int16_t> args, const std::string_view* text = nullptr) {
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Adapter& a = state.choice.list[i];
    if (a.kind != Kind::Record || a.fd < 0) continue;
    if (!adapters::WriteRecordLine(a.fd, name, args.begin(), args.size(), text)) {
      Complain("cannot write the record to ", a.file, (std::string(": ") + std::strerror(errno)).c_str());
      ::close(a.fd);
      a.fd = -1;
    }
  }
}

// After a drawing call: record it and let the window catch up.
inline void Drawn(std::string_view name, std::initializer_list<int16_t> args, const std::string_view* text = nullptr) {
  if (state.hasRecord) Record(name, args, text);
  if (state.windowActive) window::FrameChanged();
  if (state.termActive) terminal::FrameChanged();
}

// Undoes OpenAdapters after a failure: nothing is finished or shown.
int16_t CloseOpened(int16_t result) {
  CloseFiles();
  if (state.windowActive) window::Close();
  state.windowActive = false;
  if (state.termActive) terminal::Drop();
  state.termActive = false;
  return result;
}

// Opens every chosen adapter. On a failure, reported on standard error,
// the ones already opened are closed again and the result is negative.
int16_t OpenAdapters() {
  Choice& choice = state.choice;
  for (std::size_t i = 0; i < choice.count; ++i) {
    Adapter& a = choice.list[i];
    if (a.kind == Kind::Window) {
      if (!window::Open(ProgramName())) {
        Complain("cannot open the graphics window", {}, "");
        return CloseOpened(ResultNotDetected);
      }
      state.windowActive = true;
    } else if (a.kind == Kind::Term) {
      if (!terminal::Open(a.file)) {
        Complain("cannot draw in the terminal: standard output is not a terminal, or TERM is dumb", {}, "");
        return CloseOpened(ResultNotDetected);
      }
      state.termActive = true;
    } else {
      a.fd = adapters::CreateFile(a.file.c_str());
      if (a.fd < 0) {
        Complain("cannot create ", a.file, (std::string(": ") + std::strerror(errno)).c_str());
        return CloseOpened(ResultIoError);
      }
      if (a.kind == Kind::Record) state.hasRecord = true;
    }
  }
  return ResultOk;
}

}  // namespace

void DetectGraph(int16_t& driver, int16_t& mode) {
  Choose();
  if (state.choice.count > 0) {
    driver = BuiltInDriver;
    mode = BuiltInMode;
  } else {
    driver = NoGraphicsDetected;
    mode = 0;
  }
}

void InitGraph(int16_t& driver, int16_t& mode, std::string_view /*path: the driver is built in*/) {
  if (state.open) FinishAdapters();
  if (driver == 0) DetectGraph(driver, mode);
  if (driver == BuiltInDriver && !state.choice.made) Choose();
  if (driver == NoGraphicsDetected || (driver == BuiltInDriver && state.choice.count == 0)) {
    if (state.choice.displayMissing) {
      std::fprintf(stderr,
                   "%s: no display found; set GRAPH_DISPLAY=png:FILE to draw into a PNG file, "
                   "or GRAPH_DISPLAY=term in a terminal\n",
                   ProgramName());
    }
    state.result = ResultNotDetected;
    return;
  }
  if (driver != BuiltInDriver) {
    state.result = ResultInvalidDriver;
    return;
  }
  state.hasRecord = false;
  state.result = OpenAdapters();
  if (state.result != ResultOk) return;

  screen::Clear();
  state.colour = 15;
  state.x = 0;
  state.y = 0;
  state.open = true;
  if (!state.exitHandlerSet) {
    std::atexit(FinishAtExit);
    state.exitHandlerSet = true;
  }
  Drawn("InitGraph", {});
}

int16_t GraphResult() { return state.result; }
int16_t GetMaxX() { return screen::Width - 1; }
int16_t GetMaxY() { return screen::Height - 1; }

void GetAspectRatio(uint16_t& xAsp, uint16_t& yAsp) {
  xAsp = 10000;
  yAsp = 10000;
}

int16_t GetMaxColor() {
  RequireOpen();
  return 15;
}

void ClearDevice() {
  RequireOpen();
  screen::Clear();
  state.x = 0;
  state.y = 0;
  Drawn("ClearDevice", {});
}

void SetColor(int16_t colour) {
  RequireOpen();
  state.colour = static_cast<uint8_t>(colour & 0x0F);
  if (state.hasRecord) Record("SetColor", {colour});
}

void MoveTo(int16_t x, int16_t y) {
  RequireOpen();
  state.x = x;
  state.y = y;
  if (state.hasRecord) Record("MoveTo", {x, y});
}

void LineTo(int16_t x, int16_t y) {
  RequireOpen();
  screen::DrawLine(state.x, state.y, x, y, state.colour);
  state.x = x;
  state.y = y;
  Drawn("LineTo", {x, y});
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  RequireOpen();
  screen::DrawLine(x1, y1, x2, y2, state.colour);
  Drawn("Line", {x1, y1, x2, y2});
}

void OutTextXY(int16_t x, int16_t y, std::string_view text) {
  RequireOpen();
  screen::DrawText(x, y, text, state.colour);
  Drawn("OutTextXY", {x, y}, &text);
}

void CloseGraph() {
  if (!state.open) return;
  if (state.hasRecord) Record("CloseGraph", {});
  // The picture is what the run leaves behind; without it the run failed.
  if (!FinishAdapters()) std::exit(1);
}

namespace testing {

void UseAdapters(std::string_view adapterList) {
  state.overrideSet = true;
  state.overrideList = std::string(adapterList);
}

void ResetGraphics() {
  CloseFiles();
  if (state.windowActive) window::Close();
  terminal::Drop();
  state.termActive = false;
  state.open = false;
  state.result = ResultOk;
  state.colour = 0;
  state.x = 0;
  state.y = 0;
  state.windowActive = false;
  state.hasRecord = false;
  state.overrideSet = false;
  state.overrideList.clear();
  state.choice.made = false;
  state.choice.displayMissing = false;
  state.choice.count = 0;
  screen::Clear();
  keyboard::DropKeyScript();
}

uint8_t PixelAt(int x, int y) {
  if (x < 0 || x >= screen::Width || y < 0 || y >= screen::Height) return 0;
  return screen::Frame[y][x];
}

}  // namespace testing
}  // namespace platform
