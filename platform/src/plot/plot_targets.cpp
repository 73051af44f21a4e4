// Command-line targets: the plain sentence of a port's last failure, and the
// write that gives up after a stall.
#include "plot/plot_targets.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/end_signals.h"
#include "io/file_names.h"
#include "io/file_placer.h"
#include "platform/error_numbers.h"
#include "plot/plot_system.h"

namespace platform {

std::string_view PlotPortProblem(const PlotPort& port) { return port.Problem; }

namespace plottarget {
namespace {
bool aborting = false;  // AbortTarget is at work: an ending signal that has come does not stop it

// AbortTarget's writes and questions: the ending signal that has come cuts
// none of their waits short.
void Aborting(bool on) {
  aborting = on;
  plotsystem::EndWaitsOnSignals(!on);
}
}  // namespace

int StallMilliseconds(const PlotPort& port) {
  const uint32_t seconds = port.Settings.TimeoutSeconds;
  const uint32_t limit = seconds > 86400 ? 86400 : seconds;
  return static_cast<int>(limit * 1000);
}

void Hold(PlotPort& port, int fd, PlotPortKind kind, bool owned) {
  port.Handle = fd;
  port.Kind = kind;
  port.Owned = owned;
}

void SetName(PlotPort& port, std::string_view name) {
  const std::size_t n = name.size() < PlotPathMax ? name.size() : PlotPathMax;
  std::memcpy(port.Name, name.data(), n);
  port.Name[n] = '\0';
}

void SetProblem(PlotPort& port, const char* format, ...) {
  va_list args;
  va_start(args, format);
  (void)std::vsnprintf(port.Problem, sizeof port.Problem, format, args);
  va_end(args);
}

Deadline::Deadline(long long milliseconds) : span_(milliseconds), at_(0), lookedAt_(0), continues_(0) { Restart(); }

void Deadline::Restart() {
  lookedAt_ = plotsystem::NowMilliseconds();
  at_ = lookedAt_ + span_;
  continues_ = endsignals::Continues();
}

long long Deadline::Left() {
  const long long now = plotsystem::NowMilliseconds();
  if (const unsigned continues = endsignals::Continues(); continues != continues_) {
    continues_ = continues;
    at_ += now - lookedAt_;
  }
  lookedAt_ = now;
  return at_ > now ? at_ - now : 0;
}

namespace {

// Whether a live target has moved on since it was last looked at, while it
// takes no more bytes: a connection whose acknowledged bytes have grown (its
// peer reads), a serial line whose output queue has grown shorter (it sends).
class ProgressWatch {
 public:
  explicit ProgressWatch(int fd) : fd_(fd) {}
  bool Moved() {
    constexpr unsigned long long Untold = ~0ULL;
    if (const unsigned long long acked = plotsystem::AcknowledgedBytes(fd_, Untold); acked != Untold) {
      const bool moved = acked > acked_;
      acked_ = acked;
      return moved;
    }
    int queued = 0;
    if (!plotsystem::QueuedOutput(fd_, queued)) return false;
    const bool moved = queued < queued_;
    queued_ = queued;
    return moved;
  }

