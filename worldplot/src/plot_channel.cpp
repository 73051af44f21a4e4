// The plot channel: the block buffer of a disk file, the checked write
// operation, the runtime error report, and the last block at program exit.
// What a name means, how a target is opened and written and which system
// errors give which error numbers is the platform's (platform/plot_port.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform/console.h"
#include "platform/error_numbers.h"

namespace worldplot {

namespace {

bool exitFlushRegistered = false;
RunErrorHandler handler = nullptr;
bool writesDropped = false;  // a handled runtime error: writes do nothing until a channel is opened again
uint32_t handledErrors = 0;
bool runErrorReported = false;

// A command-line target gets nothing before graphics have started: a run that
// cannot start sends no byte, and a plotter is never left with a job begun.
// Until then the channel's bytes wait in the block buffer, whatever the
// target's kind; `first` is where the first of them was written, the place a
// failure to hand them over is reported at.
struct Hold {
  bool on;
  Location first;
};
Hold hold{};

// Writes out the buffered bytes of a disk file. The buffer is empty afterwards
// whether or not that worked, so nothing is reported twice. Bytes held for a
// start that has not come are dropped.
int FlushChannel() {
  if (hold.on) {
    hold.on = false;
    PlotFile.Used = 0;
    return 0;
  }
  if (PlotFile.Port.Kind != platform::PlotPortKind::DiskFile || PlotFile.Used == 0) return 0;
  const int code = platform::WritePlotPort(PlotFile.Port, PlotFile.Buffer, PlotFile.Used);
  PlotFile.Used = 0;
  return code;
}

// Ends the hold: what it kept goes to a device, serial or network port now
// (a disk file's block is written out as it fills). 0, or the write's error.
int ReleaseHold() {
  if (!hold.on) return 0;
  hold.on = false;
  if (PlotFile.Port.Kind == platform::PlotPortKind::DiskFile || PlotFile.Used == 0) return 0;
  const int code = platform::WritePlotPort(PlotFile.Port, PlotFile.Buffer, PlotFile.Used);
  PlotFile.Used = 0;
  return code;
}

int ChannelWrite(std::string_view bytes) {
  if (PlotFile.TapOnly) return 0;
  // Only a disk file is gathered into blocks; a device gets each write
  // operation as it ends, and a closed or not-ready port fails at once.
  if (PlotFile.Port.Kind != platform::PlotPortKind::DiskFile) {
    return platform::WritePlotPort(PlotFile.Port, bytes.data(), bytes.size());
  }
  while (!bytes.empty()) {
    const std::size_t room = sizeof PlotFile.Buffer - PlotFile.Used;
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(PlotFile.Buffer + PlotFile.Used, bytes.data(), take);
    PlotFile.Used = static_cast<uint16_t>(PlotFile.Used + take);
    bytes.remove_prefix(take);
    if (PlotFile.Used == sizeof PlotFile.Buffer) {
      if (const int code = FlushChannel(); code != 0) return code;
    }
  }
  return 0;
}

RunErrorReport ReportOf(int code, Location where, bool atExit) {
  return {static_cast<int16_t>(code), where.Unit, where.Step, platform::PlotPortProblem(PlotFile.Port), atExit};
}

void Report(int code, Location where) {
  // A command-line target says in words what went wrong, before the report
  // and after the program's name, as every line of the program's own; a name
  // typed at the prompt leaves this empty.
  if (const std::string_view problem = platform::PlotPortProblem(PlotFile.Port); !problem.empty()) {
    (void)platform::WriteText(platform::ProgramName());
    (void)platform::WriteText(": ");
    (void)platform::WriteText(problem);
    (void)platform::WriteLineEnd();
  }
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code % 1000, static_cast<unsigned>(where.Unit),
                static_cast<unsigned>(where.Step));
  // The console may be gone as well; the exit code still tells.
  (void)platform::WriteText(text);
  (void)platform::WriteLineEnd();
}

// At program end the last block of a disk file goes out and the target is
// closed, whose close may report a lost write too. std::exit may not be
// called again from inside an exit handler, so a failure ends with _Exit;
// after a runtime error has been reported, a second one is not.
void FlushAtExit() {
  const int flushCode = FlushChannel();
  const int closeCode = platform::ClosePlotPort(PlotFile.Port);
  if (runErrorReported) return;
  if (flushCode != 0 || closeCode != 0) {
    const int code = flushCode != 0 ? flushCode : closeCode;
    const Location where{loc::ExitFlush, static_cast<uint16_t>(flushCode != 0 ? 1 : 2)};
    if (handler) {
      handler(ReportOf(code, where, true));
      return;
    }
    Report(code, where);
    std::_Exit(code);
  }
}

}  // namespace

