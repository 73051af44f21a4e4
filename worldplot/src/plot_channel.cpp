// The plot channel: the block buffer of a disk file, the checked write
// operation, the runtime error report, and the last block at program exit.
// What a name means, how a target is opened and written and which system
// errors give which error numbers is the platform's (platform/plot_port.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/console.h"
#include "platform/error_numbers.h"
#include "platform/run_files.h"

namespace worldplot {

namespace {

bool exitFlushRegistered = false;
// Atomic: a call refused on a second thread reads it while the drawing
// thread may set it.
std::atomic<RunErrorHandler> handler{nullptr};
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

// The job's stream and what of it goes out. A resumed plot (ResumeAt) makes
// the whole stream as ever, but hands over only the set-up, then the state
// the skipped commands leave (the pen's widths and character size, the pen
// up at its place, the pen in hand), then the stream from the write
// operation that holds byte ResumeAt on, and the plot's end in any case.
// For a live target each write operation sent is noted with its place in
// the stream sent and in the job, so that a target stopped early can be
// told from which write operation the job goes on.
struct Sent {
  uint32_t sent;  // where it starts in the bytes handed over since the open
  uint32_t job;   // and in the job's whole stream
  uint32_t length;
};
struct Job {
  uint64_t at;       // bytes of the job's stream made since the open
  uint64_t sent;     // bytes handed over since the open
  bool begun;        // the first write operation has come: ResumeAt is read then
  bool skipping;     // a resumed plot before its first write operation to send
  bool ended;        // the plot's end (ClosePlot's ESC "E") has been written
  bool noting;       // a live target: write operations are noted in `ops`
  bool nothingLeft;  // a resumed plot whose ResumeAt lies in the plot's end or past it
  std::vector<Sent> ops;
  // What the skipped commands leave in force.
  bool placed;
  int32_t x, y;             // the last "PA" point
  int32_t pen;              // the last "SP"; 0 before any
  std::string width, size;  // the last "PW" and "SI" commands, without ";"; empty after "IN"
};
Job job{};
std::string resumeCommand;
bool resumeTold = false;
bool counting = false;  // a counting pass: nothing is sent, the bytes are counted

int32_t Number(std::string_view text, std::size_t& at) {
  int64_t value = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value < 100000000) value = value * 10 + (text[at] - '0');
    ++at;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool Mnemonic(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at] >= 'A' && text[at] <= 'Z' && text[at + 1] >= 'A' && text[at + 1] <= 'Z';
}

// What "IN" and a PCL reset leave: no pen, the default width and size.
void ForgetState() {
  job.pen = 0;
  job.width.clear();
  job.size.clear();
}

// The state a skipped write operation leaves, read from its commands.
void Track(std::string_view op) {
  for (std::size_t at = 0; at < op.size();) {
    if (op[at] == '\x1b') {
      // A PCL reset starts the HP-GL/2 state afresh, as "IN" does.
      if (at + 1 < op.size() && op[at + 1] == 'E') ForgetState();
      at += 2;
      continue;
    }
    if (!Mnemonic(op, at)) {
      ++at;
      continue;
    }
    const std::string_view name = op.substr(at, 2);
    at += 2;
    if (name == "LB") {
      // The label's text runs to ETX; the next command moves the pen.
      const std::size_t end = op.find('\x03', at);
      at = end == std::string_view::npos ? op.size() : end + 1;
      continue;
    }
    std::size_t end = at;
    while (end < op.size() && !Mnemonic(op, end) && op[end] != ';' && op[end] != '\x1b') ++end;
    const std::string_view parameters = op.substr(at, end - at);
    if (name == "IN") {
      ForgetState();
    } else if (name == "SP") {
      std::size_t p = 0;
      job.pen = Number(parameters, p);
    } else if (name == "PW") {
      job.width.assign("PW").append(parameters);
    } else if (name == "SI") {
      job.size.assign("SI").append(parameters);
    } else if (name == "PA" && !parameters.empty()) {
      // Every pair moves the pen; the last one is where it is.
      std::size_t p = 0;
      while (p < parameters.size()) {
        const int32_t x = Number(parameters, p);
        if (p < parameters.size() && parameters[p] == ',') ++p;
        const int32_t y = Number(parameters, p);
        job.x = x;
        job.y = y;
        job.placed = true;
        if (p < parameters.size() && parameters[p] == ',')
          ++p;
        else
          break;
      }
    }
    at = end < op.size() && op[end] == ';' ? end + 1 : end;
  }
}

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

// Where a target stopped early lets the job go on, after `lead`: the
// client's command with the offset behind it, or the offset alone. Once.
void TellResume(std::string_view lead) {
  uint64_t at = 0;
  if (resumeTold || !PlotResumePoint(at)) return;
  resumeTold = true;
  const std::string offset = std::to_string(at);
  (void)platform::WriteText(lead);
  if (resumeCommand.empty()) {
    (void)platform::WriteText("The plot can go on from byte " + offset + " of its stream.");
  } else {
    (void)platform::WriteText("To plot what is left: " + resumeCommand + offset);
  }
}

// A resumed plot that had nothing left but its end says so at the end: a
// byte past the job's last command leaves the plotter only the set-up.
void TellNothingLeft(Location where) {
  if (!job.nothingLeft || counting || where.Unit != loc::ClosePlot || where.Step != 2) return;
  job.nothingLeft = false;
  (void)platform::WriteText(platform::ProgramName());
  (void)platform::WriteText(": Nothing is left to plot from byte " + std::to_string(ResumeAt) + ": the job has " +
                            std::to_string(job.at) + " bytes.");
  (void)platform::WriteLineEnd();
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
    TellResume(" ");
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
  // A run that an ending signal stops mid-plot has its target's line
  // already; where the job can go on follows on a line of its own.
  if (!handler && PlotFile.Port.Stopped && !resumeTold) {
    (void)platform::WriteText(platform::ProgramName());
    TellResume(": ");
    (void)platform::WriteLineEnd();
  }
  if (flushCode != 0 || closeCode != 0) {
    platform::AbandonRunFiles();
    const int code = flushCode != 0 ? flushCode : closeCode;
    const Location where{loc::ExitFlush, static_cast<uint16_t>(flushCode != 0 ? 1 : 2)};
    if (const RunErrorHandler h = handler.load()) {
      h(ReportOf(code, where, true));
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

namespace {

void Send(std::string_view bytes, Location where, bool note);

// The state the skipped commands of a resumed plot leave: the widths and
// the character size when they are not the set-up's, the pen up at its
// place, and the pen in hand when it is not the set-up's pen 1.
void SendResumeState() {
  PlotOp op{};
  if (!job.width.empty() && job.width != "PW") op.Text(job.width).Text(";");
  if (!job.size.empty() && job.size != "SI") op.Text(job.size).Text(";");
  op.Text("PU;");
  if (job.placed) op.Text("PA").Int(job.x).Text(",").Int(job.y).Text(";");
  if (job.pen != 1 && job.pen != 0) op.Text("SP").Int(job.pen).Text(";");
  Send(op.View(), {loc::PlotterSetup, 3}, false);
}

void Send(std::string_view bytes, Location where, bool note) {
  if (counting) {
    job.sent += bytes.size();
    return;
  }
  if (note && job.noting) {
    job.ops.push_back({static_cast<uint32_t>(job.sent), static_cast<uint32_t>(job.at - bytes.size()),
                       static_cast<uint32_t>(bytes.size())});
  }
  job.sent += bytes.size();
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

}  // namespace

void PlotWrite(std::string_view bytes, Location where) {
  if (writesDropped) return;
  if (!job.begun) {
    job.begun = true;
    job.skipping = ResumeAt > 0;
  }
  if (where.Unit == loc::ClosePlot && where.Step == 2) job.ended = true;
  const uint64_t start = job.at;
  job.at += bytes.size();
  if (!job.skipping) {
    Send(bytes, where, true);
    return TellNothingLeft(where);
  }
  const bool setup = where.Unit == loc::PlotterReset || where.Unit == loc::PlotterSetup;
  const bool end = where.Unit == loc::ClosePlot;
  // The operation that holds byte ResumeAt is the first sent whole.
  if (setup || (!end && start + bytes.size() <= ResumeAt)) {
    Track(bytes);
    if (setup) Send(bytes, where, false);
    return;
  }
  job.skipping = false;
  job.nothingLeft = end;
  SendResumeState();
  Send(bytes, where, !end || start >= ResumeAt);
  TellNothingLeft(where);
}

bool PlotResumePoint(uint64_t& at) {
  const platform::PlotPort& port = PlotFile.Port;
  if (!port.Stopped) return false;
  // The first operation not wholly kept is where the job goes on; before
  // any of the job's own, where this run began.
  at = ResumeAt;
  for (const Sent& op : job.ops) {
    if (static_cast<uint64_t>(op.sent) + op.length > port.Kept) {
      at = op.job;
      return true;
    }
  }
  // Everything sent is kept: the job goes on behind it, unless its end was
  // among it.
  if (!job.ops.empty()) at = static_cast<uint64_t>(job.ops.back().job) + job.ops.back().length;
  return !job.ended;
}

void SetResumeCommand(std::string_view command) {
  const CallGuard guard("SetResumeCommand");
  if (guard.Refused()) return;
  resumeCommand.assign(command);
}

bool PlotCounting() { return counting; }

bool StartPlotCount() {
  const CallGuard guard("StartPlotCount");
  if (guard.Refused() || counting) return false;
  // Only a live target's status line shows a total.
  const platform::PlotPortKind kind = PlotFile.Port.Kind;
  const bool live = PlotFile.Port.Settings.Active && PlotFile.Port.Owned &&
                    (kind == platform::PlotPortKind::Serial || kind == platform::PlotPortKind::Network ||
                     kind == platform::PlotPortKind::Device);
  if (!live || writesDropped || job.begun) return false;
  counting = true;
  return true;
}

void EndPlotCount() {
  const CallGuard guard("EndPlotCount");
  if (guard.Refused() || !counting) return;
  // The plot's end, which the drawing leaves to ClosePlot.
  PlotterSelectPen(0, {loc::ClosePlot, 1});
  PlotWrite(
      "\x1b"
      "E",
      {loc::ClosePlot, 2});
  counting = false;
  PlotFile.Port.Total = job.sent;
  StartJob(job.noting);
}

void StartJob(bool live) {
  job = Job{};
  job.noting = live;
  resumeTold = false;
}

void StartPlotStream() {
  if (const int code = ReleaseHold(); code != 0) RunError(code, hold.first);
}

void PlotWriteText(std::string_view text) {
  const CallGuard guard("PlotWriteText");
  if (guard.Refused()) return;
  PlotWrite(text, {loc::PlotWriteText, 1});
}

void RunError(int code, Location where) {
  if (writesDropped) return;
  // A run whose plot failed leaves every file it would have replaced as it was.
  platform::AbandonRunFiles();
  (void)FlushChannel();
  const RunErrorHandler h = handler.load();
  if (!h) {
    Report(code, where);
    runErrorReported = true;
    std::exit(code);
  }
  // Set before the handler runs, which may throw.
  writesDropped = true;
  ++handledErrors;
  PlotterOn = false;
  h(ReportOf(code, where, false));
}

void RefuseCall(const char* operation) {
  // Words and report in one buffer, written at once: the drawing thread may
  // be writing to the console too.
  char problem[120];
  std::snprintf(problem, sizeof problem, "%s: called on a second thread while another thread is drawing; refused",
                operation);
  const Location where{loc::SecondThread, 1};
  const int code = platform::error::AccessDenied;
  if (const RunErrorHandler h = handler.load()) {
    h({static_cast<int16_t>(code), where.Unit, where.Step, problem, false});
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%.*s: %s\r\nRuntime error %03d at %04X:%04X.\r\n",
                static_cast<int>(platform::ProgramName().size()), platform::ProgramName().data(), problem, code,
                static_cast<unsigned>(where.Unit), static_cast<unsigned>(where.Step));
  (void)platform::WriteText(text);
  std::_Exit(code);
}

void ResumePlotWrites() { writesDropped = false; }
uint32_t HandledRunErrors() { return handledErrors; }

RunErrorHandler SetRunErrorHandler(RunErrorHandler next) {
  const CallGuard guard("SetRunErrorHandler");
  if (guard.Refused()) return handler.load();
  return handler.exchange(next);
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
  StartJob(settings.Active);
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
