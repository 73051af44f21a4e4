// The graphics operations through the record and PNG adapters and the frame.
#include "platform/graphics.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/adapter.h"
#include "display/window/window.h"
#include "platform_testing.h"
#include "screen/screen.h"
#include "support/test_support.h"

namespace {

using platform::testing::PixelAt;
using testsupport::BytesEqual;
using testsupport::ReadFile;

const char* const NotOpenLine = "^BGI Error: Graphics not initialized \\(use InitGraph\\)\r\n$";

class Graphics : public testsupport::PlotFixture {
 protected:
  // DetectGraph and InitGraph as the library calls them; the path is not used.
  static void Open(std::string_view path = "") {
    int16_t driver = 0, mode = 0;
    platform::DetectGraph(driver, mode);
    platform::InitGraph(driver, mode, path);
  }
  std::string RecordText() const { return ReadFile(recordPath_); }
};

TEST_F(Graphics, RecordsEveryDrawingCallExactly) {
  Open();
  platform::ClearDevice();
  platform::SetColor(8);
  platform::MoveTo(0, 474);
  platform::LineTo(638, 474);
  platform::Line(629, 469, 629, 449);
  platform::OutTextXY(1, 0, "kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C");
  uint16_t xAsp = 0, yAsp = 0;  // queries are not recorded
  platform::GetAspectRatio(xAsp, yAsp);
  EXPECT_EQ(platform::GetMaxX() + platform::GetMaxY() + platform::GetMaxColor(), 639 + 479 + 15);
  platform::SetColor(-1);
  platform::MoveTo(-32768, 32767);
  platform::OutTextXY(-3, 5, "");
  platform::OutTextXY(7, 8, "  two  blanks, a tab\tand a CR\r");
  platform::CloseGraph();
  platform::CloseGraph();  // closed already: nothing
  EXPECT_TRUE(
      BytesEqual("InitGraph\n"
                 "ClearDevice\n"
                 "SetColor 8\n"
                 "MoveTo 0 474\n"
                 "LineTo 638 474\n"
                 "Line 629 469 629 449\n"
                 "OutTextXY 1 0 kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C\n"
                 "SetColor -1\n"
                 "MoveTo -32768 32767\n"
                 "OutTextXY -3 5 \n"
                 "OutTextXY 7 8   two  blanks, a tab\tand a CR\r\n"
                 "CloseGraph\n",
                 RecordText()));
}

TEST_F(Graphics, StartStateAndCurrentPosition) {
  platform::screen::DrawLine(0, 100, 639, 100, 3);  // left over from before
  Open("/no/such/directory");                       // the driver is built in
  EXPECT_EQ(platform::GraphResult(), 0);
  EXPECT_EQ(PixelAt(5, 100), 0) << "InitGraph clears the frame";

  platform::LineTo(10, 0);  // from (0, 0) in the highest colour
  EXPECT_EQ(PixelAt(0, 0), 15);
  EXPECT_EQ(PixelAt(10, 0), 15);
  platform::SetColor(0x1C);  // low 4 bits: 12
  platform::LineTo(10, 10);  // from (10, 0)
  EXPECT_EQ(PixelAt(10, 1), 12);
  EXPECT_EQ(PixelAt(10, 10), 12);
  platform::Line(100, 200, 110, 200);  // the position stays at (10, 10)
  EXPECT_EQ(PixelAt(100, 200), 12);
  EXPECT_EQ(PixelAt(110, 200), 12);
  platform::LineTo(20, 10);
  EXPECT_EQ(PixelAt(11, 10), 12);
  platform::MoveTo(300, 300);  // nothing drawn
  EXPECT_EQ(PixelAt(300, 300), 0);
  platform::LineTo(300, 302);
  EXPECT_EQ(PixelAt(300, 301), 12);
  platform::OutTextXY(40, 40, "|");  // top-left corner at (40, 40), current colour
  EXPECT_EQ(PixelAt(43, 40), 12);
  EXPECT_EQ(PixelAt(43, 46), 12);

  platform::ClearDevice();  // frame cleared, position (0, 0), colour kept
  EXPECT_EQ(PixelAt(10, 10), 0);
  EXPECT_EQ(PixelAt(300, 301), 0);
  platform::LineTo(0, 3);
  EXPECT_EQ(PixelAt(0, 0), 12);
  EXPECT_EQ(PixelAt(0, 3), 12);

  platform::CloseGraph();
  Open();  // a second start: the start state again
  EXPECT_EQ(PixelAt(0, 3), 0);
  platform::LineTo(2, 0);
  EXPECT_EQ(PixelAt(1, 0), 15);
  std::vector<std::string> lines = Record();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "InitGraph") << "the record file is emptied by each start";
}

