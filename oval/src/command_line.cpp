// The command line of the oval programs: parsed without side effects, then
// answered (help, version, error) or handed to the main sequence.
#include "oval/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <string>

#include "system_names.h"
#include "worldplot/worldplot.h"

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

bool ParsePaper(std::string_view text, uint8_t& paper) {
  for (uint8_t i = 0; i < std::size(worldplot::PaperSheets); ++i) {
    if (text == worldplot::PaperSheets[i].Name) {
      paper = i;
      return true;
    }
  }
  return false;
}

enum class Id : uint8_t {
  Plot,
  Portrait,
  Serial,
  Timeout,
  Preview,
  PreviewMoves,
  Paper,
  Pens,
  PenSpeed,
  PenForce,
  ResumeAt,
  Help,
  Version
};
enum class Role : uint8_t {
  Plot,          // the option that turns plotter output on
  NeedsPlot,     // an error without --plot
  Preview,       // the SVG preview, beside --plot or alone
  NeedsPreview,  // an error without --preview
  NeedsEither,   // an error without --plot or --preview
  Page,          // the same, shown with --plot, and its error names --plot alone
  Answer,        // answered instead of a run; may be given more than once
};

// The options: what is parsed, and what the usage and the synopsis show.
// `value` names the option's value, empty when it takes none; `help` is the
// text of the usage's second column: one paragraph per '\n', each broken to
// the usage's width, a paragraph that opens with two spaces a row of a table
// whose second column its broken lines keep.
struct Option {
  Id id;
  std::string_view name;
  std::string_view alias;  // a short spelling, shown before the name
  std::string_view value;
  Role role;
  std::string_view help;
};
constexpr Option Options[] = {
    {Id::Plot, "--plot", "", "TARGET", Role::Plot,
     "also send the drawing as HP-GL/2 to TARGET:\n"
     "  FILE            a plot file (created or emptied)\n"
     "  -               standard output: | lp -d QUEUE -o raw, | nc -N HOST 9100\n"
     "  Lpt1            the printer port " WORLDPLOT_PRINTER_PORTS_HELP "\n"
     "  COM1            the serial port " WORLDPLOT_SERIAL_PORTS_HELP "\n"
     "  /dev/...        a device; never created\n"
     "  tcp:HOST:PORT   a printer's raw port, usually 9100"},
    {Id::Portrait, "--portrait", "", "", Role::Page, "the unrotated page (default: the rotated landscape page)"},
    {Id::Serial, "--serial", "", "SPEED[,FLOW]", Role::NeedsPlot,
     "a serial target at SPEED (default 9600), raw, 8 data bits, no parity, 1 stop bit; FLOW is query (the "
     "default: the plotter's free buffer asked with ESC .B, and no more sent than it has room for), xon "
     "(XON/XOFF), rts (hardware handshake) or none; a terminal device gets 9600,query without it"},
    {Id::Timeout, "--timeout", "", "SECONDS", Role::NeedsPlot,
     "end the run when the device takes nothing for this long (default 60; 300 for a network printer, which "
     "shows what it reads only as its buffer empties)"},
    {Id::Preview, "--preview", "", "FILE.svg", Role::Preview,
     "the plot page as an SVG picture, read from the stream itself: beside --plot TARGET, or alone (the stream "
     "then goes only to the preview); - is standard output"},
    {Id::PreviewMoves, "--preview-moves", "", "", Role::NeedsPreview,
     "the pen-up moves in the preview too, faint and dashed"},
    {Id::Paper, "--paper", "", "PAPER", Role::NeedsEither,
     "the sheet: a4 (default), letter or a3; the drawing keeps A4's scale where it fits (a3) and is fitted to the "
     "plotter area where not (letter), which a line says"},
    {Id::Pens, "--pens", "", "N", Role::NeedsEither,
     "the plotter's pens, 1 to 16 (default 16): colour c above N is drawn with pen ((c - 1) mod N) + 1; pen 0 "
     "still puts the pen away; with 1 pen no pen is selected after the first"},
    {Id::PenSpeed, "--pen-speed", "", "CM_PER_S", Role::NeedsEither,
     "the pen speed in cm/s, 1 to 128 (default 20, the set-up's VS20)"},
    {Id::PenForce, "--pen-force", "", "N", Role::NeedsEither,
     "the pen force, 1 (lightest) to 8, sent as FS N (default: none, the plotter's own)"},
    {Id::ResumeAt, "--resume-at", "", "N", Role::NeedsEither,
     "go on with a plot that ended early, from byte N of its stream, as the line at its end says: the set-up, "
     "the pen up at its place, the pen in hand, and the rest of the stream"},
    {Id::Help, "--help", "-h", "", Role::Answer, "this text"},
    {Id::Version, "--version", "", "", Role::Answer, "the version and the licence"},
};
constexpr std::size_t HelpColumn = 21;  // where the usage's second column starts
constexpr std::size_t UsageWidth = 79;  // no line of the usage is longer

