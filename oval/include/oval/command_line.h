// The command line of the oval programs. Without arguments a program runs as
// it always has: plotter output off, nothing read. ParseCommandLine is a pure
// function of the arguments; the program acts on what it returns.
//
//   --plot TARGET       plotter output on, the stream to TARGET: a file, "-"
//                       (standard output), Lpt1, COM1, a device path, or
//                       tcp:HOST:PORT (a printer's raw port)
//   --portrait          Orientation 1 (the unrotated page); needs --plot
//   --serial SPEED[,FLOW]  a serial target at SPEED (9600) with FLOW one of
//                       query (the default), xon, rts, none; COM1 and every
//                       terminal device get 9600,query without it
//   --timeout SECONDS   stall limit of a device target (60); needs --plot
//   --preview FILE.svg  the SVG picture of the plot page, read from the stream;
//                       with --plot beside the plot, alone with no plot target
//   --preview-moves     the pen-up moves in the preview too; needs --preview
//   --paper a4|letter|a3  the sheet the plot is laid on (a4); needs --plot or --preview
//   --pens N            the plotter's pens, 1 to 16 (16): higher colour numbers fold
//                       onto them; needs --plot or --preview
//   --pen-speed CM_PER_S  the set-up's pen speed, 1 to 128 (VS20 without it);
//                       needs --plot or --preview
//   --pen-force N       an FS N in the set-up, 1 to 8 (none without it); needs
//                       --plot or --preview
//   --resume-at N       a plot that ended early goes on from byte N of its
//                       stream; needs --plot or --preview
//   --help (-h), --version
//   --                  ends the options
// Each option may also be written --name=VALUE. An option given twice, an
// unknown one, a missing or bad value or any other argument is an error.
// The options are one table in command_line.cpp, which the parser and the
// usage both read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "worldplot/worldplot.h"

namespace oval {

enum class Request : uint8_t {
  Run,      // draw, with the settings below
  Help,     // print the usage on standard output, exit 0
  Version,  // print the version, exit 0
  Error,    // print Message and "Try 'PROGRAM --help' ..." on standard error, exit 2, draw nothing
};

struct CommandLine {
  Request what;
  bool plot;                           // --plot given: plotter output on
  std::string_view target;             // the channel's name: TARGET, or "" for "-"
  bool portrait;                       // Orientation 1 instead of 0
  worldplot::PlotTargetSettings port;  // Active when Plot; Serial for a serial target
  std::string_view preview;            // --preview FILE, else ""
  bool previewMoves;                   // --preview-moves
  uint8_t paper;                       // --paper: the index into worldplot::PaperSheets (0, a4)
  int16_t pens;                        // --pens N (16)
  int16_t penSpeed;                    // --pen-speed CM_PER_S, else 0
  int16_t penForce;                    // --pen-force N, else 0
  uint32_t resumeAt;                   // --resume-at N, else 0
  char message[160];                   // Error: the one line, without a line end
};

inline constexpr uint32_t DefaultSpeed = 9600;
inline constexpr uint32_t DefaultTimeoutSeconds = 60;   // --timeout where none is given
inline constexpr uint32_t NetworkTimeoutSeconds = 300;  // the same for a network printer

// args are the arguments after the program's name.
CommandLine ParseCommandLine(std::span<const char* const> args);

// A Run whose plot stream or preview goes to standard output ("--plot -",
// "--preview -") while that is a terminal becomes an Error: the stream or
// the SVG would be shown there as text. Any other line comes back as it is.
CommandLine RefuseStreamToTerminal(const CommandLine& line, bool outputIsTerminal);

// The usage text for `program`: the options from the option table, every
// word GRAPH_DISPLAY takes from the display's list (worldplot::DisplayWords)
// and what happens when it is unset, the keys, the exit codes.
void WriteUsage(std::FILE* to, std::string_view program);

// The command that repeats a run of `program` with `args` (the arguments
// after its name) to plot what is left of it, but for the byte to go on
// from: every argument but a --resume-at, each quoted for a POSIX shell where
// it needs to be, then " --resume-at ".
std::string ResumeCommand(std::string_view program, std::span<const char* const> args);

// Acts on a parsed command line that is not a Run: help, version or error.
// Returns the exit code (0 or 2).
int Answer(const CommandLine& line, std::string_view program);

}  // namespace oval
