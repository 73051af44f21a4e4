// Plot targets of the platform: the write-only byte stream a plot goes to,
// opened by name, written and closed. Every failure comes back as a number of
// the runtime error table (platform/error_numbers.h); nothing here ends the
// program or prints anything, but for a live target's status line and its
// end by a signal (see Command-line targets).
//
// Names
//   - The empty name is standard output. Its kind is what it is: a regular
//     file is a DiskFile, anything else a Device. It is never closed.
//   - "Lpt1" (also LPT1, PRN, in any letter case) is the printer port: the
//     first of the system's printer nodes that opens as a character device
//     (Linux: /dev/lp0, /dev/usb/lp0; FreeBSD: /dev/lpt0, /dev/ulpt0; macOS
//     has none). "COM1" (also AUX, in any letter case) is the serial port:
//     the first of its serial nodes (Linux: /dev/ttyS0, /dev/ttyUSB0;
//     FreeBSD: /dev/cuau0, /dev/cuaU0; macOS: /dev/cu.usbserial*, then
//     /dev/cu.usbmodem*). A port is opened without creating or truncating
//     anything; a machine without it gets a NotReady port. Opening a port
//     never fails.
//   - Any other name is a path, opened for writing and created (mode 0666
//     less the umask) or emptied. The path ends at its first NUL byte. A
//     device node opens the device; a device or FIFO that nobody serves
//     (nothing behind the node, no reader, busy) opens NotReady.
//   - Opening never waits, neither for a modem line nor for the reader of a
//     FIFO; writes block as usual. A new descriptor is close-on-exec and never
//     one of 0, 1 and 2, so a closed standard stream is not taken over.
//
// Error numbers: OpenErrorNumber and WriteErrorNumber below are the whole
// tables; a NotReady port fails every write with NotReady, a Closed port with
// NotOpen.
//
// Command-line targets (a port opened with settings whose Active is set;
// without it none of this applies and every name keeps the meaning above)
//   - "tcp:HOST:PORT" is a printer's raw network port: a TCP connection,
//     made within the stall limit. Refused, unreachable or unknown, or a
//     "tcp:" name that is no HOST:PORT: the open fails with NotReady.
//   - With Serial set, the name is a serial port ("COM1" or a device path):
//     opened for reading and writing, never created, set to raw 8 data bits,
//     no parity, 1 stop bit at Speed with Flow. A missing port, or one that
//     is not a terminal or does not take the settings, fails the open with
//     NotReady; no permission with AccessDenied.
//   - Without Serial, a path that is a terminal device is a serial port all
//     the same, set up with Speed and Flow. A serial port's earlier modes are
//     put back when it is closed and at exit; the terminal the program runs in
//     (its controlling terminal, that of a standard stream) is refused with
//     NotReady.
//   - "Lpt1" and "COM1" without a device, and a missing path under /dev/
//     (which is never created), fail the open with NotReady.
//   - Every owned device, network and serial port gets the stall limit: a
//     write that the target takes nothing of for TimeoutSeconds fails with
//     NotReady. Standard output keeps blocking as it is (its descriptor is
//     shared with other processes and stays as it was).
//   - Any other path is a file that waits for graphics: the open neither
//     creates nor empties it (it checks what creating or opening it would),
//     and graphics make it when they start (MakePlotFiles), after comparing
//     their own files with it; a first write or the close makes it as well.
//     It is made beside its place, as a new file that joins the run's other
//     files (the pictures, the records, a preview) and replaces the file
//     only when all of them are complete: its own content is complete at
//     DrainPlotPort, else at ClosePlotPort. A failed write, or a run that
//     fails elsewhere (AbandonRunFiles, platform/run_files.h), leaves the
//     file as it was. An existing file in a directory that takes no new
//     file keeps its inode: the port writes a scratch file, whose content
//     is copied into the file when the run's files are put in place.
//     When graphics do not start (WithholdPlotFiles), a file target or a
//     standard output on a disk file that has taken no bytes yet is left as
//     it was, and what is written to it later is dropped. A symbolic link
//     stays a link: the end of its chain gets the content.
//   - A live target (serial, network, an owned device) that fails a write or
//     a drain is stopped before the error returns: a serial port or character
//     device gets ESC ".K" and ";PU;SP0;", a network port is reset (SO_LINGER
//     0). The ending signals are caught while one is open: one that comes
//     stops the target the same way at the next write, wait or drain, and
//     then ends the run by that signal (through the exit handlers), after
//     its sentence on standard error.
//   - Every sentence of a live target that was stopped ends with how far the
//     plot got: the bytes the target took (of a network port: at least the
//     bytes the printer acknowledged). The port is Stopped then, and Kept
//     says how much of it is known to be drawn: a serial plotter is asked
//     its buffer's size (ESC ".L") and free room (ESC ".B") before it is told
//     to drop what it holds, and what it held is not counted; one that does
//     not answer has drawn, for sure, what it had received when it last
//     answered a query (with Flow Query) or what it took (without).
//   - While a live target is sent to and standard error is a terminal, one
//     status line there is drawn again in place (CR, at most four times a
//     second): the bytes taken and the rate; with the port's Total, the
//     bytes of the total, the per cent and the time left at that rate. A complete drain or the close
//     ends it with a final line; a failure ends it as it stands, before the
//     failure's sentence. Standard error that is no terminal gets none of it.
//   - The stall limit runs from the target's last progress: a byte taken by
//     a write, or its output queue (a socket's bytes not yet acknowledged, a
//     serial port's not yet sent) growing shorter.
//   - Every failure of an open, a write or a drain leaves a plain sentence in
//     the port (PlotPortProblem), for the user to read before the runtime
//     error report.
//
// A port keeps what it was opened with: its settings, the name its sentences
// use and its last sentence. Writes and drains follow the settings of the
// port they are given; nothing about one port is held anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {
// clang-format off