const Option* Find(std::string_view name) {
  for (const Option& option : Options) {
    if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
  }
  return nullptr;
}

constexpr std::size_t Index(Id id) {
  for (std::size_t i = 0; i < std::size(Options); ++i) {
    if (Options[i].id == id) return i;
  }
  return 0;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> args) {
  CommandLine line{};
  line.what = Request::Run;
  line.port = {false, false, DefaultSpeed, worldplot::SerialFlow::Query, DefaultTimeoutSeconds};
  line.pens = 16;
  bool given[std::size(Options)] = {};
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded) return Failed(line, "unexpected argument '%.*s'", static_cast<int>(arg.size()), arg.data());
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t equals = arg.find('='); StartsWith(arg, "--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    const Option* option = Find(name);
    if (!option) {
      if (StartsWith(arg, "-") && arg != "-") {
        return Failed(line, "unknown option '%.*s'", static_cast<int>(arg.size()), arg.data());
      }
      return Failed(line, "unexpected argument '%.*s'", static_cast<int>(arg.size()), arg.data());
    }
    const bool takesValue = !option->value.empty();
    if (takesValue && !hasValue) {
      if (i + 1 == args.size()) return Failed(line, "%.*s needs a value", static_cast<int>(name.size()), name.data());
      value = args[++i];
    } else if (!takesValue && hasValue) {
      return Failed(line, "%.*s takes no value", static_cast<int>(name.size()), name.data());
    }
    bool& seen = given[option - Options];
    if (seen && option->role != Role::Answer) {
      return Failed(line, "%.*s is given twice", static_cast<int>(option->name.size()), option->name.data());
    }
    seen = true;

    switch (option->id) {
      case Id::Plot:
        line.plot = true;
        line.target = value;
        break;
      case Id::Portrait:
        line.portrait = true;
        break;
      case Id::Serial: {
        const std::size_t comma = value.find(',');
        const std::string_view speed = value.substr(0, comma);
        if (!speed.empty()) {
          uint32_t bits = 0;
          bool known = ParseCount(speed, 115200, bits);
          if (known) known = std::find(std::begin(Speeds), std::end(Speeds), bits) != std::end(Speeds);
          if (!known) {
            return Failed(line,
                          "--serial: '%.*s' is no serial speed (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, "
                          "57600 or 115200)",
                          static_cast<int>(speed.size()), speed.data());
          }
          line.port.Speed = bits;
        }
        if (comma != std::string_view::npos && !ParseFlow(value.substr(comma + 1), line.port.Flow)) {
          const std::string_view flow = value.substr(comma + 1);
          return Failed(line, "--serial: '%.*s' is no flow mode (query, xon, rts or none)",
                        static_cast<int>(flow.size()), flow.data());
        }
        if (speed.empty() && comma == std::string_view::npos) return Failed(line, "--serial needs SPEED[,FLOW]");
        break;
      }
      case Id::Timeout:
        if (!ParseCount(value, 86400, line.port.TimeoutSeconds)) {
          return Failed(line, "--timeout: '%.*s' is no number of seconds (1 to 86400)", static_cast<int>(value.size()),
                        value.data());
        }
        break;
      case Id::Preview:
        line.preview = value;
        break;
      case Id::PreviewMoves:
        line.previewMoves = true;
        break;
      case Id::Paper:
        if (!ParsePaper(value, line.paper)) {
          return Failed(line, "--paper: '%.*s' is no paper (a4, letter or a3)", static_cast<int>(value.size()),
                        value.data());
        }
        break;
      case Id::Pens: {
        uint32_t pens = 0;
        if (!ParseCount(value, 16, pens)) {
          return Failed(line, "--pens: '%.*s' is no number of pens (1 to 16)", static_cast<int>(value.size()),
                        value.data());
        }
        line.pens = static_cast<int16_t>(pens);
        break;
      }
      case Id::PenSpeed:
      case Id::PenForce: {
        const bool speed = option->id == Id::PenSpeed;
        uint32_t n = 0;
        if (!ParseCount(value, speed ? 128 : 8, n)) {
          return Failed(line,
                        speed ? "--pen-speed: '%.*s' is no pen speed (1 to 128 cm/s)"
                              : "--pen-force: '%.*s' is no pen force (1 to 8)",
                        static_cast<int>(value.size()), value.data());
        }
        (speed ? line.penSpeed : line.penForce) = static_cast<int16_t>(n);
        break;
      }
      case Id::ResumeAt:
        if (value != "0" && !ParseCount(value, UINT32_MAX, line.resumeAt)) {
          return Failed(line, "--resume-at: '%.*s' is no byte of the stream (0 to %u)", static_cast<int>(value.size()),
                        value.data(), UINT32_MAX);
        }
        break;
      case Id::Help:
      case Id::Version:
        break;
    }
  }

  // An answer wins over a run, help over the version.
  for (const Option& option : Options) {
    if (option.role == Role::Answer && given[&option - Options]) {
      line.what = option.id == Id::Help ? Request::Help : Request::Version;
      return line;
    }
  }
  const bool serialGiven = given[Index(Id::Serial)];
  const bool previewGiven = given[Index(Id::Preview)];
  if (line.previewMoves && !previewGiven) return Failed(line, "--preview-moves needs --preview FILE");
  if (previewGiven && (line.preview.empty() || StartsWith(line.preview, "--")))
    return Failed(line, "--preview needs the name of the SVG file to write");
  if (previewGiven && line.plot && line.preview == line.target)
    return Failed(line, "--preview and --plot name one file");
  if (!line.plot) {
    for (const Option& option : Options) {
      if (!given[&option - Options]) continue;
      const bool either = option.role == Role::NeedsEither || option.role == Role::Page;
      if (option.role == Role::NeedsPlot || (either && !previewGiven)) {
        const bool both = option.role == Role::NeedsEither;
        return Failed(line, "%.*s needs --plot TARGET%s", static_cast<int>(option.name.size()), option.name.data(),
                      both ? " or --preview FILE" : "");
      }
    }
    return line;
  }
  const std::string_view target = line.target;
  if (target.empty() || StartsWith(target, "--"))
    return Failed(line, "--plot needs a target: a file, -, Lpt1, COM1, a device or tcp:HOST:PORT");
  if (target.size() > worldplot::PlotNameMax) {
    return Failed(line, "--plot: the target is longer than %u characters",
                  static_cast<unsigned>(worldplot::PlotNameMax));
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
  // A network printer shows what it reads only as its buffer empties, which
  // a slow one takes a minute or more for: its own longer limit.
  if (kind == PlotTargetKind::Network && !given[Index(Id::Timeout)]) line.port.TimeoutSeconds = NetworkTimeoutSeconds;
  return line;
}

