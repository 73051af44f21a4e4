// What the library's own files and its tests share. Not installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "locations.h"
#include "platform/plot_port.h"
#include "worldplot/worldplot.h"

namespace worldplot {

struct PlotChannel {
  platform::PlotPort Port;        // the target, with the settings it was opened with; Closed in the start
                                  // state (a write fails with 103)
  ShortString<PlotNameMax> Name;  // the name the channel is open under (its first PlotNameMax characters)
  char Buffer[4096];              // bytes of a disk file not yet written
  uint16_t Used;
  bool TapOnly;  // open on no target: writes go only to the plot tap (SelectPlotTapOnly)
};

// Where a plot channel operation sits, printed as "UUUU:SSSS" in the runtime
// error report: Unit names the operation (loc::), Step the write within it.
struct Location {
  uint16_t Unit;
  uint16_t Step;
};

// The bytes of one write operation, gathered in place before they are handed
// to the channel as a whole. Items that do not fit into Bytes are cut off.
struct PlotOp {
  char Bytes[400];
  uint16_t Length;

  PlotOp& Text(std::string_view text);
  PlotOp& Byte(char byte);
  PlotOp& Int(int32_t value);  // shortest decimal form, "-" for negatives
  std::string_view View() const { return {Bytes, Length}; }
};

// TruncToInt32 for the library's own operations, which hold an ExtendedScope
// already: the same result without a scope of its own on every mapped point.
int32_t TruncToInt32InScope(Extended value);

// WorldToDevice for the library's own drawing operations, which hold the
// library already (device_map.cpp): the same mapping without a guard of its
// own on every point of a curve.
void MapToDevice(WorldPoint point, DevicePoint& screenPoint, DevicePoint& plotterPoint);

// One checked write operation on the plot channel. On failure the program ends
// with the runtime error report for `where`.
void PlotWrite(std::string_view bytes, Location where);

// Graphics have started: the bytes a command-line target was held back from
// until now are handed over (a failure is reported where the first of them
// was written). Until this call such a target receives nothing, and a program
// that ends before it leaves the target untouched.
void StartPlotStream();

// Hands what a disk file's block holds (and what a command-line target is held
// back from) to the file now, checked like a write;
// a serial or network port is then waited for until it has sent everything.
void FlushPlotChannel(Location where);

// Ends the program with "Runtime error NNN at UUUU:SSSS." CR LF on the console
// and exit code `code`, after writing out what the plot channel still holds
// (a failure of that is not reported). With a client's handler set, that
// handler gets the report instead; when it returns, PlotterOn is false and
// plot writes do nothing (later runtime errors pass unreported) until
// ResumePlotWrites.
void RunError(int code, Location where);
void ResumePlotWrites();      // a new channel is being opened: writes and reports count again
uint32_t HandledRunErrors();  // how many reports a client's handler has taken

// Writes out what a disk file's block holds, then closes the channel, which
// is closed afterwards in every case. 0, or the error number of the write or
// the close that failed.
int CloseChannel();

// Opens the closed channel under `name` (its first PlotNameMax characters,
// which become PlotFile.Name) through the platform, with settings. 0, or the
// error number of the open. The first call arranges for the last block to be
// written at program exit.
int OpenChannel(std::string_view name, const platform::PlotPortSettings& settings = {});

// Closes the open channel (writing out what it holds) and opens it under
// `name` with settings (a name longer than PlotNameMax characters fails as a
// path not found); a failed open ends the program with the report at
// loc::SelectPlotDevice. SelectPlotDevice and SelectPlotTarget end in it.
void OpenPlotChannel(std::string_view name, const platform::PlotPortSettings& settings = {});

// The text the screen and a label show for a caller's text, in out: its
// first `room` bytes, printable ASCII (32 to 126) as it is and every other
// byte as '?' (legend.cpp). Inside "LB" the plotter takes every byte up to
// ETX as text, but ETX ends the label early, ESC starts a PCL sequence, and
// BS, HT, LF, CR, SO and SI move the pen or change the font; a byte from 128
// up is a different character on each device (the screen's font has none, a
// plotter prints its symbol set's, a 7-bit line reads 0x83 as ETX). So no
// byte of a caller's text leaves the label or acts as a command, and the
// screen, the record and the preview show the same characters.
std::string_view LabelText(std::string_view text, char* out, std::size_t room);

// The characters of a WorldText label: PlotOp holds "SI0.09,0.2;LB", these,
// ETX and ";".
inline constexpr std::size_t WorldTextMax = 380;

// A counting pass is on (StartPlotCount): the drawing operations draw on no
// screen and the channel sends nothing, it only counts.
bool PlotCounting();

// A new job's stream begins on the channel: its counts start at 0, and with
// `live` (a command-line target) every write operation sent is noted, for
// PlotResumePoint.
void StartJob(bool live);

// When the channel's target was stopped early: the byte of the job's whole
// stream (a value for ResumeAt) from which it goes on, the start of the first
// write operation not known to be drawn. False when the target was not
// stopped, or all of the plot, its end included, is known to be drawn.
bool PlotResumePoint(uint64_t& at);

// "SP" pen ";" as one checked write, the pen folded onto the plotter's pens;
// nothing with one pen (hpgl.cpp).
void PlotterSelectPen(int16_t colour, Location where);

// One thread at a time (thread_guard.cpp). Each operation of worldplot.h
// that reads or changes the plot state, the screen or the plot channel holds
// a CallGuard while it runs. The library is free, or held by one thread: the
// thread inside a call, and from PlotInit or OpenGraphics to the end of
// EndPlot or ClosePlot the thread whose plot it is. A call on any other
// thread is refused: RefuseCall reports it, and the operation returns at
// once, having changed nothing. The holder's own calls, nested ones
// included, cost a thread-local test and a count.
namespace guard {
extern constinit thread_local bool Held;  // this thread holds the library
extern unsigned Depth;                    // the holder's calls in progress
extern bool PlotOpen;                     // the holder's plot is open: it keeps the library between calls
bool Claim(const char* operation);        // takes a free library, or refuses the call: false
void Release();                           // frees the library
}  // namespace guard

class CallGuard {
 public:
  explicit CallGuard(const char* operation) {
    if (guard::Held) {
      ++guard::Depth;
    } else {
      refused_ = !guard::Claim(operation);
    }
  }
  ~CallGuard() {
    if (!refused_ && --guard::Depth == 0 && !guard::PlotOpen) guard::Release();
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  bool Refused() const { return refused_; }

 private:
  bool refused_ = false;
};

void HoldForPlot();     // PlotInit, OpenGraphics: the caller keeps the library after its call
void EndHoldForPlot();  // EndPlot, ClosePlot: it frees the library when its outermost call returns

// Reports a call refused on a second thread, touching nothing of the plot
// state (plot_channel.cpp): to the client's handler, which may throw or
// return; without one "PROGRAM: OPERATION: called on a second thread ...",
// "Runtime error 005 at 0010:0001." and the process ends with code 5 at once,
// without the exit handlers, which would race the drawing thread.
void RefuseCall(const char* operation);

// The plot tap's ends (plot_tap.cpp): the bytes of a write operation, and the
// end of the plot.
void TapBytes(std::string_view bytes);
void TapEnd();

}  // namespace worldplot
