// Serial plotters: the port set to raw 8N1 at the chosen speed, the flow
// control of the settings.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/end_signals.h"
#include "io/fd_io.h"
#include "platform/error_numbers.h"
#include "plot/plot_system.h"
#include "plot/plot_targets.h"
#include "system_names.h"

namespace platform::plottarget {
namespace {

constexpr std::size_t QueryBlock = 80;  // the room a block needs before it is sent (less at the stream's end)
constexpr int AnswerMilliseconds = 1000;
// The pause before the plotter is asked again while its buffer is full: it
// starts short, doubles while the buffer stays full, and halves after each
// answer with room, so that a slow pen is asked about once a block.
constexpr int FirstRetryMilliseconds = 20;
constexpr int LongestRetryMilliseconds = 1000;
// More room than any plotter's buffer holds: such a reply is noise.
constexpr long MostRoom = 1L << 20;

enum class Reply : uint8_t {
  Room,         // the plotter said how much room it has
  None,         // no reply within AnswerMilliseconds
  HungUp,       // the line is gone: the other side hung up (an unplugged adapter)
  WriteFailed,  // the query itself could not be sent
};

// Reads the reply to ESC ".B": decimal digits, with blanks before or after
// them, ended by CR. A line with anything else in it is no reply, and the
// wait goes on; so does it through bytes that never end in a CR (noise, a
// wrong speed, an echo). The limit is one deadline on the monotonic clock,
// whatever the line carries meanwhile.
class ReplyReader {
 public:
  // True when c ends a good reply, then in value.
  bool Take(char c, long& value) {
    if (c >= '0' && c <= '9' && !spoiled_ && !ended_) {
      value_ = value_ * 10 + (c - '0');
      digits_ = true;
      // A number larger than any buffer is no reply (and is not read on).
      if (value_ > MostRoom) spoiled_ = true;
      return false;
    }
    if (c == ' ') {
      ended_ = digits_;
      return false;
    }
    if (c == '\r') {
      const bool good = digits_ && !spoiled_;
      value = value_;
      *this = ReplyReader{};
      return good;
    }
    // A line end left from an earlier reply is no part of this one.
    if (c == '\n' && !digits_ && !spoiled_) return false;
    spoiled_ = true;
    return false;
  }

