// The three examples, run as a user runs them in a scratch directory, each
// checked by the files it leaves and what it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::ExitedWith;
using testsupport::ReadFile;

class Examples : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  testsupport::Outcome RunExample(const char* exe, std::vector<std::string> args,
                                  std::vector<std::string> set = {}) const {
    return testsupport::Run({.exe = exe, .args = std::move(args), .cwd = dir_, .set = std::move(set)});
  }
  std::string dir_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The PNG example draws the sine page; the plot example draws the same page
// on the screen (with the end marker ClosePlot adds) and sends it as HP-GL/2.
TEST_F(Examples, SinePageIntoAPngAndTheSamePageToAPlotFile) {
  const auto png = RunExample(SINE_PNG_EXE, {"sine.png"});
  ASSERT_TRUE(ExitedWith(png, 0)) << png.err;
  EXPECT_EQ(png.out, "drew y = sin x into sine.png\n");
  const testsupport::Png picture = testsupport::ReadPng(Path("sine.png"));
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.width, 640u);
  ASSERT_EQ(picture.height, 480u);
  // The curve (colour 14) runs across the window (its last point at x = 3.55
  // maps to column 637, the border to 639), and the legend (colour 15)
  // stands in its first rows.
  for (unsigned x = 1; x <= 637; ++x) {
    bool curve = false;
    for (unsigned y = 0; y < 480; ++y) curve = curve || picture.IndexAt(x, y) == 14;
    ASSERT_TRUE(curve) << "column " << x;
  }
  unsigned legend = 0;
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 640; ++x) legend += picture.IndexAt(x, y) == 15 ? 1 : 0;
  }
  EXPECT_GT(legend, 100u);

  const auto plot = RunExample(SINE_PLOT_EXE, {"sine.plt"}, {"GRAPH_DISPLAY=png:" + Path("screen.png")});
  ASSERT_TRUE(ExitedWith(plot, 0)) << plot.err;
  EXPECT_EQ(plot.err, "sent y = sin x to sine.plt\n");
  const testsupport::Png screen = testsupport::ReadPng(Path("screen.png"));
  ASSERT_EQ(screen.error, "");
  unsigned differ = 0;
  for (unsigned y = 0; y < 480; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      const bool marker = x >= 609 && x <= 629 && y >= 449 && y <= 469;
      if (!marker && screen.IndexAt(x, y) != picture.IndexAt(x, y)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0u) << "the same page";

  const std::string stream = ReadFile(Path("sine.plt"));
  const std::string start =
      "\x1b"
      "E\x1b%0BIN;IP;IW;VS20;SP1RO90PW0.1PU;PA0,0;SP8;";
  const std::string end =
      "SP0;\x1b"
      "E";
  EXPECT_EQ(stream.substr(0, start.size()), start);
  ASSERT_GE(stream.size(), end.size());
  EXPECT_EQ(stream.substr(stream.size() - end.size()), end);
  EXPECT_EQ(Count(stream, "SP14;PD;"), 135u) << "the curve's lines";
  EXPECT_EQ(Count(stream, "SP14;SI0.09,0.2;LBsin x\x03;"), 1u) << "the curve's name";
  EXPECT_EQ(Count(stream, "LBy = sin x, x from -3.2 to 3.55\x03;"), 1u) << "the legend";
}

// The outputs picked in code: a PNG, a record and a plot file; a plot file
// that cannot be opened is the program's to answer, and the screen outputs
// are still written.
TEST_F(Examples, OutputsPickedInCode) {
  const auto all = RunExample(CHOOSE_OUTPUTS_EXE, {dir_});
  ASSERT_TRUE(ExitedWith(all, 0)) << all.err;
  EXPECT_EQ(all.out, "drew " + dir_ + "/grid.png and " + dir_ + "/grid.txt and " + dir_ + "/grid.plt\n");
  testsupport::ExpectCompletePng(Path("grid.png"));
  const std::string record = ReadFile(Path("grid.txt"));
  // The diagonal from far outside to far outside, clipped: corner to top edge.
  EXPECT_EQ(Count(record, "MoveTo 0 473\nSetColor 12\nLineTo 465 8\n"), 1u);
  EXPECT_EQ(Count(record, "OutTextXY 47 419 (0, 0)\n"), 1u);
  EXPECT_EQ(record.substr(record.size() - 11), "CloseGraph\n") << "no end marker";
  const std::string stream = ReadFile(Path("grid.plt"));
  EXPECT_EQ(stream.substr(stream.size() - 6),
            "SP0;\x1b"
            "E");

  std::filesystem::remove_all(dir_);
  std::filesystem::create_directory(dir_);
  const auto noPlot = RunExample(CHOOSE_OUTPUTS_EXE, {dir_, dir_ + "/nope/grid.plt"});
  ASSERT_TRUE(ExitedWith(noPlot, 0)) << noPlot.err;
  EXPECT_EQ(noPlot.out,
            "no plot file: runtime error 3 at 0001:0002\ndrew " + dir_ + "/grid.png and " + dir_ + "/grid.txt\n");
  EXPECT_EQ(noPlot.err, "");
  testsupport::ExpectCompletePng(Path("grid.png"));
  EXPECT_EQ(ReadFile(Path("grid.txt")), record) << "the same screen without the plotter";
}

}  // namespace
