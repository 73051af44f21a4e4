// What the plot room asks of the operating system, in its own terms: the
// opener of files and devices, the standard streams, writes and the output
// queue, a clock, a serial line and a connection. Descriptors are plain ints
// and failures errno numbers; a call that fails says so and does nothing
// else. Each system implements all of it in its own plot_*_<system>.cpp
// files (plot_port_posix.cpp, plot_targets_posix.cpp, plot_serial_posix.cpp,
// plot_tcp_posix.cpp); the rest of the room calls the system only through
// here. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plot_port.h"

namespace platform::plotsystem {

// plot_port_posix.cpp: files, devices and the standard streams.

int StandardOutputHandle();  // the descriptor of standard output
int StandardErrorHandle();   // the descriptor of standard error

enum class NodeKind : uint8_t {
  Unknown,          // it cannot be looked at
  File,             // a regular file
  CharacterDevice,  // a device node of a port, a terminal, /dev/null
  Other,            // a pipe, a socket, a directory
};
NodeKind KindOf(int fd);

// path opened for writing, never as a controlling terminal, close-on-exec and
// without waiting (for a modem line, or the reader of a FIFO): writes then
// fail with EAGAIN rather than block, until ClearNonBlocking. With create, a
// file is created (mode 0666 less the umask) or emptied. The descriptor, or
// -1 with errno set.
int OpenForWriting(const char* path, bool create);
bool IsFifo(const char* path);  // the node at path (through its links) is a FIFO
// The FIFO at path opened for writing once it has a reader, waiting as long
// as that takes (through signals, but an ending one that has come), without
// waiting for its writes after; close-on-exec. -1 with errno set.
int OpenFifoWaiting(const char* path);
void ClearNonBlocking(int fd);  // writes to fd block again
void Close(int fd);

// A descriptor that holds the place of a file yet to be made in directory,
// once it is known that one can be (the directory is there and takes new
// files); -1 with errno set otherwise.
int HoldPlaceIn(const char* directory);
// The open file `made` put in place of fd, which keeps its number; made is
// closed either way. 0 or the errno.
int MoveOnto(int made, int fd);

// The character device at path opened for reading and writing without
// waiting when it is a terminal, moved above the standard streams; -1
// otherwise (nothing is created, and a node that is no terminal is closed
// again untouched).
int OpenTerminalDevice(const char* path);

// The group that owns the node at path: true with its name in name when it
// is a group of its own (not the superuser's); false otherwise.
bool OwningGroup(const char* path, std::string& name);

// The names in directory that start with start (the dot entries left out),
// in byte order; none when it cannot be read.
std::vector<std::string> NamesStartingWith(const char* directory, std::string_view start);

// plot_targets_posix.cpp: writes, the output queue and the clock.

// Hands at most count bytes to the non-blocking descriptor fd, once: 0 with
// taken the bytes it took (none when it has no room now), or the errno of
// the failed call (EINTR, EAGAIN included) with taken 0.
int WriteSome(int fd, const void* bytes, std::size_t count, std::size_t& taken);
// Waits at most timeoutMs until fd has room for more: 0, with ready set when
// it has (a signal that cuts the wait short leaves it unset), or the errno of
// the failed wait. An ending signal that has come already ends it at once:
// the waits of the plot room let the signals in only while they sleep, so
// none is slept through.
int WaitWritable(int fd, int timeoutMs, bool& ready);
// The bytes fd's output queue still holds: a serial line's not yet sent, a
// connection's not yet acknowledged, a FIFO's not yet read (where the system
// tells them). False when the system does not tell.
bool QueuedOutput(int fd, int& queued);

// Whether an ending signal that has come ends the room's waits at once (the
// start state) or only one that comes during them: off while a target that
// was cut short is told to stop.
void EndWaitsOnSignals(bool on);

long long NowMilliseconds();        // the monotonic clock
void Pause(int milliseconds);       // sleeps; a signal cuts it short, one that has come already skips it
void PauseWhole(int milliseconds);  // sleeps the whole time, through signals

// plot_serial_posix.cpp: a serial line.

// The line at path opened for reading and writing, never as a controlling
// terminal, close-on-exec and without waiting; the descriptor, or -1 with
// errno set.
int OpenLine(const char* path);
bool NodeExists(const char* path);

enum class LineSetUp : uint8_t {
  Done,         // raw 8N1 at the speed with the flow control; the earlier modes are kept
  NotALine,     // fd is no terminal
  OwnTerminal,  // the terminal this program runs in: its controlling terminal, or that of a standard stream
  NoSuchSpeed,  // the speed is none the line can be set to
  NoHandshake,  // Rts asked for, and the system has no hardware handshake
  Refused,      // the line does not take the modes: err is the errno
};
// Sets line fd to raw 8 data bits, no parity, 1 stop bit at speed bits per
// second, with flow (Xon: the other side's XOFF stops output; Rts: the
// hardware handshake; Query and None: neither), reading without waiting.
// Done keeps the line's earlier modes for RestoreLine, which also puts them
// back at exit; nothing is changed otherwise.
LineSetUp SetUpLine(int fd, uint32_t speed, SerialFlow flow, int& err);
// The modes line fd had before SetUpLine, back; what is still queued to go
// out (at the new speed) is dropped first. Nothing for a line not set up.
void RestoreLine(int fd);

void DropInput(int fd);   // what has arrived and is not read yet is thrown away
void DropOutput(int fd);  // what is queued and not sent yet is thrown away
// Output held back by the other side (its XOFF, a low CTS) goes on: the
// line's software and hardware flow control are switched off, which lets a
// line stopped by a received XOFF go on (resuming it alone does not), and
// its output is restarted. The modes from before SetUpLine still come back.
void ReleaseHeldOutput(int fd);
bool HungUp(int fd);     // the other side of the line is gone
void DrainLine(int fd);  // waits until the line has sent what it holds

// What a wait for the line's input ended with.
enum class Arrival : uint8_t {
  Bytes,        // got bytes were read (perhaps none: look again)
  Nothing,      // nothing came within the time
  HungUp,       // the other side of the line is gone
  Interrupted,  // a signal cut the wait short
  Failed,       // the wait or the read failed: err is the errno
};
// Waits at most timeoutMs for bytes from line fd and reads what has come,
// at most size bytes into buffer. Bytes that are there already are read
// without waiting; an ending signal that has come already ends the wait.
// A timeout of 0 only reads what is there.
Arrival ReadArrived(int fd, char* buffer, std::size_t size, int timeoutMs, std::size_t& got, int& err);

// plot_tcp_posix.cpp: a connection.

struct Connection {
  int fd = -1;                    // a connected stream, close-on-exec, above the standard streams; or -1
  int err = 0;                    // with fd -1: the errno of the last attempt (ECONNREFUSED when none was made)
  const char* unknown = nullptr;  // with fd -1: the resolver's words when host cannot be found
};
// A TCP connection to service (a port number) on host, each of its
// addresses tried in turn and given stallMs to answer. Writes to it do not
// wait.
Connection Connect(const char* host, const char* service, int stallMs);
int ConnectionError(int fd);  // the connection's pending errno, taken from it; 0 if none
// The bytes of ours the other side of connection fd has acknowledged (the
// connection's own place in the sequence left out); otherwise when the
// system does not tell.
unsigned long long AcknowledgedBytes(int fd, unsigned long long otherwise);
// The close of connection fd resets it (an abortive close: what is still
// queued is thrown away) instead of the orderly end; also when the process
// ends without closing it. CloseInOrder brings the orderly end back.
void ResetOnClose(int fd);
void CloseInOrder(int fd);

}  // namespace platform::plotsystem