 private:
  long value_ = 0;
  bool digits_ = false;
  bool ended_ = false;  // a blank after the digits: no more digits
  bool spoiled_ = false;
};

// Sends the output instruction `query` (ESC ".B", the free buffer space;
// ESC ".L", the buffer's size) and reads its answer into value, waiting
// answerMs for it. Bytes before the query (a stray XON, an old reply) are
// thrown away first. err: the errno of a failed query.
Reply Ask(PlotPort& port, std::string_view query, long& value, int& err, int answerMs = AnswerMilliseconds) {
  const int fd = port.Handle;
  plotsystem::DropInput(fd);
  err = WriteWithin(fd, query.data(), query.size(), StallMilliseconds(port));
  if (err != 0) return Reply::WriteFailed;
  // The query goes out behind what the port still holds: the answer limit
  // starts once that has been sent, at 10 bits a byte.
  int queued = 0;
  if (!plotsystem::QueuedOutput(fd, queued) || queued < 0) queued = 0;
  const long long sending =
      static_cast<long long>(queued) * 10000 / (port.Settings.Speed > 0 ? port.Settings.Speed : 9600);
  // The limit leaves out a stop (Ctrl-Z): what came meanwhile is read first.
  Deadline deadline(sending + answerMs);
  ReplyReader reader;
  for (;;) {
    const long long left = deadline.Left();
    char chunk[64];
    std::size_t got = 0;
    switch (plotsystem::ReadArrived(fd, chunk, sizeof chunk, static_cast<int>(left), got, err)) {
      case plotsystem::Arrival::Interrupted:
        if (endsignals::Pending() == 0) continue;
        err = ECANCELED;
        return Reply::WriteFailed;
      case plotsystem::Arrival::Failed:
        return Reply::WriteFailed;
      case plotsystem::Arrival::Nothing:
        if (deadline.Passed()) return Reply::None;
        continue;
      case plotsystem::Arrival::HungUp:
        return Reply::HungUp;
      case plotsystem::Arrival::Bytes:
        if (got == 0 && deadline.Passed()) return Reply::None;
        break;
    }
    for (std::size_t i = 0; i < got; ++i) {
      if (reader.Take(chunk[i], value)) return Reply::Room;
    }
  }
}

// Asks until the plotter has room for `need` bytes; port.Credit is the room
// it last reported. The stall limit runs from the first query; the pause
// between queries grows while the buffer stays full, and the port keeps it
// from one wait to the next.
int WaitForRoom(PlotPort& port, std::size_t need) {
  Deadline deadline(StallMilliseconds(port));
  int retryMs = port.RetryMilliseconds > FirstRetryMilliseconds ? port.RetryMilliseconds : FirstRetryMilliseconds;
  for (;;) {
    long room = 0;
    int err = 0;
    switch (Ask(port, "\x1b.B", room, err)) {
      case Reply::WriteFailed:
        return WriteFailure(port, err);
      case Reply::HungUp:
        return WriteFailure(port, EIO);
      case Reply::None:
        SetProblem(port,
                   port.Answered ? "The plotter on %s stopped answering the buffer query (ESC .B) for 1 s: check "
                                   "that it is on line."
                                 : "The plotter on %s does not answer the buffer query (ESC .B) within 1 s: "
                                   "use --serial SPEED,xon (XON/XOFF), SPEED,rts (hardware handshake) or "
                                   "SPEED,none instead.",
                   port.Name);
        return error::NotReady;
      case Reply::Room:
        break;
    }
    port.Answered = true;
    // The answer came behind every byte handed over before the query.
    port.Confirmed = port.Taken;
    port.Credit = static_cast<uint32_t>(room);
    if (port.Credit > port.Largest) port.Largest = port.Credit;
    if (static_cast<std::size_t>(room) >= need) {
      port.RetryMilliseconds = static_cast<uint16_t>(retryMs / 2);
      return 0;
    }
    if (deadline.Left() <= retryMs) {
      SetFullBufferProblem(port);
      return error::NotReady;
    }
    plotsystem::Pause(retryMs);
    if (endsignals::Pending() != 0) return WriteFailure(port, ECANCELED);
    retryMs = retryMs * 2 < LongestRetryMilliseconds ? retryMs * 2 : LongestRetryMilliseconds;
    port.RetryMilliseconds = static_cast<uint16_t>(retryMs);
  }
}

// Each block goes out only into room the plotter has reported, and that room
// is used up before the next query. Once it is, the plotter is asked for the
// room of a whole block (or of its whole buffer, if that is smaller), not
// only for the bytes at hand: a pen slower than the line would otherwise be
// asked again for every few bytes it draws.
int QueryWrite(PlotPort& port, const char* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t need = count < QueryBlock ? count : QueryBlock;
    if (port.Credit < need) {
      std::size_t ask = need;
      if (port.Answered) {
        ask = QueryBlock;
        if (port.Largest > 0 && port.Largest < ask) ask = port.Largest;
      }
      if (const int code = WaitForRoom(port, ask); code != 0) return code;
    }
    const std::size_t block = count < port.Credit ? count : port.Credit;
    if (const int code = WriteTarget(port, bytes, block); code != 0) return code;
    port.Credit -= static_cast<uint32_t>(block);
    bytes += block;
    count -= block;
  }
  return 0;
}

}  // namespace

bool AskHeld(PlotPort& port, uint64_t& held) {
  // A short wait: the run is ending, and a plotter without these
  // instructions should not hold it up for long.
  constexpr int HeldAnswerMilliseconds = 300;
  long size = 0;
  long room = 0;
  int err = 0;
  if (Ask(port, "\x1b.L", size, err, HeldAnswerMilliseconds) != Reply::Room) return false;
  if (Ask(port, "\x1b.B", room, err, HeldAnswerMilliseconds) != Reply::Room) return false;
  held = size > room ? static_cast<uint64_t>(size - room) : 0;
  return true;
}