std::string ResumeCommand(std::string_view program, std::span<const char* const> args) {
  std::string command(program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--resume-at") {
      ++i;
      continue;
    }
    if (StartsWith(arg, "--resume-at=")) continue;
    command.push_back(' ');
    const bool plain = !arg.empty() && arg.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_-+=.,/:@%") == std::string_view::npos;
    if (plain) {
      command.append(arg);
      continue;
    }
    // In single quotes, each single quote as '\''.
    command.push_back('\'');
    for (char c : arg) {
      if (c == '\'') {
        command.append("'\\''");
      } else {
        command.push_back(c);
      }
    }
    command.push_back('\'');
  }
  return command.append(" --resume-at ");
}

CommandLine RefuseStreamToTerminal(const CommandLine& line, bool outputIsTerminal) {
  if (line.what != Request::Run || !outputIsTerminal) return line;
  if (line.plot && line.target.empty()) {
    return Failed(line,
                  "--plot -: standard output is a terminal; redirect it (> oval.plt, | lp -d QUEUE -o raw) "
                  "or name a file (--plot oval.plt)");
  }
  if (line.preview == "-") {
    return Failed(line,
                  "--preview -: standard output is a terminal; redirect it (> oval.svg) or name a file "
                  "(--preview oval.svg)");
  }
  return line;
}