 private:
  int fd_;
  unsigned long long acked_ = 0;
  int queued_ = INT_MAX;
};

}  // namespace

int WriteWithin(int fd, const void* bytes, std::size_t count, int stallMs, uint64_t* taken) {
  const char* next = static_cast<const char*>(bytes);
  // The limit runs from the last byte the target took, not from the start:
  // a slow plotter that keeps taking bytes never stalls.
  Deadline deadline(stallMs);
  bool wokeUp = false;
  ProgressWatch progress(fd);
  constexpr int QueueLookMs = 100;  // how often it is looked at while nothing more is taken
  while (count > 0) {
    // An ending signal stops the write where it is; the caller aborts the target.
    if (endsignals::Pending() != 0 && !aborting) return ECANCELED;
    std::size_t n = 0;
    const int err = plotsystem::WriteSome(fd, next, count, n);
    if (n > 0) {
      if (taken != nullptr) *taken += static_cast<uint64_t>(n);
      next += n;
      count -= n;
      deadline.Restart();
      wokeUp = false;
      continue;
    }
    if (err == EINTR) continue;
    if (err != 0 && err != EAGAIN && err != EWOULDBLOCK) return err;
    // The target taking bytes is progress too: a socket whose peer reads, a
    // serial line that sends. A socket's room for more is reported only once
    // much of it is free, so a slow reader would otherwise look stalled.
    if (progress.Moved()) deadline.Restart();
    const long long left = deadline.Left();
    if (left <= 0) return ETIMEDOUT;
    const int waitMs = static_cast<int>(left > QueueLookMs ? QueueLookMs : left);
    if (aborting) {
      // The abort's few bytes: the ending signal that has come must not cut
      // these pauses short.
      plotsystem::PauseWhole(10);
      continue;
    }
    // A terminal stopped by XOFF may still poll as writable (its room is the
    // line's, not the flow control's): after such a wake-up, a short pause
    // keeps the loop from spinning.
    if (wokeUp) plotsystem::Pause(10);
    if (const int failed = plotsystem::WaitWritable(fd, waitMs, wokeUp); failed != 0) return failed;
  }
  return 0;
}

namespace {

// The pending error of a network port (0 for any other kind).
int SocketError(const PlotPort& port) {
  if (port.Kind != PlotPortKind::Network) return 0;
  return plotsystem::ConnectionError(port.Handle);
}

}  // namespace

int WriteFailure(PlotPort& port, int err) {
  if (err == ETIMEDOUT) {
    SetStallProblem(port);
    return error::NotReady;
  }
  if (port.Kind == PlotPortKind::Serial && (err == EIO || err == ENXIO)) {
    // The other side of the line is gone: an unplugged adapter or cable.
    SetProblem(port, "The plotter on %s hung up: check the cable and the adapter, then plot again.", port.Name);
    return error::WriteFault;
  }
  if (port.Kind == PlotPortKind::Network) {
    SetProblem(port, "The printer at %s broke the connection (%s): it may have dropped the job; check it.", port.Name,
               std::strerror(err));
  } else if (err == EPIPE) {
    // Only a pipe or a FIFO says so: no cable or plotter is behind it.
    SetProblem(port, "Writing to %s failed: %s; the program that read it has ended.", port.Name, std::strerror(err));
  } else {
    SetProblem(port, "Writing to %s failed: %s; check the cable, the adapter and the plotter.", port.Name,
               std::strerror(err));
  }
  return WriteErrorNumber(port.Kind, err);
}

int WriteTarget(PlotPort& port, const void* bytes, std::size_t count) {
  // In pieces, so that the status line can follow a long write.
  constexpr std::size_t Piece = 512;
  const char* next = static_cast<const char*>(bytes);
  ShowProgress(port);
  while (count > 0) {
    const std::size_t piece = count < Piece ? count : Piece;
    if (const int err = WriteWithin(port.Handle, next, piece, StallMilliseconds(port), &port.Taken); err != 0) {
      return WriteFailure(port, err);
    }
    ShowProgress(port);
    next += piece;
    count -= piece;
  }
  return 0;
}

int DrainQueue(PlotPort& port) {
  // The line's own drain would wait without a limit behind a held XOFF or a
  // low CTS, and a connection has none; the output queue (of a connection,
  // the bytes not yet acknowledged) is watched instead, and the line drained
  // only once it is empty. The limit runs from the last progress; an ending
  // signal ends the wait at once (the caller then stops the target).
  Deadline deadline(StallMilliseconds(port));
  ProgressWatch progress(port.Handle);
  (void)progress.Moved();
  int left = 0;
  while (plotsystem::QueuedOutput(port.Handle, left) && left > 0) {
    if (endsignals::Pending() != 0) return error::NotReady;
    // A printer that has closed the connection resets it: the queue is
    // thrown away and the socket holds the error.
    if (const int err = SocketError(port); err != 0) return WriteFailure(port, err);
    if (progress.Moved()) deadline.Restart();
    if (deadline.Passed()) {
      SetStallProblem(port);
      return error::NotReady;
    }
    ShowProgress(port);
    plotsystem::Pause(10);
  }
  if (endsignals::Pending() != 0) return error::NotReady;
  if (const int err = SocketError(port); err != 0) return WriteFailure(port, err);
  if (port.Kind == PlotPortKind::Serial) {
    // A line that has hung up has an empty queue too, and nothing arrived.
    if (plotsystem::HungUp(port.Handle)) return WriteFailure(port, EIO);
    plotsystem::DrainLine(port.Handle);
  }
  return 0;
}

namespace {

// Adds a sentence to the port's, formatted like printf.
[[gnu::format(printf, 2, 3)]] void AppendProblem(PlotPort& port, const char* format, ...) {
  const std::size_t used = std::strlen(port.Problem);
  if (used + 1 >= sizeof port.Problem) return;
  va_list args;
  va_start(args, format);
  (void)std::vsnprintf(port.Problem + used, sizeof port.Problem - used, format, args);
  va_end(args);
}

// The abort of a plotter with device-control instructions: what it holds is
// thrown away, the command cut short is ended, the pen lifted and put back.
constexpr std::string_view AbortBytes = "\x1b.K;PU;SP0;";
constexpr int AbortMilliseconds = 1000;

// The descriptors of the live targets open now, each with one Catch.
constexpr std::size_t MaxLive = 8;
int liveFds[MaxLive] = {-1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace

bool IsLive(const PlotPort& port) {
  return port.Kind == PlotPortKind::Serial || port.Kind == PlotPortKind::Network ||
         (port.Kind == PlotPortKind::Device && port.Owned && port.Settings.Active);
}

void StartLiveOpen(PlotPort& port) {
  if (!IsLive(port) || port.Handle < 0) return;
  for (int& slot : liveFds) {
    if (slot < 0) {
      slot = port.Handle;
      endsignals::Catch();
      return;
    }
  }
}

void EndLiveOpen(PlotPort& port) {
  for (int& slot : liveFds) {
    if (slot >= 0 && slot == port.Handle) {
      slot = -1;
      endsignals::Release();
      return;
    }
  }
}

void AbortTarget(PlotPort& port) {
  if (!IsLive(port) || port.Handle < 0) return;
  const int fd = port.Handle;
  int queued = 0;
  if (!plotsystem::QueuedOutput(fd, queued) || queued < 0) queued = 0;
  const uint64_t unsent = static_cast<uint64_t>(queued);
  unsigned long long took = port.Taken > unsent ? static_cast<unsigned long long>(port.Taken - unsent) : 0;
  // The count of a connection whose end was acknowledged holds one more,
  // the end's own place in the sequence: no more than what was written.
  if (port.Kind == PlotPortKind::Network) {
    took = std::min<unsigned long long>(plotsystem::AcknowledgedBytes(fd, took), port.Taken);
  }
  // Every way a live send ends early says here, and only here, how far the
  // plot got: the bytes the target took, less what it still had queued.
  port.Stopped = true;
  port.Kept = took;
  if (port.Kind == PlotPortKind::Network) {
    // A reset instead of the orderly end: what the kernel still holds is
    // thrown away, and the printer drops the job rather than printing it.
    // Nothing of it is drawn.
    port.Kept = 0;
    plotsystem::ResetOnClose(fd);
    EndLiveOpen(port);
    plotsystem::Close(fd);
    Hold(port, -1, PlotPortKind::NotReady, false);
    if (took == 0) {
      AppendProblem(port,
                    " The printer acknowledged none of the plot; the connection was reset, so that it drops "
                    "the job.");
    } else {
      AppendProblem(port, " The printer took at least %llu bytes; the connection was reset, so that it drops the job.",
                    took);
    }
    return;
  }
  if (port.Kind == PlotPortKind::Serial) {
    // What is still queued is dropped, and output held back by the plotter
    // (its XOFF, a low CTS) is let go, so that the abort reaches it at once.
    plotsystem::DropOutput(fd);
    plotsystem::ReleaseHeldOutput(fd);
    // What the plotter holds is about to be dropped: it is not drawn. One
    // that does not say how much it holds has drawn for sure what it had
    // received at its last answer, or, never asked, what it took.
    uint64_t held = 0;
    Aborting(true);
    const bool answered = port.Taken > 0 && AskHeld(port, held);
    Aborting(false);
    if (answered) {
      port.Kept = took > held ? took - held : 0;
    } else if (port.Settings.Flow == SerialFlow::Query && port.Answered) {
      port.Kept = std::min<uint64_t>(port.Confirmed, took);
    }
  }
  // A plotter that got nothing needs no abort; nor does a pipe or a socket.
  int err = -1;
  if (took > 0 &&
      (port.Kind == PlotPortKind::Serial || plotsystem::KindOf(fd) == plotsystem::NodeKind::CharacterDevice)) {
    Aborting(true);
    err = WriteWithin(fd, AbortBytes.data(), AbortBytes.size(), AbortMilliseconds);
    Aborting(false);
  }
  if (err != 0) {
    // A line that is gone takes no abort.
    if (took == 0) {
      AppendProblem(port, " The plot was stopped before anything was sent.");
    } else {
      AppendProblem(port, " The plot was stopped after %llu bytes.", took);
    }
    return;
  }
  if (port.Kind == PlotPortKind::Serial) {
    // Sent before the port's modes go back at exit.
    for (int waited = 0; waited < AbortMilliseconds; waited += 10) {
      int left = 0;
      if (!plotsystem::QueuedOutput(fd, left) || left <= 0) break;
      plotsystem::PauseWhole(10);
    }
  }
  AppendProblem(port, " The plot was stopped after %llu bytes: the plotter was told to drop what it holds.", took);
}

void SetStallProblem(PlotPort& port) {
  const PlotPortKind kind = port.Kind;
  const unsigned seconds = port.Settings.TimeoutSeconds;
  if (kind == PlotPortKind::Network) {
    // A printer shows what it reads only as its network buffer empties: one
    // that reads slowly may show nothing for longer than a short limit.
    SetProblem(port,
               "The printer at %s has taken nothing for %u s: check that it is online, has paper and is not busy "
               "with another job; a printer that reads slowly may need a longer --timeout (such as %u).",
               port.Name, seconds, seconds < 300 ? 300 : seconds * 2);
    return;
  }
  const char* check = "check that it is switched on, online and has paper";
  if (kind == PlotPortKind::Serial) {
    switch (port.Settings.Flow) {
      case SerialFlow::Xon:
        check = "check that it is switched on, online and has paper, and the cable (it holds XOFF)";
        break;
      case SerialFlow::Rts:
        check = "check that it is switched on, online and has paper, and the cable (CTS is low)";
        break;
      case SerialFlow::Query:
      case SerialFlow::None:
        check = "check that it is switched on, online and has paper, and the cable";
        break;
    }
  }
  SetProblem(port, "The plotter on %s has taken nothing for %u s: %s.", port.Name, seconds, check);
}

void SetFullBufferProblem(PlotPort& port) {
  SetProblem(port,
             "The plotter on %s has taken nothing for %u s: it kept answering that its buffer is full; check that "
             "the pen moves, that it has paper and is online.",
             port.Name, static_cast<unsigned>(port.Settings.TimeoutSeconds));
}

namespace {

// A plot file that cannot be created although it is not there (err ENOENT or
// ENOTDIR): the directory on the way that is missing or no directory, the
// one a dangling link's target needs included; or, when every directory is
// there, the one that takes no new file (as /proc).
void SetCannotCreateProblem(PlotPort& port, const char* path, int err) {
  std::string place;
  if (fdio::FollowLinks(path, place) != 0) place = path;
  const std::string link = place == path ? std::string() : " (a link to " + place + ")";
  std::string dir = fdio::DirectoryOf(place);
  std::string missing;
  for (int depth = 0; depth < 256 && fileplacer::LookAt(dir).kind != fileplacer::Kind::Directory; ++depth) {
    missing = dir;
    const std::string up = fdio::DirectoryOf(dir);
    if (up == dir) break;
    dir = up;
  }
  if (missing.empty()) {
    SetProblem(port, "The plot file %s%s cannot be created: the directory %s takes no new file (%s); name another.",
               path, link.c_str(), dir.c_str(), std::strerror(err));
  } else if (fileplacer::LookAt(missing).kind == fileplacer::Kind::Missing) {
    SetProblem(port, "The plot file %s%s cannot be created: there is no directory %s; create it or name another.", path,
               link.c_str(), missing.c_str());
  } else {
    SetProblem(port, "The plot file %s%s cannot be created: %s is no directory; name another.", path, link.c_str(),
               missing.c_str());
  }
}

}  // namespace

void SetOpenProblem(PlotPort& port, const char* path, int err, bool creating) {
  if (creating && (err == ENOENT || err == ENOTDIR)) {
    // A plot file: what is missing is its directory, not a port.
    SetCannotCreateProblem(port, path, err);
    return;
  }
  if (err == ENOENT || err == ENXIO || err == ENODEV) {
    SetProblem(port, "There is no port %s on this machine: check that the plotter or its adapter is plugged in.", path);
    return;
  }
  if (err == EACCES || err == EPERM) {
    if (std::string group; plotsystem::OwningGroup(path, group)) {
      SetProblem(port,
                 "No permission to write to %s: it belongs to the group %s; add your user to that group "
                 "(usermod -aG %s USER) and log in again.",
                 path, group.c_str(), group.c_str());
    } else {
      SetProblem(port, "No permission to write to %s.", path);
    }
    return;
  }
  SetProblem(port, "%s cannot be opened: %s.", path, std::strerror(err));
}

void SetFileProblem(PlotPort& port, const char* path, int err) {
  if (fdio::WorkingDirectoryGone(path)) {
    SetProblem(port, "Cannot write to %s: the working directory has been deleted.", path);
  } else if (err == ENOENT || err == ENOTDIR) {
    SetOpenProblem(port, path, err, true);
  } else if (err == EACCES || err == EPERM) {
    SetProblem(port, "No permission to write to %s.", path);
  } else {
    SetProblem(port, "Cannot write to %s: %s.", path, std::strerror(err));
  }
}

}  // namespace plottarget
}  // namespace platform
