// What the library's own files and its tests share. Not installed.
#pragma once

#include <cstdint>
#include <string_view>

#include "worldplot/worldplot.h"

namespace worldplot {

// How the plot channel is open.
enum class ChannelKind : uint8_t {
  Closed,          // not open (start state)
  DiskFile,        // a regular file: written in blocks through Buffer
  Device,          // a character device, pipe or standard output: each write handed over at once
  NotReady,        // a port the machine does not have: open, but every write fails with 152
};

struct PlotChannel {
  int Fd;                 // file descriptor while Kind is DiskFile or Device
  ChannelKind Kind;
  bool OwnsFd;            // false for standard output, which is never closed
  char Name[80];          // the name the channel is open under (at most 79 characters)
  uint8_t NameLength;
  char Buffer[4096];      // bytes of a disk file not yet written
  uint16_t Used;
};

// Where a plot channel operation sits, printed as "SSSS:OOOO" in the runtime
// error report: Unit names the operation, Step the write within it.
struct Location {
  uint16_t Unit;
  uint16_t Step;
};

// The bytes of one write operation, gathered in place before they are handed
// to the channel as a whole.
struct PlotOp {
  char Bytes[400];
  uint16_t Length;

  PlotOp& Text(std::string_view text);
  PlotOp& Byte(char byte);
  PlotOp& Int(int32_t value);  // shortest decimal form, "-" for negatives
  std::string_view View() const { return {Bytes, Length}; }
};

// One checked write operation on the plot channel. On failure the program ends
// with the runtime error report for `where`.
void PlotWrite(std::string_view bytes, Location where);

// Ends the program with "Runtime error NNN at SSSS:OOOO." CR LF on the console
// and exit code `code`, after flushing what the plot channel holds.
[[noreturn]] void RunError(int code, Location where);

// Closes the plot channel's descriptor without writing what it holds. For tests.
void CloseChannelForTest();

// Resets every plot-state variable to zero and closes the plot channel
// without writing anything. For tests.
void ResetPlotStateForTest();

}  // namespace worldplot