namespace {

// Writes text with the cursor at column `at`, broken at spaces so that no
// line is longer than UsageWidth, each further line from column `hang`, and
// ends the line. A word longer than a whole line stands alone on its line.
void WriteWrapped(std::FILE* to, std::string_view text, std::size_t at, std::size_t hang) {
  std::size_t column = at;
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (word.empty()) continue;
    if (!lineEmpty && column + 1 + word.size() > UsageWidth) {
      std::fprintf(to, "\n%*s", static_cast<int>(hang), "");
      column = hang;
      lineEmpty = true;
    }
    std::fprintf(to, "%s%.*s", lineEmpty ? "" : " ", static_cast<int>(word.size()), word.data());
    column += word.size() + (lineEmpty ? 0 : 1);
    lineEmpty = false;
  }
  std::fprintf(to, "\n");
}

// What an option needs beside it, said after its help.
std::string_view Needs(Role role) {
  switch (role) {
    case Role::NeedsPlot:
      return "; needs --plot";
    case Role::NeedsPreview:
      return "; needs --preview";
    case Role::NeedsEither:
    case Role::Page:
      return "; needs --plot or --preview";
    case Role::Plot:
    case Role::Preview:
    case Role::Answer:
      break;
  }
  return "";
}

// "  --plot TARGET" (with its short spelling first: "  -h, --help") and its
// help in the column after it; a name too wide for the column has its help
// on the lines below. A row of a table in the help ("  FILE   a plot
// file") keeps its second column on the lines it is broken into.
void WriteOption(std::FILE* to, const Option& option) {
  std::string head = "  ";
  if (!option.alias.empty()) head.append(option.alias).append(", ");
  head.append(option.name);
  if (!option.value.empty()) head.append(" ").append(option.value);
  std::fprintf(to, "%s", head.c_str());
  std::size_t column = head.size();
  if (column + 2 > HelpColumn) {
    std::fprintf(to, "\n");
    column = 0;
  }
  const std::string help = std::string(option.help).append(Needs(option.role));
  for (std::string_view rest = help; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t start = HelpColumn;
    if (StartsWith(text, "  ")) {
      // A row: its first column as it is written, moved left so that its
      // second column starts where the help does.
      const std::size_t gap = text.find("  ", text.find_first_not_of(' '));
      const std::size_t second = gap == std::string_view::npos ? gap : text.find_first_not_of(' ', gap);
      if (second != std::string_view::npos) {
        const std::size_t left = second < HelpColumn ? HelpColumn - second : 0;
        if (column > left) std::fprintf(to, "\n");
        std::fprintf(to, "%*s%.*s", static_cast<int>(left), "", static_cast<int>(second), text.data());
        start = left + second;
        text.remove_prefix(second);
        column = start;
      }
    }
    if (column < start) std::fprintf(to, "%*s", static_cast<int>(start - column), "");
    WriteWrapped(to, text, start, start);
    column = 0;
  }
}

}  // namespace

