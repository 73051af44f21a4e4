// The preview's options on the command line: a table of good and bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oval/command_line.h"
#include "oval/oval.h"

namespace {

oval::CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  return oval::ParseCommandLine(argv);
}

TEST(PreviewCommandLine, BesideThePlotOrAlone) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool plotterOn, previewOnly, moves;
    uint8_t orientation;
    std::string preview;
  } rows[] = {
      {"BesideThePlot", {"--plot", "a.plt", "--preview", "a.svg"}, true, false, false, 0, "a.svg"},
      {"AloneInPortraitWithMoves", {"--preview=a.svg", "--portrait", "--preview-moves"}, true, true, true, 1, "a.svg"},
      {"Neither", {}, false, false, false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const oval::CommandLine line = Parse(row.args);
    ASSERT_EQ(line.what, oval::Request::Run) << line.message;
    const oval::RunOptions options = oval::OptionsFrom(line);
    EXPECT_EQ(options.PlotterOn, row.plotterOn);
    EXPECT_EQ(options.PreviewOnly, row.previewOnly);
    EXPECT_EQ(options.PreviewMoves, row.moves);
    EXPECT_EQ(options.Orientation, row.orientation);
    EXPECT_EQ(options.Preview, row.preview);
    // Alone, no target is opened with command-line settings.
    if (row.previewOnly) {
      EXPECT_FALSE(options.Port.Active);
    }
  }
}

TEST(PreviewCommandLine, BadArguments) {
  struct Row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"--preview"}, "--preview needs a value"},
      {{"--preview="}, "--preview needs the name of the SVG file to write"},
      {{"--preview", "a.svg", "--preview", "b.svg"}, "--preview is given twice"},
      {{"--preview-moves"}, "--preview-moves needs --preview FILE"},
      {{"--preview-moves=yes", "--preview", "a.svg"}, "--preview-moves takes no value"},
      {{"--plot", "x", "--preview", "x"}, "--preview and --plot name one file"},
      {{"--preview", "a.svg", "--timeout", "5"}, "--timeout needs --plot TARGET"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const oval::CommandLine line = Parse(row.args);
    EXPECT_EQ(line.what, oval::Request::Error);
    EXPECT_EQ(std::string(line.message), row.message);
  }
}

}  // namespace
