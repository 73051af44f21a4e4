// The status line of a live target's send on a terminal standard error: one
// line, drawn again in place (CR, no line feed) at most four times a second,
// and a final line when the send has ended. Standard error that is no
// terminal gets nothing. A line drawn again is kept narrower than the
// terminal: one that wrapped would leave a row behind at each drawing. One line at a time: the first live target that
// sends owns it until its send ends.
#include <cstdio>
#include <cstring>

#include "console/console_system.h"
#include "io/fd_io.h"
#include "io/program_name.h"
#include "plot/plot_system.h"
#include "plot/plot_targets.h"

namespace platform::plottarget {
namespace {

constexpr long long RedrawMilliseconds = 250;

struct Line {
  const PlotPort* port = nullptr;  // the target whose send is shown; null: none
  long long start = 0;             // when its first bytes were handed over
  uint64_t base = 0;               // what it had taken by then
  long long drawnAt = 0;           // when the line was last drawn (0: not yet)
  int width = 0;                   // the length of the line drawn last
};
Line line{};

// The columns the text of a line drawn again may take behind the program's
// name; -1 when the terminal's width is not known.
int Room() {
  const int columns = consolesystem::StandardErrorColumns();
  if (columns <= 0) return -1;
  const int room = columns - 1 - static_cast<int>(std::strlen(fdio::ProgramName())) - 2;
  return room > 0 ? room : 0;
}

void Draw(const char* text, int length, bool final) {
  // A shorter line than the last is blanked to the end of the last one.
  // Each is opened by the program's name, as every line on standard error.
  char out[512];
  const int pad = line.width > length ? line.width - length : 0;
  const int n =
      std::snprintf(out, sizeof out, "\r%s: %s%*s%s", fdio::ProgramName(), text, pad, "", final ? "\r\n" : "");
  if (n > 0) (void)fdio::WriteAll(plotsystem::StandardErrorHandle(), out, static_cast<std::size_t>(n < 512 ? n : 511));
  line.width = length;
}

// ", N bytes/s" since the start; empty before a tenth of a second has
// passed, when no rate means anything yet.
struct RateText {
  char text[40] = "";
  RateText(uint64_t bytes, long long elapsed) {
    if (elapsed >= 100)
      std::snprintf(text, sizeof text, ", %llu bytes/s",
                    static_cast<unsigned long long>(bytes * 1000 / static_cast<uint64_t>(elapsed)));
  }
};

// The line while the send goes on: what the target has taken (less what its
// output queue still holds: a socket's bytes not yet acknowledged, a serial
// port's not yet sent), and the rate.
void DrawStatus(const PlotPort& port, long long now, bool final) {
  int queued = 0;
  if (!plotsystem::QueuedOutput(port.Handle, queued) || queued < 0) queued = 0;
  const uint64_t unsent = static_cast<uint64_t>(queued);
  const uint64_t taken = port.Taken > unsent ? port.Taken - unsent : 0;
  const uint64_t sent = taken > line.base ? taken - line.base : 0;
  const long long elapsed = now - line.start;
  char text[PlotPathMax + 160];
  int length = 0;
  const int room = final ? -1 : Room();
  if (port.Total > 0 && taken <= port.Total) {
    // The part of the total, and the time left at the rate so far.
    char left[40] = "";
    if (elapsed >= 100 && sent > 0) {
      // Whole seconds, rounded up: "0 s left" only at the end.
      const uint64_t ms = (port.Total - taken) * static_cast<uint64_t>(elapsed) / sent;
      const uint64_t seconds = (ms + 999) / 1000;
      std::snprintf(left, sizeof left, ", %llu s left", static_cast<unsigned long long>(seconds));
    }
    const RateText rate(sent, elapsed);
    for (const char* shown : {rate.text, ""}) {
      // Where the line with the rate is too wide, the rate is left out.
      length = std::snprintf(text, sizeof text, "Sending to %s: %llu of %llu bytes (%llu%%)%s%s", port.Name,
                             static_cast<unsigned long long>(taken), static_cast<unsigned long long>(port.Total),
                             static_cast<unsigned long long>(taken * 100 / port.Total), shown, left);
      if (room < 0 || length <= room) break;
    }
  } else {
    length = std::snprintf(text, sizeof text, "Sending to %s: %llu bytes%s", port.Name,
                           static_cast<unsigned long long>(taken), RateText(sent, elapsed).text);
  }
  length = length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1;
  if (room >= 0 && length > room) {
    // Cut to the room, not inside a character of a name outside ASCII.
    length = room;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    text[length] = '\0';
  }
  Draw(text, length, final);
}

}  // namespace

void ShowProgress(const PlotPort& port) {
  if (line.port != nullptr && line.port != &port) return;
  const long long now = plotsystem::NowMilliseconds();
  if (line.port == nullptr) {
    if (!IsLive(port) || !consolesystem::StandardErrorIsTerminal()) return;
    line = Line{&port, now, port.Taken, 0, 0};
    return;
  }
  if (now - (line.drawnAt != 0 ? line.drawnAt : line.start) < RedrawMilliseconds) return;
  line.drawnAt = now;
  DrawStatus(port, now, false);
}

void EndProgress(const PlotPort& port, bool complete) {
  if (line.port != &port) return;
  const long long now = plotsystem::NowMilliseconds();
  if (complete) {
    const long long elapsed = now - line.start;
    char text[PlotPathMax + 96];
    const int length = std::snprintf(text, sizeof text, "Sent to %s: %llu bytes in %lld.%lld s%s", port.Name,
                                     static_cast<unsigned long long>(port.Taken), elapsed / 1000, elapsed % 1000 / 100,
                                     RateText(port.Taken - line.base, elapsed).text);
    Draw(text, length, true);
  } else {
    // The plain line that follows says why it ended and how far it got.
    DrawStatus(port, now, true);
  }
  line = Line{};
}

}  // namespace platform::plottarget
