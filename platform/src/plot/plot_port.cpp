#include "platform/plot_port.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/end_signals.h"
#include "io/ascii.h"
#include "io/fd_io.h"
#include "io/file_names.h"
#include "io/file_placer.h"
#include "io/output_set.h"
#include "io/program_name.h"
#include "platform/error_numbers.h"
#include "plot/plot_system.h"
#include "plot/plot_targets.h"
#include "system_names.h"

namespace platform {
namespace {

std::span<const char* const> printerDevices = systemnames::PrinterNodes;
std::span<const char* const> serialDevices = systemnames::SerialNodes;

// A device or FIFO whose other side is missing: the target opens, not ready.
bool MeansNotThere(int err) { return err == ENXIO || err == ENODEV || err == EIO || err == EBUSY; }

void Describe(PlotPort& port, int fd, bool owned) {
  const bool regular = plotsystem::KindOf(fd) == plotsystem::NodeKind::File;
  plottarget::Hold(port, fd, regular ? PlotPortKind::DiskFile : PlotPortKind::Device, owned);
}

void HoldNotReady(PlotPort& port) { plottarget::Hold(port, -1, PlotPortKind::NotReady, false); }

// The first node of the list that opens as a character device; not ready when
// none does. A regular file in the list is no port and is left as it is.
void OpenPort(std::span<const char* const> list, PlotPort& port) {
  for (const std::string& node : plottarget::PortNodes(list)) {
    int fd = plotsystem::OpenForWriting(node.c_str(), false);
    if (fd < 0) continue;
    if (plotsystem::KindOf(fd) != plotsystem::NodeKind::CharacterDevice) {
      plotsystem::Close(fd);
      continue;
    }
    fd = fdio::MoveAboveStandardStreams(fd);
    if (fd < 0) continue;
    plotsystem::ClearNonBlocking(fd);
    Describe(port, fd, true);
    return;
  }
  HoldNotReady(port);
}

// One line on standard error, opened by the program's name: first and second joined.
void SayOnStandardError(std::string_view first, std::string_view second) {
  const int fd = plotsystem::StandardErrorHandle();
  const std::string_view name = fdio::ProgramName();
  (void)fdio::WriteAll(fd, name.data(), name.size());
  (void)fdio::WriteAll(fd, ": ", 2);
  (void)fdio::WriteAll(fd, first.data(), first.size());
  (void)fdio::WriteAll(fd, second.data(), second.size());
  (void)fdio::WriteAll(fd, "\r\n", 2);
}

// What the open of a disk file leaves for OpenPlotPort to keep track of.
struct Waiting {
  bool waiting;  // a command-line file, not created or emptied yet
  bool existed;  // it exists: it is emptied when it is made, else created
  char path[PlotPathMax + 1];
  fdio::FileId id;  // a missing file's, by its directory and name
};
Waiting opening{};

// A command-line file waits for graphics to start, so that a run whose other
// outputs are refused leaves it as it was: an existing file is opened as it
// is, and for a missing one its directory is checked, the way creating the
// file would be, and held until the file is made. Anything else opens as
// usual. The descriptor, or -1 with errno set.
int OpenWaiting(const char* path) {
  int fd = plotsystem::OpenForWriting(path, false);
  if (fd >= 0) {
    opening.waiting = opening.existed = plotsystem::KindOf(fd) == plotsystem::NodeKind::File;
    return fd;
  }
  if (errno != ENOENT) return -1;
  std::string place;
  int err = fdio::FollowLinks(path, place);
  if (err == 0 && fdio::WorkingDirectoryGone(place)) err = ENOENT;
  const std::string dir = fdio::DirectoryOf(place);
  if (err == 0) {
    fd = plotsystem::HoldPlaceIn(dir.c_str());
    if (fd < 0) err = errno;
  }
  if (fd >= 0) {
    opening.waiting = true;
    opening.id = fdio::IdOf(path);
  }
  errno = err;
  return fd;
}

// A path opened for writing. `create` makes or empties a file (a command-line
// one when graphics start, OpenWaiting); without it only what is there
// opens. A command-line target keeps writes that do not wait, for the stall
// limit of its writes, and says in words why an open failed.
int OpenPath(std::string_view name, PlotPort& port, bool create) {
  if (name.size() > PlotPathMax) return error::PathNotFound;
  // Copied as it is: a NUL byte inside the name ends the path there.
  char path[PlotPathMax + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  const bool commandLine = port.Settings.Active;
  int fd = commandLine && create ? OpenWaiting(path) : plotsystem::OpenForWriting(path, create);
  if (fd < 0 && errno == ENXIO && commandLine && plotsystem::IsFifo(path)) {
    // A FIFO that nobody reads yet: its reader is waited for, as a picture's
    // is, and the wait is said once.
    SayOnStandardError(path, " is a FIFO: waiting for a reader");
    fd = plotsystem::OpenFifoWaiting(path);
    if (fd < 0 && endsignals::Pending() != 0) endsignals::EndIfSignalled();
  }
  if (fd < 0) {
    const int err = errno;
    if (commandLine && create && !MeansNotThere(err)) {
      plottarget::SetFileProblem(port, path, err);
    } else if (commandLine) {
      plottarget::SetOpenProblem(port, path, err, create);
    }
    if (!MeansNotThere(err) && (create || err != ENOENT)) return OpenErrorNumber(err);
    HoldNotReady(port);
    return commandLine ? error::NotReady : 0;
  }
  fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) return OpenErrorNumber(errno);
  if (!commandLine) plotsystem::ClearNonBlocking(fd);
  if (opening.waiting) {
    std::memcpy(opening.path, path, sizeof path);
    plottarget::Hold(port, fd, PlotPortKind::DiskFile, true);
  } else {
    Describe(port, fd, true);
  }
  return 0;
}

// The character device at name opened for reading and writing when it is a
// terminal; -1 otherwise (see plotsystem::OpenTerminalDevice).
int OpenTerminalDevice(std::string_view name) {
  if (name.size() > PlotPathMax) return -1;
  char path[PlotPathMax + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  return plotsystem::OpenTerminalDevice(path);
}

// Under the command-line settings: network and serial ports, device paths
// that are never created, and a missing port that fails its open.
int OpenCommandLineTarget(std::string_view name, PlotPort& port) {
  const PlotTarget target = ClassifyPlotName(name, PlotNaming::CommandLine);
  switch (target) {
    case PlotTarget::Network:
    case PlotTarget::BadNetwork:
      return plottarget::OpenNetwork(name.substr(4), port);
    default:
      break;
  }
  if (port.Settings.Serial) return plottarget::OpenSerial(name, port);
  if (target != PlotTarget::StandardOutput && target != PlotTarget::Printer && target != PlotTarget::Serial) {
    if (const int fd = OpenTerminalDevice(name); fd >= 0) {
      // A terminal device is a serial line whatever its name: it gets the
      // serial set-up with the settings' speed and flow control.
      port.Settings.Serial = true;
      plottarget::SetName(port, name);
      return plottarget::SetUpSerial(fd, port.Name, port);
    }
  }
  switch (target) {
    case PlotTarget::StandardOutput:
      Describe(port, plotsystem::StandardOutputHandle(), false);
      return 0;
    case PlotTarget::Printer:
    case PlotTarget::Serial: {
      const bool printer = target == PlotTarget::Printer;
      const std::span<const char* const> nodes = printer ? printerDevices : serialDevices;
      OpenPort(nodes, port);
      if (port.Kind != PlotPortKind::NotReady) return 0;
      if (nodes.empty()) {
        plottarget::SetProblem(port,
                               "%s has no %s port: send the plot to a print queue (-) or to a network printer "
                               "(tcp:HOST:9100).",
                               systemnames::System, printer ? "printer" : "serial");
        return error::NotReady;
      }
      plottarget::SetProblem(port, "There is no %s port on this machine (%s%s%s): check that the %s is plugged in.",
                             printer ? "printer" : "serial", nodes[0], nodes.size() > 1 ? " or " : "",
                             nodes.size() > 1 ? nodes[1] : "",
                             printer ? "printer or its adapter" : "plotter or its adapter");
      return error::NotReady;
    }
    case PlotTarget::Device:
    case PlotTarget::SerialLine:
      return OpenPath(name, port, false);
    default:
      return OpenPath(name, port, true);
  }
}

bool StartsWith(std::string_view name, std::string_view start) { return name.substr(0, start.size()) == start; }

}  // namespace

PlotTarget ClassifyPlotName(std::string_view name, PlotNaming naming) {
  if (name.empty()) return PlotTarget::StandardOutput;
  if (fdio::SameIgnoringCase(name, "LPT1") || fdio::SameIgnoringCase(name, "PRN")) return PlotTarget::Printer;
  if (fdio::SameIgnoringCase(name, "COM1") || fdio::SameIgnoringCase(name, "AUX")) return PlotTarget::Serial;
  if (naming == PlotNaming::Typed) return PlotTarget::Path;
  if (StartsWith(name, "tcp:")) {
    std::string_view host;
    std::string_view service;
    return plottarget::SplitNetworkName(name.substr(4), host, service) ? PlotTarget::Network : PlotTarget::BadNetwork;
  }
  for (const char* line : systemnames::SerialLines) {
    if (StartsWith(name, line)) return PlotTarget::SerialLine;
  }
  if (StartsWith(name, "/dev/")) return PlotTarget::Device;
  return PlotTarget::Path;
}

namespace {

// The plot ports open on disk files, so that a display adapter can refuse to
// write into one of them, and so that a command-line file can wait for
// graphics to start.
struct Tracked {
  int fd = -1;
  bool commandLine = false;
  bool written = false;   // bytes have been handed to it
  bool withheld = false;  // graphics did not start: it stays as it was and takes nothing
  int failure = 0;        // the errno of making its file, reported by each write
  Waiting wait{};
  // A command-line file written aside: its number in the run's output set
  // until it is complete (then -1), the place it goes to and its named
  // temporary file (empty for an unnamed one).
  int member = -1;
  std::string place;
  std::string temporary;
  bool handed = false;  // its content went to the output set, whose close looked for a lost write
  int into = -1;        // a file written in place: the file itself, while the port writes a scratch file
};
constexpr std::size_t MaxTracked = 8;
Tracked tracked[MaxTracked];
int portsOnStandardOutput = 0;

bool OnStandardOutput(const PlotPort& port) {
  return !port.Owned && port.Handle == plotsystem::StandardOutputHandle() &&
         (port.Kind == PlotPortKind::DiskFile || port.Kind == PlotPortKind::Device);
}

void Track(const PlotPort& port) {
  for (Tracked& t : tracked) {
    if (t.fd < 0) {
      t = Tracked{port.Handle, port.Settings.Active, false, false, 0, opening, -1, {}, {}, false, -1};
      return;
    }
  }
}

Tracked* TrackedOf(int fd) {
  for (Tracked& t : tracked) {
    if (fd >= 0 && t.fd == fd) return &t;
  }
  return nullptr;
}

// A waiting file made: a new file beside its place (the end of its chain of
// links), which joins the run's output set and replaces the file only when
// the whole run has succeeded; the port's descriptor now writes to it. An
// existing file in a directory that takes no new file keeps its inode, the
// one way left: the port writes a scratch file, whose content the set
// copies into the file at the end. 0 or the errno.
int MakeAside(Tracked& t) {
  if (const int err = fdio::FollowLinks(t.wait.path, t.place); err != 0) return err;
  const fileplacer::Node existing = fileplacer::LookAt(t.place);
  const bool exists = existing.kind == fileplacer::Kind::File;
  int made = fileplacer::OpenTemporary(t.place, exists ? &existing.permissions : nullptr, t.temporary);
  if (made < 0 && t.wait.existed && (errno == EACCES || errno == EPERM)) {
    t.into = fileplacer::Duplicate(t.fd);
    made = t.into >= 0 ? fileplacer::OpenScratch() : -1;
    if (made < 0) {
      const int err = errno;
      if (t.into >= 0) fileplacer::Close(t.into);
      t.into = -1;
      return err;
    }
  }
  if (made < 0) return errno;
  if (const int err = plotsystem::MoveOnto(made, t.fd); err != 0) {
    if (!t.temporary.empty()) fileplacer::Remove(t.temporary);
    t.temporary.clear();
    if (t.into >= 0) fileplacer::Close(t.into);
    t.into = -1;
    return err;
  }
  t.member = outputset::Join(t.wait.path, t.temporary);
  fileplacer::SweepLeftovers(t.place);
  return 0;
}

// A waiting file made; its descriptor stays the port's. A failure leaves the
// run's output set to put nothing in place.
void Make(Tracked& t) {
  if (!t.wait.waiting || t.withheld) return;
  t.wait.waiting = false;
  t.failure = MakeAside(t);
  if (t.failure != 0) outputset::Drop(-1);
}

// The file's content is complete: a copy of its descriptor goes to the run's
// output set (the port keeps writing through its own), and the set is put in
// place when it is the last. 0, or the errno of putting it in place, with
// the name that failed.
int Complete(Tracked& t, std::string& failed) {
  if (t.member < 0) return 0;
  const int copy = fileplacer::Duplicate(t.fd);
  if (copy < 0) {
    const int err = errno;
    outputset::Drop(t.member);
    t.member = -1;
    failed = t.wait.path;
    return err;
  }
  outputset::Ready(t.member, copy, t.place, t.temporary, t.into);
  t.member = -1;
  t.temporary.clear();
  t.into = -1;
  t.handed = true;
  return outputset::PlaceIfAllReady(failed) ? 0 : errno;
}

// A write to the file failed: nothing of the run is put in place.
void Spoil(Tracked& t) {
  outputset::Drop(t.member);
  t.member = -1;
  t.temporary.clear();
  if (t.into >= 0) fileplacer::Close(t.into);
  t.into = -1;
}

// Before bytes go to a disk file: 0, -1 when they are to be dropped (the
// port is withheld), or the error number of making its file.
int BeforeWrite(PlotPort& port) {
  Tracked* t = TrackedOf(port.Handle);
  if (!t) return 0;
  if (t->withheld) return -1;
  Make(*t);
  t->written = true;
  if (t->failure == 0) return 0;
  plottarget::SetFileProblem(port, t->wait.path, t->failure);
  return OpenErrorNumber(t->failure);
}

// The sentence and error number of a run whose files could not be put in
// place (err), at the plot file's end.
int PlaceFailure(PlotPort& port, const std::string& failed, int err) {
  plottarget::SetProblem(port, "Cannot write to %s: %s; no file of the run was replaced.", failed.c_str(),
                         std::strerror(err));
  return WriteErrorNumber(PlotPortKind::DiskFile, err);
}

int OpenByName(std::string_view name, PlotPort& port) {
  if (port.Settings.Active) return OpenCommandLineTarget(name, port);
  switch (ClassifyPlotName(name)) {
    case PlotTarget::StandardOutput:
      Describe(port, plotsystem::StandardOutputHandle(), false);
      return 0;
    case PlotTarget::Printer:
      OpenPort(printerDevices, port);
      return 0;
    case PlotTarget::Serial:
      OpenPort(serialDevices, port);
      return 0;
    default:
      return OpenPath(name, port, true);
  }
}

}  // namespace

bool PlotPortWritesToStandardOutput() { return portsOnStandardOutput > 0; }

bool PlotPortWritesTo(const char* path) {
  const fdio::FileId file = fdio::IdOf(path);
  if (!file.known) return false;
  // Standard output is whatever it is, a pipe too (/dev/stdout, /dev/fd/1).
  if (portsOnStandardOutput > 0 && fdio::IdOfDescriptor(plotsystem::StandardOutputHandle()) == file) return true;
  for (const Tracked& t : tracked) {
    if (t.fd < 0) continue;
    const bool missing = t.wait.waiting && !t.wait.existed;
    if ((missing ? t.wait.id : fdio::IdOfDescriptor(t.fd)) == file) return true;
  }
  return false;
}

void MakePlotFiles() {
  for (Tracked& t : tracked) {
    if (t.fd >= 0) Make(t);
  }
}

void WithholdPlotFiles() {
  for (Tracked& t : tracked) {
    if (t.fd >= 0 && t.commandLine && !t.written) t.withheld = true;
  }
}

int OpenPlotPort(std::string_view name, PlotPort& port, const PlotPortSettings& settings) {
  port = PlotPort{};
  plottarget::Hold(port, -1, PlotPortKind::Closed, false);
  port.Settings = settings;
  plottarget::SetName(port, name);
  opening = Waiting{};
  const int code = OpenByName(name, port);
  // A failed open holds no descriptor; a port found not there on the way is
  // Closed all the same.
  if (code != 0) plottarget::Hold(port, -1, PlotPortKind::Closed, false);
  if (code == 0 && port.Kind == PlotPortKind::DiskFile) Track(port);
  if (code == 0 && OnStandardOutput(port)) ++portsOnStandardOutput;
  if (code == 0) plottarget::StartLiveOpen(port);
  return code;
}

namespace {

// A live target's write or drain has ended (code its result): a failure, or
// an ending signal that has come meanwhile, stops the target; the signal then
// ends the run.
int EndLiveWrite(PlotPort& port, int code) {
  const bool signalled = endsignals::Pending() != 0;
  if (code == 0 && !signalled) return 0;
  plottarget::EndProgress(port, false);
  if (signalled) plottarget::SetProblem(port, "The plot to %s was cut short by a signal.", port.Name);
  plottarget::AbortTarget(port);
  // A plot cut short is a run that failed: none of its files is put in
  // place, not even by the exit handlers that finish them.
  outputset::Drop(-1);
  if (signalled) {
    // The run ends by the signal, with no runtime error report: the line is
    // written here, opened by the program's name.
    SayOnStandardError(PlotPortProblem(port), "");
    endsignals::EndIfSignalled();
  }
  return code;
}

}  // namespace

int WritePlotPort(PlotPort& port, const void* bytes, std::size_t count) {
  if (plottarget::IsLive(port) && endsignals::Pending() != 0) return EndLiveWrite(port, 0);
  switch (port.Kind) {
    case PlotPortKind::Closed:
      return error::NotOpen;
    case PlotPortKind::NotReady:
      return error::NotReady;
    case PlotPortKind::Serial:
      return EndLiveWrite(port, plottarget::WriteSerial(port, bytes, count));
    case PlotPortKind::Network:
      if (!port.Started) {
        // Until every byte is known to be acknowledged, any end of the
        // connection resets it, also the end of a process that a second
        // signal kills at once: a printer never prints a job cut short as if
        // it were whole.
        port.Started = true;
        plotsystem::ResetOnClose(port.Handle);
      }
      return EndLiveWrite(port, plottarget::WriteTarget(port, bytes, count));
    case PlotPortKind::DiskFile:
      if (const int code = BeforeWrite(port); code != 0) return code < 0 ? 0 : code;
      break;
    case PlotPortKind::Device:
      break;
  }
  if (plottarget::IsLive(port)) return EndLiveWrite(port, plottarget::WriteTarget(port, bytes, count));
  const int err = fdio::WriteAll(port.Handle, bytes, count);
  if (err != 0 && port.Kind == PlotPortKind::DiskFile) {
    if (Tracked* t = TrackedOf(port.Handle)) Spoil(*t);
  }
  return err == 0 ? 0 : WriteErrorNumber(port.Kind, err);
}

int ClosePlotPort(PlotPort& port) {
  int code = 0;
  const bool open = port.Kind == PlotPortKind::DiskFile || port.Kind == PlotPortKind::Device ||
                    port.Kind == PlotPortKind::Serial || port.Kind == PlotPortKind::Network;
  bool failureSaid = false;
  if (Tracked* t = port.Kind == PlotPortKind::DiskFile ? TrackedOf(port.Handle) : nullptr) {
    // A file that was never written is made all the same, as the open of a
    // typed name would have made it.
    Make(*t);
    if (t->failure != 0 && !t->withheld) code = OpenErrorNumber(t->failure);
    // Its content is complete now, if it was not before (the plot's end
    // drains it): a lost write is found by the output set's close.
    if (std::string failed; code == 0) {
      if (const int err = Complete(*t, failed); err != 0) code = PlaceFailure(port, failed, err);
    } else {
      Spoil(*t);
    }
    // A file handed to a run that has failed, and said so, is not put in
    // place: its last close has nothing more to tell.
    failureSaid = t->handed && outputset::EverFailed();
    t->fd = -1;
  }
  if (OnStandardOutput(port) && portsOnStandardOutput > 0) --portsOnStandardOutput;
  plottarget::EndProgress(port, true);
  if (port.Kind == PlotPortKind::Serial && port.Handle >= 0) plotsystem::RestoreLine(port.Handle);
  plottarget::EndLiveOpen(port);
  if (open && port.Owned && port.Handle >= 0) {
    // A network file system may report a lost write only here. After EINTR
    // the descriptor is gone all the same, and nothing is known to be lost.
    if (fdio::CloseWritten(port.Handle) != 0 && errno != EINTR && code == 0 && !failureSaid) {
      code = port.Kind == PlotPortKind::DiskFile ? error::DiskFull : WriteErrorNumber(port.Kind, errno);
    }
  }
  plottarget::Hold(port, -1, PlotPortKind::Closed, false);
  return code;
}

int DrainPlotPort(PlotPort& port) {
  if (port.Kind != PlotPortKind::Serial && port.Kind != PlotPortKind::Network) {
    plottarget::EndProgress(port, true);
    // A file written aside has its whole content: it is put in place with
    // the run's other files.
    Tracked* t = port.Kind == PlotPortKind::DiskFile ? TrackedOf(port.Handle) : nullptr;
    if (std::string failed; t != nullptr && !t->withheld) {
      Make(*t);
      if (t->failure != 0) {
        plottarget::SetFileProblem(port, t->wait.path, t->failure);
        return OpenErrorNumber(t->failure);
      }
      if (const int err = Complete(*t, failed); err != 0) return PlaceFailure(port, failed, err);
    }
    return 0;
  }
  const int code = EndLiveWrite(port, plottarget::DrainQueue(port));
  if (code == 0) plottarget::EndProgress(port, true);
  if (code == 0 && port.Kind == PlotPortKind::Network && port.Started) {
    // The printer has acknowledged the whole job: the close ends it in order.
    port.Started = false;
    plotsystem::CloseInOrder(port.Handle);
  }
  return code;
}

namespace plottarget {

std::span<const char* const> SerialNodes() { return serialDevices; }

std::vector<std::string> PortNodes(std::span<const char* const> list) {
  std::vector<std::string> nodes;
  for (const std::string_view entry : list) {
    if (!entry.ends_with('*')) {
      nodes.emplace_back(entry);
      continue;
    }
    const std::size_t slash = entry.rfind('/');
    // "/dev/cu.usbserial*": the names in /dev that start with "cu.usbserial".
    const std::string_view start = entry.substr(slash + 1, entry.size() - slash - 2);
    const std::string within(slash == std::string_view::npos ? "" : entry.substr(0, slash + 1));
    const std::string directory = within.empty() ? "." : within;
    for (const std::string& name : plotsystem::NamesStartingWith(directory.c_str(), start)) {
      nodes.push_back(within + name);
    }
  }
  return nodes;
}

}  // namespace plottarget

int OpenErrorNumber(int systemError) {
  switch (systemError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return error::PathNotFound;
    case EMFILE:
    case ENFILE:
      return error::TooManyFiles;
    case ENOSPC:
#ifdef EDQUOT  // a system without disk quotas has no such number
    case EDQUOT:
#endif
      return error::DiskFull;
    default:
      return error::AccessDenied;
  }
}

int WriteErrorNumber(PlotPortKind kind, int systemError) {
  if (systemError == EBADF) return error::NotOpen;
  if (kind == PlotPortKind::DiskFile) return error::DiskFull;
  switch (systemError) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENXIO:
    case ENODEV:
      return error::NotReady;
    case ENOSPC:
      return error::OutOfPaper;
    default:
      return error::WriteFault;
  }
}

namespace plottarget {

void SetPortDevices(std::span<const char* const> printer, std::span<const char* const> serial) {
  printerDevices = printer.empty() ? std::span<const char* const>(systemnames::PrinterNodes) : printer;
  serialDevices = serial.empty() ? std::span<const char* const>(systemnames::SerialNodes) : serial;
}

}  // namespace plottarget
}  // namespace platform
