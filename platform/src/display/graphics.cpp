// The graphics operations: they draw into the software screen (screen/) and
// pass every call on to the chosen adapters (display.h) after it is made.
#include "platform/graphics.h"

#include <cstdlib>
#include <initializer_list>

#include "console/end_signals.h"
#include "display/display.h"
#include "display/graphics_state.h"
#include "platform/console.h"
#include "platform/plot_port.h"
#include "screen/screen.h"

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

struct State {
  bool open;
  int16_t result;
  uint8_t colour;
  int16_t x, y;  // current position
  bool exitHandlerSet;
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

bool FinishAdapters() {
  state.open = false;
  return display::Finish();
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
  display::Drawn(adapters::Call{name, args.begin(), args.size(), text, drew});
}

}  // namespace

void DetectGraph(int16_t& driver, int16_t& mode) {
  if (display::Choose()) {
    driver = BuiltInDriver;
    mode = BuiltInMode;
  } else {
    driver = NoGraphicsDetected;
    mode = 0;
  }
}

namespace {

void StartGraphics(int16_t& driver, int16_t& mode) {
  if (state.open) FinishAdapters();
  if (driver == 0) DetectGraph(driver, mode);
  if (driver == BuiltInDriver && !display::Chosen()) display::Choose();
  if (driver == NoGraphicsDetected || (driver == BuiltInDriver && !display::AnyChosen())) {
    display::ReportNoneChosen();
    state.result = ResultNotDetected;
    return;
  }
  if (driver != BuiltInDriver) {
    state.result = ResultInvalidDriver;
    return;
  }
  switch (display::Open()) {
    case display::OpenResult::Ok:
      break;
    case display::OpenResult::NotDetected:
      state.result = ResultNotDetected;
      return;
    case display::OpenResult::IoError:
      state.result = ResultIoError;
      return;
  }
  state.result = ResultOk;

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

}  // namespace

void InitGraph(int16_t& driver, int16_t& mode, std::string_view /*path: the driver is built in*/) {
  StartGraphics(driver, mode);
  // The plot target's file has waited for the comparison with the pictures
  // and records: a run whose graphics do not start leaves it as it was.
  if (state.open) {
    MakePlotFiles();
  } else {
    WithholdPlotFiles();
  }
}

void DrawWithoutScreenWhenNoDisplay() { display::AllowScreenless(true); }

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

std::span<const DisplayWord> DisplayWords() { return display::Words(); }
void SetDisplayDefault(std::string_view adapterList, std::string_view setter) {
  display::SetDefault(adapterList, setter);
}

namespace graphics {

void Reset() {
  display::Reset();
  state.open = false;
  state.result = ResultOk;
  state.colour = 0;
  state.x = 0;
  state.y = 0;
  screen::Clear();
}

}  // namespace graphics
}  // namespace platform