// What a name stands for on this platform. A name typed at the plot file
// prompt is one of the first four; a command-line target may be any.
enum class PlotTarget : uint8_t {
  StandardOutput,  // the empty name
  Printer,         // "Lpt1", also LPT1, PRN, in any letter case
  Serial,          // "COM1", also AUX, in any letter case
  Path,            // any other name: a file, created or emptied
  Device,          // command line: any other path under /dev/, never created
  SerialLine,      // command line: a path of the system's serial lines (Linux: /dev/ttyS*, /dev/ttyUSB*;
                   // FreeBSD: /dev/cuau*, /dev/cuaU*, /dev/ttyu*, /dev/ttyU*; macOS: /dev/cu.*,
                   // /dev/tty.*): a serial port, to be opened with Serial set (without it, a Device)
  Network,         // command line: "tcp:HOST:PORT", a host and a port from 1 to 65535
  BadNetwork,      // command line: any other name that starts with "tcp:"
};

// How a name is read.
enum class PlotNaming : uint8_t {
  Typed,        // typed at the plot file prompt (or given for it): only the port names are special
  CommandLine,  // a command-line target (see above)
};

enum class PlotPortKind : uint8_t {
  Closed,    // nothing open: the start state (a zero PlotPort) and after ClosePlotPort
  DiskFile,  // a regular file: the caller may gather its bytes into blocks
  Device,    // a character device, pipe, socket or terminal: each write is handed over at once
             // (so are Serial and Network below)
  NotReady,  // a port or device that is not there: open, but every write fails
  Serial,    // a serial port set up by the command-line settings: written with its flow control
  Network,   // a TCP connection to a printer's raw port
};

// How a serial port's output is held back when the plotter cannot take more.
enum class SerialFlow : uint8_t {
  Query,  // ESC ".B" asks the free buffer space; the room reported is used up before it is asked again
  Xon,    // the plotter's XOFF and XON stop and start our output (the kernel's IXON)
  Rts,    // hardware handshake on RTS and CTS
  None,   // nothing: the plotter must keep up
};

struct PlotPortSettings {
  bool Active;              // command-line targets (see above); false is the start state
  bool Serial;              // the target is a serial port
  uint32_t Speed;           // bits per second of a serial port
  SerialFlow Flow;          // a serial port's flow control
  uint32_t TimeoutSeconds;  // stall limit of every owned device, network and serial port
};

inline constexpr std::size_t PlotPathMax = 255;     // longest path OpenPlotPort takes
inline constexpr std::size_t PlotProblemMax = 399;  // longest sentence a port keeps