PlotOp& PlotOp::Text(std::string_view text) {
  for (char c : text) Byte(c);
  return *this;
}

PlotOp& PlotOp::Byte(char byte) {
  if (Length < sizeof Bytes) Bytes[Length++] = byte;
  return *this;
}

PlotOp& PlotOp::Int(int32_t value) {
  // Through int64_t, so that -2^31 has a magnitude too.
  int64_t magnitude = value;
  if (magnitude < 0) {
    Byte('-');
    magnitude = -magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) Byte(digits[--n]);
  return *this;
}

void FlushPlotChannel(Location where) {
  if (writesDropped) return;
  if (const int code = ReleaseHold(); code != 0) return RunError(code, hold.first);
  if (const int code = FlushChannel(); code != 0) return RunError(code, where);
  // A serial or network port has sent every byte when this returns.
  if (const int code = platform::DrainPlotPort(PlotFile.Port); code != 0) RunError(code, where);
}

void PlotWrite(std::string_view bytes, Location where) {
  if (writesDropped) return;
  TapBytes(bytes);
  if (hold.on) {
    if (PlotFile.Used == 0) hold.first = where;
    if (bytes.size() <= sizeof PlotFile.Buffer - PlotFile.Used) {
      std::memcpy(PlotFile.Buffer + PlotFile.Used, bytes.data(), bytes.size());
      PlotFile.Used = static_cast<uint16_t>(PlotFile.Used + bytes.size());
      return;
    }
    // More than a block before the start: it goes out as it would without the hold.
    if (const int code = ReleaseHold(); code != 0) return RunError(code, hold.first);
  }
  if (const int code = ChannelWrite(bytes); code != 0) RunError(code, where);
}

void StartPlotStream() {
  if (const int code = ReleaseHold(); code != 0) RunError(code, hold.first);
}

void PlotWriteText(std::string_view text) { PlotWrite(text, {loc::PlotWriteText, 1}); }

void RunError(int code, Location where) {
  if (writesDropped) return;
  (void)FlushChannel();
  if (!handler) {
    Report(code, where);
    runErrorReported = true;
    std::exit(code);
  }
  // Set before the handler runs, which may throw.
  writesDropped = true;
  ++handledErrors;
  PlotterOn = false;
  handler(ReportOf(code, where, false));
}

void ResumePlotWrites() { writesDropped = false; }
uint32_t HandledRunErrors() { return handledErrors; }

RunErrorHandler SetRunErrorHandler(RunErrorHandler next) {
  const RunErrorHandler previous = handler;
  handler = next;
  return previous;
}

int CloseChannel() {
  const int releaseCode = ReleaseHold();
  const int flushCode = releaseCode != 0 ? releaseCode : FlushChannel();
  const int closeCode = platform::ClosePlotPort(PlotFile.Port);
  PlotFile.Used = 0;
  return flushCode != 0 ? flushCode : closeCode;
}

int OpenChannel(std::string_view name, const platform::PlotPortSettings& settings) {
  if (!exitFlushRegistered) {
    exitFlushRegistered = true;
    std::atexit(FlushAtExit);
  }
  PlotFile.TapOnly = false;
  PlotFile.Name.Assign(name);
  // The channel keeps PlotNameMax characters of a name. A longer one is not
  // cut: the cut name is a file the user did not name, and opening it could
  // create or empty an unrelated one. It is a path that is not found.
  if (name.size() > PlotNameMax) {
    PlotFile.Port = platform::PlotPort{};
    PlotFile.Port.Handle = -1;
    PlotFile.Port.Settings = settings;
    return platform::error::PathNotFound;
  }
  const int code = platform::OpenPlotPort(PlotFile.Name.View(), PlotFile.Port, settings);
  hold.on = code == 0 && settings.Active;
  return code;
}

}  // namespace worldplot