void WriteUsage(std::FILE* to, std::string_view program) {
  const int n = static_cast<int>(program.size());
  // One short line for each way to run: the screen alone, with the plot,
  // with the preview, and the answers.
  std::string plot;
  std::string preview;
  std::string answers;
  for (const Option& option : Options) {
    std::string word(option.name);
    if (!option.value.empty()) word.append(" ").append(option.value);
    if (option.role == Role::Plot) plot = word;
    if (option.role == Role::Preview) preview = word;
    if (option.role == Role::Answer) {
      if (!option.alias.empty()) answers.append(answers.empty() ? "" : " | ").append(option.alias);
      answers.append(answers.empty() ? "" : " | ").append(word);
    }
  }
  std::fprintf(to,
               "Usage: %.*s\n"
               "       %.*s %s [OPTION]...\n"
               "       %.*s %s [OPTION]...\n"
               "       %.*s %s\n"
               "\n",
               n, program.data(), n, program.data(), plot.c_str(), n, program.data(), preview.c_str(), n,
               program.data(), answers.c_str());
  WriteWrapped(to,
               "Draws the oval on the screen. --plot also sends the drawing as HP-GL/2 to a plotter, a printer or a "
               "file; --preview draws the plot page into an SVG file. Without options plotter output is off.",
               0, 0);
  std::fprintf(to, "\n");
  for (const Option& option : Options) WriteOption(to, option);
  std::fprintf(to, "  --%*sends the options\n\n", static_cast<int>(HelpColumn - 4), "");
  WriteWrapped(to, "GRAPH_DISPLAY chooses where the picture goes; several are joined with commas:", 0, 0);
  constexpr std::size_t WordColumn = 15;  // where a display word's meaning starts
  std::string defaults;
  for (const worldplot::DisplayWord& word : worldplot::DisplayWords()) {
    std::fprintf(to, "  %-*s ", static_cast<int>(WordColumn - 3), word.Word.c_str());
    WriteWrapped(to, word.Meaning, std::max(WordColumn, word.Word.size() + 3), WordColumn);
    if (word.Default) defaults.append(defaults.empty() ? "" : ", ").append(word.Word);
  }
  const std::string unset = "Unset or empty, the first that can be shown of: " + defaults +
                            " (a window where a display opens, the terminal where standard output is one and TERM "
                            "is not dumb); with none of them graphics cannot start: exit code 1 and a line that says "
                            "what to set; with --plot the picture is drawn without a screen and the whole plot is "
                            "sent.";
  WriteWrapped(to, unset, 0, 0);
  std::fprintf(to, "\n");
  WriteWrapped(to,
               "Keys: once the end marker is drawn in the bottom-right corner, any key ends the program; keys typed "
               "before are dropped. The end of standard input ends the wait too.",
               0, 0);
  std::fprintf(to, "\n");
  const std::string codes =
      "Exit codes: 0 done, 1 graphics could not start, 2 a bad command line, other numbers the "
      "runtime error of the plot target (152 not ready, 160 write fault, ...): see 'man " +
      std::string(program) + "'.";
  WriteWrapped(to, codes, 0, 0);
}

namespace {

// What went to standard output has reached it, or standard error says why
// not (a full disk, a closed pipe or stream), as the system's tools say it.
int Written(std::string_view program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int err = errno;
  // CR LF, as every line the program writes on standard error.
  std::fprintf(stderr, "%.*s: write error%s%s\r\n", static_cast<int>(program.size()), program.data(),
               err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
  return 1;
}

}  // namespace

int Answer(const CommandLine& line, std::string_view program) {
  const int n = static_cast<int>(program.size());
  errno = 0;
  switch (line.what) {
    case Request::Help:
      WriteUsage(stdout, program);
      return Written(program);
    case Request::Version:
      std::printf(
          "%.*s %s\n"
          "Copyright (c) 2026-2027 the worldplot authors\n"
          "MIT License: free to use, copy, change and pass on; the LICENSE file has the terms.\n",
          n, program.data(), WORLDPLOT_VERSION);
      return Written(program);
    case Request::Error:
      // CR LF, as every line the program writes on standard error.
      std::fprintf(stderr, "%.*s: %s\r\nTry '%.*s --help' for more information.\r\n", n, program.data(), line.message,
                   n, program.data());
      return 2;
    case Request::Run:
      break;
  }
  return 0;
}

}  // namespace oval