struct PlotPort {
  int Handle;         // the descriptor while Kind is DiskFile, Device, Serial or Network, else -1 (0 in a zero PlotPort)
  PlotPortKind Kind;
  bool Owned;         // ClosePlotPort closes Handle; false for standard output
  PlotPortSettings Settings;          // what the port was opened with; its writes and drains follow them
  char Name[PlotPathMax + 1];         // the target as its sentences call it: the name given, the node "COM1"
                                      // stood for with Serial, HOST:PORT of a network target
  char Problem[PlotProblemMax + 1];   // the sentence PlotPortProblem returns
  bool Answered;                      // a serial port with Flow Query: the plotter has answered since the open
  uint32_t Credit;                    // a serial port with Flow Query: room the plotter last reported, less
                                      // what has been sent since; the next query comes when it is used up
  bool Started;                       // a serial port: the handshake instructions have gone out; a network
                                      // port: bytes have gone out since its last complete drain, so that its
                                      // close (or the end of the process) resets the connection
  uint64_t Taken;                     // bytes the target has taken since the open
  uint64_t Confirmed;                 // a serial port with Flow Query: bytes the plotter had received when it
                                      // last answered (all that was handed over before the query)
  uint64_t Total;                     // what the whole send will hand over, when its sender knows it (0: not
                                      // known): the status line shows its part of it and the time left
  bool Stopped;                       // a live target stopped early (see Command-line targets): Kept is set
  uint64_t Kept;                      // when Stopped: the bytes from the open on that the target is known to
                                      // draw: what it took, less what a plotter that was told to drop its
                                      // buffer held then; 0 for a network port, whose printer drops the job
  uint32_t Largest;                   // a serial port with Flow Query: the most room the plotter has reported
  uint16_t RetryMilliseconds;         // a serial port with Flow Query: the pause before it is asked again
                                      // while its buffer is full (it grows while the buffer stays full)
};

PlotTarget ClassifyPlotName(std::string_view name, PlotNaming naming = PlotNaming::Typed);
                                     // the name's meaning under naming; looks at nothing else
int OpenPlotPort(std::string_view name, PlotPort& port, const PlotPortSettings& settings = {});
                                     // opens the target `name` stands for into port, which keeps settings;
                                     // 0, or the error number of a failed open (port is Closed then, with
                                     // its settings, its name and the sentence of the failure)
                                     // - what port held is overwritten, not closed: close it first
                                     // - a path longer than PlotPathMax fails with error::PathNotFound
int WritePlotPort(PlotPort& port, const void* bytes, std::size_t count);
                                     // hands all count bytes over (going on after partial writes and
                                     // signals); 0, or the error number of the write that failed, whose
                                     // bytes before it may have been taken
int ClosePlotPort(PlotPort& port);   // closes an owned handle; port is Closed afterwards in every case and
                                     // keeps its settings, name and sentence;
                                     // 0, or the error number of a failed close (a lost write on a
                                     // network file: error::DiskFull for a disk file); a Closed,
                                     // NotReady or standard output port gives 0
std::string_view PlotPortProblem(const PlotPort& port);
                                     // a plain sentence about the port's last failed open, write or drain
                                     // as a command-line target; empty otherwise. An open clears it.
int DrainPlotPort(PlotPort& port);
                                     // waits, at most the stall limit, until a serial or network port has
                                     // sent all it was given; 0 at once for any other kind, or NotReady
                                     // - a command-line file is complete then (see above): DiskFull (or the
                                     //   open's number) when the run's files cannot be put in place

// True when a plot port now open on a disk file writes to the file at path
// (the same device and inode), or will create it (the same directory and
// name, links followed), or a plot port on standard output writes to it
// (/dev/stdout, /dev/fd/1 or another name of the same file or pipe).
bool PlotPortWritesTo(const char* path);
// True while a plot port is open on standard output.
bool PlotPortWritesToStandardOutput();

// Graphics, once they have compared their files with the plot ports': they
// have started, and every waiting command-line file is made beside its
// place now; or they have not, and every command-line disk file that has taken no
// bytes yet is withheld (see Command-line targets above).
void MakePlotFiles();
void WithholdPlotFiles();

// The error tables, from the system's errno of a failed call.
int OpenErrorNumber(int systemError);  // PathNotFound: ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP;
                                       // TooManyFiles: EMFILE, ENFILE; DiskFull: ENOSPC, EDQUOT;
                                       // AccessDenied: EACCES, EPERM, EISDIR, EROFS, ETXTBSY and any other
int WriteErrorNumber(PlotPortKind kind, int systemError);
                                       // NotOpen: EBADF, for every kind;
                                       // DiskFile: DiskFull for every other failure (a full disk, a quota,
                                       //   the file size limit, an I/O error);
                                       // Device (and any other kind): NotReady for EAGAIN, ENXIO, ENODEV;
                                       //   OutOfPaper for ENOSPC (a printer's paper out; /dev/full too);
                                       //   WriteFault for EPIPE, EIO and any other

// clang-format on
}  // namespace platform
