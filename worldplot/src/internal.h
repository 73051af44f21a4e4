// What the library's own files and its tests share. Not installed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "locations.h"
#include "worldplot/worldplot.h"

namespace worldplot {

// How the plot channel is open.
enum class ChannelKind : uint8_t {
  Closed,    // not open (start state); a write fails with 103
  DiskFile,  // a regular file: written in blocks through Buffer
  Device,    // a character device, pipe, socket or standard output: each write handed over at once
  NotReady,  // a port or device that is not there: open, but every write fails with 152
};

struct PlotChannel {
  int Fd;                 // file descriptor while Kind is DiskFile or Device
  ChannelKind Kind;
  bool OwnsFd;            // false for standard output, which the channel never closes
  ShortString<79> Name;   // the name the channel is open under (its first 79 characters)
  char Buffer[4096];      // bytes of a disk file not yet written
  uint16_t Used;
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

// One checked write operation on the plot channel. On failure the program ends
// with the runtime error report for `where`.
void PlotWrite(std::string_view bytes, Location where);

// Hands what a disk file's block holds to the file now, checked like a write.
void FlushPlotChannel(Location where);

// Ends the program with "Runtime error NNN at UUUU:SSSS." CR LF on the console
// and exit code `code`, after writing out what the plot channel still holds
// (a failure of that is not reported).
[[noreturn]] void RunError(int code, Location where);

// What a channel name stands for: standard output (the empty name), the
// printer port ("Lpt1", "PRN"), the serial port ("COM1", "AUX"), each in any
// letter case, or a path to open as it is.
enum class PlotTarget : uint8_t { StandardOutput, Printer, Serial, Path };
PlotTarget ClassifyPlotName(std::string_view name);

// Closes the open channel (writing out what it holds) and opens it under
// `name` (its first 79 characters); a failed open ends the program with the
// report at loc::SelectPlotDevice. SelectPlotDevice ends in it.
void OpenPlotChannel(std::string_view name);

// Replaces the device nodes tried for the port names "Lpt1" and "COM1" (in
// order, the first that opens as a character device wins). Empty lists bring
// back the built-in ones. The nodes must outlive their use. For tests.
void SetPortDevicesForTest(std::span<const char* const> printer, std::span<const char* const> serial);

// Closes the plot channel's descriptor without writing what it holds. For tests.
void CloseChannelForTest();

// Resets every plot-state variable to zero and closes the plot channel
// without writing anything. For tests.
void ResetPlotStateForTest();

}  // namespace worldplot
