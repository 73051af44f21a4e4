// What the plot port's files share about command-line targets: the settings,
// the plain sentence of the last failure, and the write that gives up after a
// stall. Not installed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/plot_port.h"

namespace platform::plottarget {

const PlotPortSettings& Settings();
int StallMilliseconds();  // the stall limit of the settings

// The sentence PlotPortProblem() returns, formatted like printf.
[[gnu::format(printf, 1, 2)]] void SetProblem(const char* format, ...);
void ClearProblem();

// The name the open target was given, for the sentences.
std::string_view TargetName();
void SetTargetName(std::string_view name);

// Hands all bytes to the non-blocking descriptor fd, waiting with poll while
// it takes nothing. 0; ETIMEDOUT after StallMilliseconds() without progress;
// or the errno of the failed write.
int WriteWithin(int fd, const void* bytes, std::size_t count);

// WriteWithin for an owned device, serial or network port, its failure as
// an error number with its sentence set: a stall is NotReady.
int WriteTarget(const PlotPort& port, const void* bytes, std::size_t count);

// Waits, at most the stall limit without progress, until the output queue
// of a serial or network port is empty. 0, or NotReady with the stall sentence.
int DrainQueue(const PlotPort& port);

// The stall sentence for the target (what to check depends on its kind).
void SetStallProblem(PlotPortKind kind);

// A sentence for a path that cannot be opened: no such node, or no permission
// (naming the group that owns the device node). err is the open's errno.
void SetOpenProblem(const char* path, int err);

// plot_port.cpp: the device nodes that "COM1" stands for, in order.
std::span<const char* const> SerialNodes();
// Replaces the device nodes tried for the printer and the serial port (in
// order, the first that opens as a character device wins); an empty list
// brings back the built-in one. The nodes must outlive their use.
void SetPortDevices(std::span<const char* const> printer, std::span<const char* const> serial);

// plot_serial.cpp
int OpenSerial(std::string_view name, PlotPort& port);  // COM1 or a device path; 0 or an error number
int WriteSerial(const PlotPort& port, const void* bytes, std::size_t count);  // with the flow control

// plot_tcp.cpp
int OpenNetwork(std::string_view hostAndPort, PlotPort& port);  // "HOST:PORT"; 0 or an error number

}  // namespace platform::plottarget
