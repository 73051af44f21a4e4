// The graphics operations over the software screen, and the choice of the
// display adapters that show it.
//
// GRAPH_DISPLAY names the adapters, joined by commas:
//   window        the desktop window
//   term          the terminal on standard output, in the way it answers to;
//                 term:sixel, term:kitty and term:blocks force one
//   png:FILE      the last frame as a PNG, written when graphics close or the program ends
//   record:FILE   every graphics call as one text line
//   none          no adapter
// Unset (or empty), the first adapter of the list that is available: the
// window when a display can be opened, else the terminal when standard
// output is one. graphics.cpp names no adapter; it
// loops over the list in adapters.cpp.
#include "platform/graphics.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "adapters.h"
#include "end_signals.h"
#include "keyboard.h"
#include "platform/console.h"
#include "screen.h"
#include "test_hooks.h"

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

using adapters::Adapter;
using adapters::Slot;

constexpr std::size_t MaxAdapters = 8;

struct Listed {
  const Adapter* adapter;
  Slot slot;
};

struct Choice {
  bool made;            // DetectGraph has chosen since the last reset
  bool displayMissing;  // GRAPH_DISPLAY unset and no adapter available
  std::size_t count;
  Listed list[MaxAdapters];
};

struct State {
  bool open;
  int16_t result;
  uint8_t colour;
  int16_t x, y;  // current position
  bool exitHandlerSet;
  bool overrideSet;
  std::string overrideList;
  Choice choice;
};

State state{};

[[noreturn]] void NotOpen() {
  WriteText("BGI Error: Graphics not initialized (use InitGraph)");
  WriteLineEnd();
  std::exit(1);
}

inline void RequireOpen() {
  if (!state.open) NotOpen();
}

// `word` is one of the adapter's options.
bool HasOption(const Adapter& a, std::string_view word) {
  std::string_view rest = a.options;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == word) return true;
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  }
  return false;
}

// The adapter that an item of GRAPH_DISPLAY names, with its file in `file`;
// null when it names none.
const Adapter* Named(std::string_view item, std::string_view& file) {
  for (std::size_t i = 0; i < adapters::ListSize; ++i) {
    const Adapter* a = adapters::List[i];
    if (!a->takesFile && item == a->name) {
      file = {};
      return a;
    }
    if (!a->takesFile && item.size() > a->name.size() + 1 && item.starts_with(a->name) && item[a->name.size()] == ':' &&
        HasOption(*a, item.substr(a->name.size() + 1))) {
      file = item.substr(a->name.size() + 1);
      return a;
    }
    if (a->takesFile && item.size() > a->name.size() && item.starts_with(a->name)) {
      file = item.substr(a->name.size());
      return a;
    }
  }
  return nullptr;
}

// "window, term, term:sixel, ..., png:FILE, record:FILE or none", from the list.
std::string AdapterWords() {
  std::string words;
  for (std::size_t i = 0; i < adapters::ListSize; ++i) {
    const Adapter& a = *adapters::List[i];
    words += a.name;
    if (a.takesFile) words += "FILE";
    words += ", ";
    for (std::string_view rest = a.options; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      words += std::string(a.name) + ":" + std::string(rest.substr(0, blank)) + ", ";
      rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    }
  }
  words.replace(words.size() - 2, 2, " or none");
  return words;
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

    if (item == "none") continue;
    std::string_view file;
    const Adapter* adapter = Named(item, file);
    if (!adapter) {
      adapters::Complain("GRAPH_DISPLAY: unknown display adapter \"", item,
                         "\" (use " + AdapterWords() + ", joined by commas)");
      return false;
    }
    bool seen = false;
    for (std::size_t i = 0; i < choice.count; ++i) {
      seen = seen || (choice.list[i].adapter == adapter && choice.list[i].slot.file == file);
    }
    if (seen) continue;
    if (choice.count == MaxAdapters) {
      adapters::Complain("GRAPH_DISPLAY: more than 8 display adapters in \"", adapterList, "\"");
      return false;
    }
    Listed& listed = choice.list[choice.count++];
    listed = Listed{adapter, Slot{}};
    listed.slot.file = std::string(file);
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
    return;
  }
  for (std::size_t i = 0; i < adapters::ListSize; ++i) {
    const Adapter* a = adapters::List[i];
    if (a->available && a->available()) {
      choice.list[choice.count++] = Listed{a, Slot{}};
      return;
    }
  }
  choice.displayMissing = true;
}

// Every open adapter closed without finishing.
void DropAdapters() {
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Listed& l = state.choice.list[i];
    if (l.slot.open) l.adapter->drop(l.slot);
  }
}

