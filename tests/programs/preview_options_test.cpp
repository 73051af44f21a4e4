// The preview's options on the command line: a table of good and bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oval/command_line.h"
#include "oval/oval.h"

namespace {

// Feeds argument lists straight to the command-line parser, without starting a program, and checks
// what comes back. Parse turns a row's strings into the pointer list the parser takes; the lists
// begin with the first option, with no program name before it. Good rows go on through OptionsFrom
// and are compared option by option, while bad rows stop at the parsed line and its message. The
// pointers refer to the row's own strings, so args must outlive any use of them; both loops keep
// the row alive that long.
oval::CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  // By reference on purpose: a copy would die at the end of each pass and leave its pointer
  // dangling.
  for (const auto& arg : args) argv.push_back(arg.c_str());
  return oval::ParseCommandLine(argv);
}

TEST(PreviewCommandLine, BesideThePlotOrAloneOnAnySheetWithAnyPens) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // A preview without --plot still expects plotterOn, together with previewOnly; with both
    // options given, only plotterOn is set.
    bool plotterOn, previewOnly, moves;
    uint8_t orientation;
    std::string preview;
    // 0 when --paper is not given, 1 for letter, 2 for a3.
    uint8_t paper;
    int16_t pens;
    // 0 means the option was not given. It cannot clash with a given value, as BadArguments
    // expects 0 to be refused for both.
    int16_t speed = 0, force = 0;
  } rows[] = {
      {"BesideThePlot", {"--plot", "a.plt", "--preview", "a.svg"}, true, false, false, 0, "a.svg", 0, 16},
      {"AloneInPortraitWithMoves",
       {"--preview=a.svg", "--portrait", "--preview-moves"},
       true,
       true,
       true,
       1,
       "a.svg",
       0,
       16},
      {"LetterAndSixPens", {"--plot", "a.plt", "--paper=letter", "--pens", "6"}, true, false, false, 0, "", 1, 6},
      {"A3AloneWithOnePen", {"--paper", "a3", "--pens=1", "--preview", "a.svg"}, true, true, false, 0, "a.svg", 2, 1},
      {"Neither", {}, false, false, false, 0, "", 0, 16},
      {"SpeedAndForce",
       {"--plot", "a.plt", "--pen-speed", "128", "--pen-force=1"},
       true,
       false,
       false,
       0,
       "",
       0,
       16,
       128,
       1},
      {"SlowPreview", {"--preview", "a.svg", "--pen-speed=1"}, true, true, false, 0, "a.svg", 0, 16, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const oval::CommandLine line = Parse(row.args);
    // Ends the whole test at the first row refused, since the options of a failed parse would mean
    // nothing.
    ASSERT_EQ(line.what, oval::Request::Run) << line.message;
    const oval::RunOptions options = oval::OptionsFrom(line);
    EXPECT_EQ(options.PlotterOn, row.plotterOn);
    EXPECT_EQ(options.PreviewOnly, row.previewOnly);
    EXPECT_EQ(options.PreviewMoves, row.moves);
    EXPECT_EQ(options.Orientation, row.orientation);
    EXPECT_EQ(options.Preview, row.preview);
    EXPECT_EQ(options.PaperChoice, row.paper);
    EXPECT_EQ(options.PenCount, row.pens);
    EXPECT_EQ(options.PenSpeed, row.speed);
    EXPECT_EQ(options.PenForce, row.force);
    // Alone, no target is opened with command-line settings.
    if (row.previewOnly) {
      EXPECT_FALSE(options.Port.Active);
    }
  }
}

TEST(PreviewCommandLine, BadArguments) {
  struct Row {
    // Rows about a bad value also name a target, so that the value is what is refused: --pens 17
    // with --plot x reports the number, --pens 8 alone the lack of a target.
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"--preview"}, "--preview needs a value"},
      {{"--preview="}, "--preview needs the name of the SVG file to write"},
      {{"--preview", "a.svg", "--preview", "b.svg"}, "--preview is given twice"},
      {{"--preview-moves"}, "--preview-moves needs --preview FILE"},
      {{"--preview-moves=yes", "--preview", "a.svg"}, "--preview-moves takes no value"},
      {{"--plot", "x", "--preview", "x"}, "--preview and --plot name one file"},
      {{"--plot", "-", "--preview", "-"}, "--preview and --plot name one file"},  // both on standard output
      {{"--preview", "a.svg", "--timeout", "5"}, "--timeout needs --plot TARGET"},
      {{"--paper", "a5", "--plot", "x"}, "--paper: 'a5' is no paper (a4, letter or a3)"},
      {{"--paper", "letter"}, "--paper needs --plot TARGET or --preview FILE"},
      {{"--pens", "17", "--plot", "x"}, "--pens: '17' is no number of pens (1 to 16)"},
      {{"--pens", "0", "--plot", "x"}, "--pens: '0' is no number of pens (1 to 16)"},
      {{"--pens", "8"}, "--pens needs --plot TARGET or --preview FILE"},
      {{"--pens", "8", "--pens", "6", "--plot", "x"}, "--pens is given twice"},
      {{"--pen-speed", "0", "--plot", "x"}, "--pen-speed: '0' is no pen speed (1 to 128 cm/s)"},
      {{"--pen-speed", "129", "--plot", "x"}, "--pen-speed: '129' is no pen speed (1 to 128 cm/s)"},
      {{"--pen-speed", "2.5", "--plot", "x"}, "--pen-speed: '2.5' is no pen speed (1 to 128 cm/s)"},
      {{"--pen-speed", "20"}, "--pen-speed needs --plot TARGET or --preview FILE"},
      {{"--pen-force", "9", "--plot", "x"}, "--pen-force: '9' is no pen force (1 to 8)"},
      {{"--pen-force", "0", "--preview", "x.svg"}, "--pen-force: '0' is no pen force (1 to 8)"},
      {{"--pen-force", "3", "--pen-force", "3", "--plot", "x"}, "--pen-force is given twice"},
  };
  for (const Row& row : rows) {
    // The expected message stands in for a row name; the two rows where --preview and --plot name
    // one file share theirs.
    SCOPED_TRACE(row.message);
    const oval::CommandLine line = Parse(row.args);
    EXPECT_EQ(line.what, oval::Request::Error);
    // The whole text is compared, so a change of wording in the parser has to be made in the table
    // too.
    EXPECT_EQ(std::string(line.message), row.message);
  }
}

}  // namespace