int OpenSerial(std::string_view name, PlotPort& port) {
  port.Answered = false;
  port.Credit = 0;
  port.Largest = 0;
  port.RetryMilliseconds = 0;
  const PlotTarget target = ClassifyPlotName(name);
  char path[PlotPathMax + 1];
  if (target == PlotTarget::Serial) {
    const std::span<const char* const> list = SerialNodes();
    std::strncpy(path, list.empty() ? "" : list[0], sizeof path - 1);
    path[sizeof path - 1] = '\0';
    // The first node that exists is the port; none is a missing port, named
    // as the list names it.
    for (const std::string& node : PortNodes(list)) {
      if (plotsystem::NodeExists(node.c_str())) {
        std::strncpy(path, node.c_str(), sizeof path - 1);
        break;
      }
    }
  } else {
    if (name.size() > PlotPathMax) return error::PathNotFound;
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
  }
  SetName(port, path);

  int fd = plotsystem::OpenLine(path);
  if (fd < 0) {
    const int err = errno;
    SetOpenProblem(port, path, err);
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == EIO || err == EBUSY) return error::NotReady;
    return OpenErrorNumber(err);
  }
  fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) return OpenErrorNumber(errno);

  return SetUpSerial(fd, path, port);
}

int SetUpSerial(int fd, const char* path, PlotPort& port) {
  const PlotPortSettings& settings = port.Settings;
  int err = 0;
  const plotsystem::LineSetUp setUp = plotsystem::SetUpLine(fd, settings.Speed, settings.Flow, err);
  if (setUp != plotsystem::LineSetUp::Done) plotsystem::Close(fd);
  switch (setUp) {
    case plotsystem::LineSetUp::Done:
      break;
    case plotsystem::LineSetUp::NotALine:
      SetProblem(port, "%s is not a serial port: serial settings need one, such as %s.", path,
                 systemnames::SerialExamples);
      return error::NotReady;
    case plotsystem::LineSetUp::OwnTerminal:
      SetProblem(port,
                 "%s is the terminal this program runs in, not a plotter's port: name the plotter's serial port, "
                 "such as %s.",
                 path, systemnames::SerialExample);
      return error::NotReady;
    case plotsystem::LineSetUp::NoSuchSpeed:
      SetProblem(port, "The serial port %s cannot run at %u bit/s.", path, static_cast<unsigned>(settings.Speed));
      return error::NotReady;
    case plotsystem::LineSetUp::NoHandshake:
      SetProblem(port,
                 "The serial port %s has no hardware handshake on this system: use the xon or query flow control.",
                 path);
      return error::NotReady;
    case plotsystem::LineSetUp::Refused:
      SetProblem(port, "The serial port %s does not take the settings %u bit/s, 8N1: %s.", path,
                 static_cast<unsigned>(settings.Speed), std::strerror(err));
      return error::NotReady;
  }
  Hold(port, fd, PlotPortKind::Serial, true);
  return 0;
}

// Plotters with device-control instructions keep their own handshake off
// until told: these switch on the one the flow control expects, and the other
// off. The query and no flow control need nothing.
std::string_view HandshakeInstructions(SerialFlow flow) {
  switch (flow) {
    case SerialFlow::Xon:
      // Hardwire handshake off; XOFF when fewer than 80 bytes are free, XON
      // is DC1 (17) and XOFF DC3 (19).
      return "\x1b.@;0:\x1b.I80;;17:\x1b.N;19:";
    case SerialFlow::Rts:
      // XON/XOFF and the enquiry handshakes back to their defaults (off),
      // then the hardwire handshake on.
      return "\x1b.I:\x1b.N:\x1b.@;1:";
    case SerialFlow::Query:
    case SerialFlow::None:
      break;
  }
  return {};
}

int WriteSerial(PlotPort& port, const void* bytes, std::size_t count) {
  if (!port.Started) {
    port.Started = true;
    const std::string_view setup = HandshakeInstructions(port.Settings.Flow);
    if (const int err = WriteWithin(port.Handle, setup.data(), setup.size(), StallMilliseconds(port)); err != 0) {
      return WriteFailure(port, err);
    }
  }
  if (port.Settings.Flow == SerialFlow::Query) return QueryWrite(port, static_cast<const char*>(bytes), count);
  return WriteTarget(port, bytes, count);
}

}  // namespace platform::plottarget