TEST_F(Graphics, OperationsNeedOpenGraphics) {
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"ClearDevice", [] { platform::ClearDevice(); }},
      {"SetColor", [] { platform::SetColor(1); }},
      {"GetMaxColor", [] { platform::GetMaxColor(); }},
      {"MoveTo", [] { platform::MoveTo(1, 1); }},
      {"LineTo", [] { platform::LineTo(1, 1); }},
      {"Line", [] { platform::Line(1, 1, 2, 2); }},
      {"OutTextXY", [] { platform::OutTextXY(1, 1, "x"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), NotOpenLine);  // before InitGraph
    EXPECT_EXIT(
        {
          Open();
          platform::CloseGraph();
          c.call();
        },
        ::testing::ExitedWithCode(1), NotOpenLine);
  }
  // These still answer, and CloseGraph does nothing.
  uint16_t xAsp = 0, yAsp = 0;
  platform::GetAspectRatio(xAsp, yAsp);
  EXPECT_EQ(xAsp, 10000);
  EXPECT_EQ(yAsp, 10000);
  EXPECT_EQ(platform::GetMaxX(), 639);
  EXPECT_EQ(platform::GetMaxY(), 479);
  platform::CloseGraph();
}

TEST_F(Graphics, DetectGraphReadsTheAdapterList) {
  const std::string file = dir_ + "/f";
  const struct {
    const char* name;
    std::string adapterList;
    int16_t driver, mode;
    const char* stderrHas;  // nullptr: nothing on standard error
  } cases[] = {
      {"None", "none", -2, 0, nullptr},
      {"Record", "record:" + file, 9, 2, nullptr},
      {"Png", "png:" + file, 9, 2, nullptr},
      {"Several", "none,png:" + file + ",record:" + file + "2", 9, 2, nullptr},
      {"WindowNotYetOpened", "window", 9, 2, nullptr},
      {"Unknown", "vga", -2, 0, "\"vga\""},
      {"UnknownAmongGood", "record:" + file + ",svga", -2, 0, "\"svga\""},
      {"EmptyPngFile", "png:", -2, 0, "\"png:\""},
      {"EmptyRecordFile", "record:", -2, 0, "\"record:\""},
      {"EmptyItem", "none,", -2, 0, "\"\""},
      {"WrongCase", "PNG:" + file, -2, 0, "\"PNG:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::UseAdapters(c.adapterList);
    int16_t driver = 77, mode = 77;
    testsupport::CaptureFd captured1(STDERR_FILENO);
    platform::DetectGraph(driver, mode);
    std::string err = captured1.Release();
    EXPECT_EQ(driver, c.driver);
    if (c.driver == 9) {
      EXPECT_EQ(mode, c.mode);
    }
    if (c.stderrHas) {
      EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "DetectGraph opens nothing";
  }
}

TEST_F(Graphics, DetectGraphReadsTheEnvironment) {
  platform::testing::ResetGraphics();  // no override: GRAPH_DISPLAY counts
  ASSERT_EQ(setenv("GRAPH_DISPLAY", ("record:" + recordPath_).c_str(), 1), 0);
  Open();
  unsetenv("GRAPH_DISPLAY");
  EXPECT_EQ(platform::GraphResult(), 0);
  platform::CloseGraph();
  EXPECT_TRUE(BytesEqual("InitGraph\nCloseGraph\n", RecordText()));
}

TEST_F(Graphics, UnsetChoosesTheWindowOrHintsAtPng) {
  platform::testing::UseAdapters("");  // as if GRAPH_DISPLAY were unset
  if (platform::window::Available()) GTEST_SKIP() << "a display is there";
  int16_t driver = 0, mode = 0;
  platform::DetectGraph(driver, mode);
  EXPECT_EQ(driver, platform::NoGraphicsDetected);
  testsupport::CaptureFd captured2(STDERR_FILENO);
  platform::InitGraph(driver, mode, "");
  std::string err = captured2.Release();
  EXPECT_LT(platform::GraphResult(), 0);
  EXPECT_NE(err.find("GRAPH_DISPLAY=png:FILE"), std::string::npos) << err;
  EXPECT_EXIT(platform::GetMaxColor(), ::testing::ExitedWithCode(1), NotOpenLine);

  // Asked for explicitly, a window that cannot open is a failed start.
  platform::testing::UseAdapters("window");
  testsupport::CaptureFd captured3(STDERR_FILENO);
  Open();
  err = captured3.Release();
  EXPECT_LT(platform::GraphResult(), 0);
  EXPECT_NE(err.find("window"), std::string::npos) << err;
}

TEST_F(Graphics, NoneGivesNoHint) {
  platform::testing::UseAdapters("none");
  testsupport::CaptureFd captured4(STDERR_FILENO);
  Open();
  EXPECT_EQ(captured4.Release(), "");
  EXPECT_LT(platform::GraphResult(), 0);
}

// --- PNG ---

std::vector<uint8_t> FrameCopy() {
  const uint8_t* p = &platform::screen::Frame[0][0];
  return {p, p + sizeof platform::screen::Frame};
}

// Lines in every colour, text and lines that leave the screen.
void TestDrawing() {
  for (int16_t c = 0; c < 16; ++c) {
    platform::SetColor(c);
    platform::Line(static_cast<int16_t>(20 * c), 100, static_cast<int16_t>(20 * c + 300), 470);
  }
  platform::SetColor(15);
  platform::OutTextXY(1, 0, "kartesisches Oval: ABC xyz 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  platform::SetColor(7);
  platform::MoveTo(-500, 240);
  platform::LineTo(900, 250);
  platform::SetColor(8);
  platform::Line(629, 469, 609, 449);
}

void ExpectPngMatches(const std::string& path, const std::vector<uint8_t>& frame) {
  const testsupport::Png pic = testsupport::ReadPng(path);
  ASSERT_EQ(pic.error, "");
  EXPECT_EQ(pic.width, 640u);
  EXPECT_EQ(pic.height, 480u);
  EXPECT_EQ(ReadFile(path).substr(24, 2), std::string("\x04\x03", 2)) << "IHDR: 4 bits, palette";
  EXPECT_EQ(pic.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(pic.palette.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(pic.palette[i].r, platform::screen::Palette[i].r);
    EXPECT_EQ(pic.palette[i].g, platform::screen::Palette[i].g);
    EXPECT_EQ(pic.palette[i].b, platform::screen::Palette[i].b);
  }
  ASSERT_EQ(pic.index.size(), frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) {
    ASSERT_EQ(pic.index[i], frame[i]) << "pixel (" << i % 640 << ", " << i / 640 << ")";
  }
}

TEST_F(Graphics, PngHoldsTheFrameWhenGraphicsClose) {
  const std::string png = dir_ + "/screen.png";
  platform::testing::UseAdapters("png:" + png + ",record:" + recordPath_);
  Open();
  TestDrawing();
  std::vector<uint8_t> frame = FrameCopy();
  EXPECT_FALSE(std::filesystem::exists(png)) << "put in place only when graphics close";
  platform::CloseGraph();
  ExpectPngMatches(png, frame);
  EXPECT_LT(std::filesystem::file_size(png), 20000u);
  EXPECT_EQ(Record().back(), "CloseGraph");
}

// A picture of its own (the terminal's scaled one) is encoded only where its
// pixels are as many as its sides say and it is no larger than the frame.
TEST(PngPicture, RefusesAPictureOfAnotherSize) {
  struct Case {
    int width, height;
    std::size_t pixels;
    bool encoded;
  };
  for (const Case& c :
       {Case{101, 37, 101 * 37, true}, Case{640, 480, 640 * 480, true}, Case{641, 480, 641 * 480, false},
        Case{640, 481, 640 * 481, false}, Case{0, 10, 0, false}, Case{-4, -4, 16, false}, Case{10, 10, 99, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::string png = "old";
    char reason[64] = "";
    EXPECT_EQ(
        platform::adapters::EncodePng(png, std::string(c.pixels, '\x0F'), c.width, c.height, reason, sizeof reason),
        c.encoded);
    EXPECT_EQ(png.empty(), !c.encoded);
    if (!c.encoded) {
      EXPECT_STREQ(reason, "no picture of that size");
    }
  }
}

TEST_F(Graphics, AdaptersFinishWhenTheProgramEnds) {
  const std::string png = dir_ + "/exit.png";
  platform::testing::UseAdapters("png:" + png + ",record:" + recordPath_);
  EXPECT_EXIT(
      {
        Open();
        TestDrawing();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  // The child's record is complete; the same drawing here gives the frame to compare.
  std::vector<std::string> lines = Record();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Line 629 469 609 449");
  platform::testing::UseAdapters("record:" + dir_ + "/again.txt");
  Open();
  TestDrawing();
  ExpectPngMatches(png, FrameCopy());
}

TEST_F(Graphics, ResetLeavesThePictureUnwritten) {
  const std::string png = dir_ + "/reset.png";
  platform::testing::UseAdapters("png:" + png);
  Open();
  TestDrawing();
  platform::testing::ResetGraphics();
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_EQ(PixelAt(300, 470), 0) << "frame cleared";
  EXPECT_EXIT(platform::SetColor(1), ::testing::ExitedWithCode(1), NotOpenLine);
}

TEST_F(Graphics, FileFaultsAreReported) {
  // No directory to create the file in: a failed start.
  platform::testing::UseAdapters("record:" + recordPath_ + ",png:" + dir_ + "/missing/x.png");
  testsupport::CaptureFd captured5(STDERR_FILENO);
  Open();
  std::string err = captured5.Release();
  EXPECT_LT(platform::GraphResult(), 0);
  EXPECT_NE(err.find(dir_ + "/missing/x.png: No such file or directory"), std::string::npos) << err;
  EXPECT_EXIT(platform::MoveTo(0, 0), ::testing::ExitedWithCode(1), NotOpenLine);

  // A full device: the picture cannot be written, and the run fails.
  platform::testing::UseAdapters("png:/dev/full");
  Open();
  ASSERT_EQ(platform::GraphResult(), 0);
  EXPECT_EXIT(platform::CloseGraph(), ::testing::ExitedWithCode(1),
              "cannot write the picture to /dev/full: No space left on device");
  platform::testing::ResetGraphics();

  // A record that cannot be written is reported once and dropped; the run
  // then fails when graphics close.
  platform::testing::UseAdapters("record:/dev/full");
  testsupport::CaptureFd captured6(STDERR_FILENO);
  Open();
  platform::LineTo(5, 5);
  err = captured6.Release();
  EXPECT_NE(err.find("cannot write the record to /dev/full: No space left on device"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_EQ(PixelAt(5, 5), 15) << "the frame is still drawn";
  EXPECT_EXIT(platform::CloseGraph(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