// Graphics closed: every adapter that takes a file finished, then their
// files put in place, all or none; the displays close last, so that a
// display library that fails on the way out finds the files complete. False
// when one of them could not leave behind what it makes (reported on
// standard error); then no file of this run replaces one.
bool FinishAdapters() {
  state.open = false;
  bool ok = true;
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Listed& l = state.choice.list[i];
    if (l.adapter->takesFile && (l.slot.open || l.slot.failed) && !l.adapter->finish(l.slot)) ok = false;
  }
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Listed& l = state.choice.list[i];
    if (!l.adapter->takesFile || !l.slot.open) continue;
    if (!ok) {
      adapters::CloseFile(l.slot);
    } else if (!adapters::PlaceFile(l.slot)) {
      adapters::ComplainErrno("cannot write ", l.slot.file);
      ok = false;
    }
  }
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Listed& l = state.choice.list[i];
    if (!l.adapter->takesFile && l.slot.open && !l.adapter->finish(l.slot)) ok = false;
    l.slot.open = false;
  }
  return ok;
}

void FinishAtExit() {
  if (!state.open) return;
  // Nothing can end the exit half-way and leave a file behind it: a signal
  // from here on ends the process at once.
  endsignals::Ending();
  FinishAdapters();
}

// After a graphics call: every adapter is told of it.
void Drawn(std::string_view name, std::initializer_list<int16_t> args, bool drew,
           const std::string_view* text = nullptr) {
  const adapters::Call call{name, args.begin(), args.size(), text, drew};
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    Listed& l = state.choice.list[i];
    if (l.slot.open && l.adapter->drawn) l.adapter->drawn(l.slot, call);
  }
}

// Opens every chosen adapter. On a failure, reported on standard error,
// the ones already opened are closed again and the result is negative.
int16_t OpenAdapters() {
  Choice& choice = state.choice;
  const Slot* slots[MaxAdapters];
  for (std::size_t i = 0; i < choice.count; ++i) slots[i] = &choice.list[i].slot;
  if (!adapters::FilesApart(slots, choice.count)) return ResultIoError;
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (!l.adapter->open(l.slot)) {
      DropAdapters();
      // A file that cannot be made is an I/O error; a display that does not
      // open was not there.
      return l.adapter->takesFile ? ResultIoError : ResultNotDetected;
    }
  }
  return ResultOk;
}

}  // namespace

namespace adapters {
const Adapter* OpenKeySource() {
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    const Listed& l = state.choice.list[i];
    if (l.slot.open && l.adapter->keyPressed) return l.adapter;
  }
  return nullptr;
}
}  // namespace adapters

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
      // A display that was named but did not open is named here.
      const std::string_view why = adapters::UnavailableNote();
      adapters::Complain(why.empty() ? "no display found" : why, "; ", adapters::NoDisplayHint);
    }
    state.result = ResultNotDetected;
    return;
  }
  if (driver != BuiltInDriver) {
    state.result = ResultInvalidDriver;
    return;
  }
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
  Drawn("InitGraph", {}, true);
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
  Drawn("ClearDevice", {}, true);
}

void SetColor(int16_t colour) {
  RequireOpen();
  state.colour = static_cast<uint8_t>(colour & 0x0F);
  Drawn("SetColor", {colour}, false);
}

void MoveTo(int16_t x, int16_t y) {
  RequireOpen();
  state.x = x;
  state.y = y;
  Drawn("MoveTo", {x, y}, false);
}

void LineTo(int16_t x, int16_t y) {
  RequireOpen();
  screen::DrawLine(state.x, state.y, x, y, state.colour);
  state.x = x;
  state.y = y;
  Drawn("LineTo", {x, y}, true);
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  RequireOpen();
  screen::DrawLine(x1, y1, x2, y2, state.colour);
  Drawn("Line", {x1, y1, x2, y2}, true);
}

void OutTextXY(int16_t x, int16_t y, std::string_view text) {
  RequireOpen();
  screen::DrawText(x, y, text, state.colour);
  Drawn("OutTextXY", {x, y}, true, &text);
}

void CloseGraph() {
  if (!state.open) return;
  Drawn("CloseGraph", {}, false);
  // The picture is what the run leaves behind; without it the run failed.
  if (!FinishAdapters()) std::exit(1);
}

namespace testing {

void UseAdapters(std::string_view adapterList) {
  state.overrideSet = true;
  state.overrideList = std::string(adapterList);
}

void ResetGraphics() {
  DropAdapters();
  state.open = false;
  state.result = ResultOk;
  state.colour = 0;
  state.x = 0;
  state.y = 0;
  state.overrideSet = false;
  state.overrideList.clear();
  state.choice.made = false;
  state.choice.displayMissing = false;
  state.choice.count = 0;
  screen::Clear();
  keyboard::DropKeyScript();
}

std::string WrittenSoFar(std::string_view file) {
  std::string path(file);
  for (std::size_t i = 0; i < state.choice.count; ++i) {
    const Listed& l = state.choice.list[i];
    if (l.slot.open && l.slot.fd >= 0 && l.slot.file == file) path = "/proc/self/fd/" + std::to_string(l.slot.fd);
  }
  std::string bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
    std::fclose(in);
  }
  return bytes;
}

uint8_t PixelAt(int x, int y) {
  if (x < 0 || x >= screen::Width || y < 0 || y >= screen::Height) return 0;
  return screen::Frame[y][x];
}

}  // namespace testing
}  // namespace platform
