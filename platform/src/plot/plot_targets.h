// What the plot port's files share about command-line targets: the sentences
// a port keeps, the write that gives up after a stall, and the opens of
// serial and network ports. Everything works on the port it is given. Not
// installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plot_port.h"

namespace platform::plottarget {

int StallMilliseconds(const PlotPort& port);  // the stall limit of the port's settings

// A time limit on the monotonic clock that leaves out the time the process
// was stopped (Ctrl-Z, SIGSTOP): once it has gone on, the limit moves on by
// the time since it was last looked at, which holds the stop. It is looked
// at after every wake-up of the wait it limits, so little else is left out.
class Deadline {
 public:
  explicit Deadline(long long milliseconds);
  void Restart();    // the whole limit again, from now
  long long Left();  // milliseconds left, 0 once it has passed
  bool Passed() { return Left() == 0; }

 private:
  long long span_;
  long long at_;
  long long lookedAt_;
  unsigned continues_;
};

// Hands the port its descriptor and kind; its settings, name and sentence stay.
void Hold(PlotPort& port, int fd, PlotPortKind kind, bool owned);

// port.Name := name, cut to PlotPathMax characters.
void SetName(PlotPort& port, std::string_view name);

// The sentence PlotPortProblem(port) returns, formatted like printf.
[[gnu::format(printf, 2, 3)]] void SetProblem(PlotPort& port, const char* format, ...);

// Splits "HOST:PORT" (the name after "tcp:") at its last colon: a host that
// is not empty and a port from 1 to 65535 written without sign or leading
// zero. The brackets of "[ADDRESS]" are taken off the host. False for any
// other text.
bool SplitNetworkName(std::string_view hostAndPort, std::string_view& host, std::string_view& service);

// Hands all bytes to the non-blocking descriptor fd, waiting with poll while
// it takes nothing. 0; ETIMEDOUT after stallMs without progress; or the errno
// of the failed write.
// With taken, the bytes handed over are added to *taken, whatever the end.
int WriteWithin(int fd, const void* bytes, std::size_t count, int stallMs, uint64_t* taken = nullptr);

// WriteWithin for an owned device, serial or network port, its failure as
// an error number with its sentence set: a stall is NotReady.
// port.Taken counts what the target took.
int WriteTarget(PlotPort& port, const void* bytes, std::size_t count);

// The error number of a failed write (err its errno, ETIMEDOUT a stall), with
// its sentence set.
int WriteFailure(PlotPort& port, int err);

// Waits, at most the stall limit without progress, until the output queue
// of a serial or network port is empty. 0, or NotReady with the stall sentence.
int DrainQueue(PlotPort& port);

// A live target: a serial or network port, or an owned device of the command
// line. The ending signals are caught while one is open (EndLiveOpen undoes it).
bool IsLive(const PlotPort& port);
void StartLiveOpen(PlotPort& port);
void EndLiveOpen(PlotPort& port);

// Stops a live target after a failed write or drain, or an ending signal, so
// that the plotter does not go on with a plot cut short: a serial port or a
// character device gets the abort (ESC ".K" drops what the plotter holds,
// then pen up and the pen put back), a network port is reset (an abortive
// close: the printer drops the job). The sentence then says how many bytes
// the target took.
void AbortTarget(PlotPort& port);

// plot_progress.cpp: the status line of a live target's send, on standard
// error when it is a terminal (nothing otherwise). ShowProgress after bytes
// were handed over and while the output queue drains (the first call starts
// the line; it is drawn again at most four times a second, with the bytes
// taken less what the queue still holds); EndProgress once the send is
// complete, or has failed, with a line end.
void ShowProgress(const PlotPort& port);
void EndProgress(const PlotPort& port, bool complete);

// The stall sentence for the port (what to check depends on its kind and
// flow control); of a serial port whose plotter kept reporting a full buffer.
void SetStallProblem(PlotPort& port);
void SetFullBufferProblem(PlotPort& port);

// A sentence for a path that cannot be opened: no such node, or no permission
// (naming the group that owns the device node). err is the open's errno.
// With creating, path is a plot file to be created: a missing directory is named.
void SetOpenProblem(PlotPort& port, const char* path, int err, bool creating = false);

// A sentence for a file target that cannot be opened, created or emptied:
// no permission, a working directory that has been deleted, else the
// system's words. err is the failed call's errno.
void SetFileProblem(PlotPort& port, const char* path, int err);

// plot_port.cpp: the device nodes that "COM1" stands for, in order, as the
// list names them.
std::span<const char* const> SerialNodes();
// The nodes a list of device nodes stands for, in order: a name that ends in
// * stands for each node of its directory whose name starts with the rest,
// in the order of their names (none when there is none).
std::vector<std::string> PortNodes(std::span<const char* const> list);
// Replaces the device nodes tried for the printer and the serial port (in
// order, the first that opens as a character device wins); an empty list
// brings back the built-in one. The nodes must outlive their use.
void SetPortDevices(std::span<const char* const> printer, std::span<const char* const> serial);

// plot_serial.cpp: port holds its settings and name already.
int OpenSerial(std::string_view name, PlotPort& port);                  // COM1 or a device path; 0 or an error number
int WriteSerial(PlotPort& port, const void* bytes, std::size_t count);  // with the flow control
// What the plotter on a serial port holds and has not drawn yet: its buffer's
// size (ESC ".L") less its free room (ESC ".B"). False when it does not
// answer both within a short wait, or the line is gone.
bool AskHeld(PlotPort& port, uint64_t& held);
// The serial set-up on fd, a descriptor of path opened for reading and writing
// (taken over: closed on a failure). The port's earlier modes are kept and
// put back by plotsystem::RestoreLine, and at exit. A terminal the program
// runs in is refused. 0 or an error number.
int SetUpSerial(int fd, const char* path, PlotPort& port);

// plot_tcp.cpp: port holds its settings already.
int OpenNetwork(std::string_view hostAndPort, PlotPort& port);  // "HOST:PORT"; 0 or an error number

}  // namespace platform::plottarget
