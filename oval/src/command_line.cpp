// The command line of the oval programs: parsed without side effects, then
// answered (help, version, error) or handed to the main sequence.
#include "oval/command_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#ifndef WORLDPLOT_VERSION
#define WORLDPLOT_VERSION "unknown"
#endif

namespace oval {
namespace {

constexpr uint32_t Speeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

[[gnu::format(printf, 2, 3)]] CommandLine Failed(CommandLine line, const char* format, ...) {
  line.what = Request::Error;
  va_list args;
  va_start(args, format);
  (void)std::vsnprintf(line.message, sizeof line.message, format, args);
  va_end(args);
  return line;
}

// A whole decimal number from 1 to max; no sign, no spaces, no leading zero.
bool ParseCount(std::string_view text, uint32_t max, uint32_t& value) {
  if (text.empty() || text.size() > 10 || text[0] == '0') return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > max) return false;
  value = static_cast<uint32_t>(n);
  return true;
}

bool ParseFlow(std::string_view text, worldplot::SerialFlow& flow) {
  struct Row {
    std::string_view name;
    worldplot::SerialFlow flow;
  };
  static constexpr Row Rows[] = {{"query", worldplot::SerialFlow::Query},
                                 {"xon", worldplot::SerialFlow::Xon},
                                 {"rts", worldplot::SerialFlow::Rts},
                                 {"none", worldplot::SerialFlow::Off}};
  for (const Row& row : Rows) {
    if (text == row.name) {
      flow = row.flow;
      return true;
    }
  }
  return false;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> args) {
  CommandLine line{};
  line.what = Request::Run;
  line.port = {false, false, DefaultSpeed, worldplot::SerialFlow::Query, DefaultTimeoutSeconds};
  bool serialGiven = false;
  bool timeoutGiven = false;
  bool help = false;
  bool version = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t equals = arg.find('='); StartsWith(arg, "--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    const bool takesValue = name == "--plot" || name == "--serial" || name == "--timeout";
    if (takesValue && !hasValue) {
      if (i + 1 == args.size()) return Failed(line, "%.*s needs a value", static_cast<int>(name.size()), name.data());
      value = args[++i];
    } else if (!takesValue && hasValue) {
      return Failed(line, "%.*s takes no value", static_cast<int>(name.size()), name.data());
    }

    bool twice = false;
    if (name == "--plot") {
      twice = line.plot;
      line.plot = true;
      line.target = value;
    } else if (name == "--portrait") {
      twice = line.portrait;
      line.portrait = true;
    } else if (name == "--serial") {
      twice = serialGiven;
      serialGiven = true;
      const std::size_t comma = value.find(',');
      const std::string_view speed = value.substr(0, comma);
      if (!speed.empty()) {
        uint32_t bits = 0;
        bool known = ParseCount(speed, 115200, bits);
        if (known) known = std::find(std::begin(Speeds), std::end(Speeds), bits) != std::end(Speeds);
        if (!known) {
          return Failed(line, "--serial: '%.*s' is no serial speed (300 to 115200, such as 9600)",
                        static_cast<int>(speed.size()), speed.data());
        }
        line.port.Speed = bits;
      }
      if (comma != std::string_view::npos && !ParseFlow(value.substr(comma + 1), line.port.Flow)) {
        const std::string_view flow = value.substr(comma + 1);
        return Failed(line, "--serial: '%.*s' is no flow mode (query, xon, rts or none)", static_cast<int>(flow.size()),
                      flow.data());
      }
      if (speed.empty() && comma == std::string_view::npos) return Failed(line, "--serial needs SPEED[,FLOW]");
    } else if (name == "--timeout") {
      twice = timeoutGiven;
      timeoutGiven = true;
      if (!ParseCount(value, 86400, line.port.TimeoutSeconds)) {
        return Failed(line, "--timeout: '%.*s' is no number of seconds (1 to 86400)", static_cast<int>(value.size()),
                      value.data());
      }
    } else if (name == "--help" || name == "-h") {
      help = true;
    } else if (name == "--version") {
      version = true;
    } else if (StartsWith(arg, "-") && arg != "-") {
      return Failed(line, "unknown option '%.*s'", static_cast<int>(arg.size()), arg.data());
    } else {
      return Failed(line, "unexpected argument '%.*s'", static_cast<int>(arg.size()), arg.data());
    }
    if (twice) return Failed(line, "%.*s is given twice", static_cast<int>(name.size()), name.data());
  }

  if (help) {
    line.what = Request::Help;
    return line;
  }
  if (version) {
    line.what = Request::Version;
    return line;
  }
  if (!line.plot) {
    if (line.portrait) return Failed(line, "--portrait needs --plot TARGET");
    if (serialGiven) return Failed(line, "--serial needs --plot TARGET");
    if (timeoutGiven) return Failed(line, "--timeout needs --plot TARGET");
    return line;
  }
  const std::string_view target = line.target;
  if (target.empty() || StartsWith(target, "--"))
    return Failed(line, "--plot needs a target: a file, -, Lpt1, COM1, a device or tcp:HOST:PORT");
  if (target.size() > worldplot::PlotNameMax) {
    return Failed(line, "--plot: the target is longer than %zu characters", worldplot::PlotNameMax);
  }
  using worldplot::PlotTargetKind;
  const PlotTargetKind kind = worldplot::ClassifyPlotTarget(target);
  if (kind == PlotTargetKind::BadNetwork) {
    return Failed(line, "--plot: '%.*s' is no network target: write tcp:HOST:PORT, such as tcp:printer:9100",
                  static_cast<int>(target.size()), target.data());
  }
  const bool notSerial = kind == PlotTargetKind::Network || target == "-" || kind == PlotTargetKind::Printer;
  if (serialGiven && notSerial) return Failed(line, "--serial needs a serial target (COM1 or a device path)");
  if (target == "-") line.target = {};
  line.port.Active = true;
  line.port.Serial = serialGiven || kind == PlotTargetKind::Serial || kind == PlotTargetKind::SerialLine;
  return line;
}

void WriteUsage(std::FILE* to, std::string_view program) {
  const int n = static_cast<int>(program.size());
  std::fprintf(
      to,
      "Usage: %.*s [--plot TARGET [--portrait] [--serial SPEED[,FLOW]] [--timeout SECONDS]]\n"
      "       %.*s --help | --version\n"
      "\n"
      "Draws the oval on the screen. Without options plotter output is off.\n"
      "\n"
      "  --plot TARGET      also send the drawing as HP-GL/2 to TARGET:\n"
      "                       FILE            a plot file (created or emptied)\n"
      "                       -               standard output, e.g. | lp -d QUEUE -o raw or | nc -N HOST 9100\n"
      "                       Lpt1            the printer port (/dev/lp0, /dev/usb/lp0)\n"
      "                       COM1            the serial port (/dev/ttyS0, /dev/ttyUSB0)\n"
      "                       /dev/...        a device; never created\n"
      "                       tcp:HOST:PORT   a printer's raw port, usually 9100 (in place of nc)\n"
      "  --portrait         the unrotated page (default: the rotated landscape page)\n"
      "  --serial SPEED[,FLOW]\n"
      "                     a serial target: raw, 8 data bits, no parity, 1 stop bit at SPEED\n"
      "                     (default 9600); FLOW is query (default: ask the plotter's free buffer\n"
      "                     with ESC .B before each block), xon (XON/XOFF), rts (hardware\n"
      "                     handshake) or none\n"
      "  --timeout SECONDS  end the run when the device takes nothing for this long (default 60)\n"
      "  --help             this text\n"
      "  --version          the version\n"
      "\n"
      "GRAPH_DISPLAY chooses where the picture goes, joined with commas:\n"
      "  window, png:FILE, record:FILE, none; unset: a window when a display opens.\n"
      "  With --plot and no display, the picture is drawn without a screen and the\n"
      "  whole plot is sent.\n"
      "\n"
      "Keys: once the end marker is drawn in the bottom-right corner, any key ends the\n"
      "program; keys typed before are dropped. The end of standard input ends the wait too.\n"
      "\n"
      "Exit codes: 0 done, 1 graphics could not start, 2 a bad command line, other numbers\n"
      "the runtime error of the plot target (152 not ready, 160 write fault, ...): see\n"
      "'Exit codes and reports' in README.md.\n",
      n, program.data(), n, program.data());
}

int Answer(const CommandLine& line, std::string_view program) {
  const int n = static_cast<int>(program.size());
  switch (line.what) {
    case Request::Help:
      WriteUsage(stdout, program);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case Request::Version:
      std::printf("%.*s %s\n", n, program.data(), WORLDPLOT_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case Request::Error:
      std::fprintf(stderr, "%.*s: %s\n", n, program.data(), line.message);
      WriteUsage(stderr, program);
      return 2;
    case Request::Run:
      break;
  }
  return 0;
}

}  // namespace oval
