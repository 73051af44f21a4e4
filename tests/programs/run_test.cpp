// The real programs, run headless: the record of their graphics calls and the
// PNG of their frame.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::ExitedWith;
using testsupport::Input;
using testsupport::ReadLines;

// Starts the built ovalboth and ovalone executables as child processes and compares what they
// leave behind with exact expectations. GRAPH_DISPLAY sends the drawing to a text record, one
// graphics call per line, and in some tests also to a PNG; both lie in a directory made new for
// each test. The record is read front to back: each helper takes an index, checks its section and
// returns the index behind it, so the sections must be checked in drawing order. Other tests look
// at the palette indices in the PNG, at the command line's answers, and at how the final wait for
// a key ends.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir(); }
  // Runs even after a failed ASSERT in the test body, so a failing test leaves no directory
  // behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The keys become a file on the child's standard input. With the default of no keys the program
  // meets end of input at its final wait and ends by itself, so a plain Run needs no typing. Both
  // output paths are stored for the test to read afterwards, and a second Run in the same test
  // reuses them.
  testsupport::Outcome Run(const std::string& exe, std::string keys = {}) {
    png_ = dir_ + "/frame.png";
    record_ = dir_ + "/record.txt";
    return testsupport::Run({.exe = exe,
                             .set = {"GRAPH_DISPLAY=png:" + png_ + ",record:" + record_},
                             .input = Input::Bytes,
                             .bytes = std::move(keys)});
  }
  std::string dir_, png_, record_;
};

// Position of the first occurrence of `sequence` in `lines` from `from` on.
std::size_t Find(const std::vector<std::string>& lines, const std::vector<std::string>& sequence,
                 std::size_t from = 0) {
  // Without a match std::search gives the end, so the result is lines.size(), not npos. The
  // callers compare with 0, which demands that the sequence opens the record. `from` must not
  // exceed lines.size().
  auto it =
      std::search(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), sequence.begin(), sequence.end());
  return static_cast<std::size_t>(it - lines.begin());
}

// The marker is the square from (609, 449) to (629, 469) with both diagonals, set to colour 8 once
// for all six lines. CloseGraph belongs to it because tests compare this list with the whole rest
// of the record: one extra call after the marker fails them.
const std::vector<std::string> EndMarker = {
    "SetColor 8",           "Line 629 469 629 449", "Line 629 449 609 449", "Line 609 449 609 469",
    "Line 609 469 629 469", "Line 629 469 609 449", "Line 609 469 629 449", "CloseGraph"};

// Here the colour is set again before each side, unlike in the end marker, and the path returns to
// its start point (0, 474).
const std::vector<std::string> Frame = {"MoveTo 0 474", "SetColor 8", "LineTo 638 474", "SetColor 8",  "LineTo 638 8",
                                        "SetColor 8",   "LineTo 0 8", "SetColor 8",     "LineTo 0 474"};

// Checks the curve section from `at`: per branch one move to its start point
// and n + 1 lines in colour 15, the first to the start point itself.
std::size_t ExpectBranches(const std::vector<std::string>& lines, std::size_t at,
                           const std::vector<std::string>& startPoints, int lineCount) {
  // A branch takes 1 + 2 * lineCount entries: with 201 lines that is 403, so two branches move
  // `at` on by 806. A record that ends too early makes lines.at() throw, which fails the test
  // instead of reading past the end.
  for (const auto& startPoint : startPoints) {
    SCOPED_TRACE(startPoint);
    EXPECT_EQ(lines.at(at), "MoveTo " + startPoint);
    ++at;
    // `at` is now on the first SetColor, so the line's target is one entry further. This first
    // line has no length, since it goes to the point just moved to.
    EXPECT_EQ(lines.at(at + 1), "LineTo " + startPoint);
    for (int i = 0; i < lineCount; ++i, at += 2) {
      // Later points are checked for their form, not their coordinates. The first bad pair ends
      // the check, because after a shift by one entry each following pair would fail too.
      if (lines.at(at) != "SetColor 15" || lines.at(at + 1).rfind("LineTo ", 0) != 0) {
        ADD_FAILURE() << "curve line " << i << ": " << lines.at(at) << " / " << lines.at(at + 1);
        return at;
      }
    }
  }
  return at;
}

// Checks the legend from `at`: colour 15, then the eight lines 10 pixels apart.
std::size_t ExpectLegend(const std::vector<std::string>& lines, std::size_t at, const std::string& line2,
                         const std::string& line3, const std::string& line7, const std::string& line8) {
  // Four lines depend on the program and come in as parameters; the others are the same in both.
  // The comparison is exact, so the blank at the end of the first line counts.
  const std::vector<std::string> texts = {"kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C ",
                                          line2,
                                          line3,
                                          "A = 2*Alpha*C/(Alpha^2-Beta^2) B = -4*E*Beta^2/(Alpha^2-Beta^2)",
                                          "D^2 = (C*C - 4*E*E*Beta*Beta)/(Alpha^2-Beta^2)    rho1 = R",
                                          "R*R = R(A + B*COS(T)) + D^2 = 0",
                                          line7,
                                          line8};
  EXPECT_EQ(lines.at(at), "SetColor 15");
  ++at;
  // The eight lines stand at y = 0, 10, ... 70. With the SetColor before them the legend takes 9
  // entries.
  for (std::size_t i = 0; i < texts.size(); ++i, ++at) {
    EXPECT_EQ(lines.at(at), "OutTextXY 1 " + std::to_string(10 * i) + " " + texts[i]);
  }
  return at;
}

TEST_F(ProgramRun, OvalbothDrawsFrameAxesTicksCurveLegendAndMarker) {
  const auto result = Run(OVALBOTH_EXE);
  ASSERT_TRUE(ExitedWith(result, 0));
  EXPECT_EQ(result.out, "");
  const auto lines = ReadLines(record_);
  // The indexing of the ticks below is unchecked, so a short record must stop the test here. The
  // complete record has 17 + 177 + 806 + 9 + 8 = 1017 entries.
  ASSERT_GE(lines.size(), 600u);

  // Start, frame, then the axes through the origin (448, 261).
  std::vector<std::string> start = {"InitGraph", "ClearDevice"};
  start.insert(start.end(), Frame.begin(), Frame.end());
  for (const char* l : {"MoveTo 0 261", "SetColor 8", "LineTo 638 261", "MoveTo 448 474", "SetColor 8", "LineTo 448 8"})
    start.push_back(l);
  ASSERT_EQ(Find(lines, start), 0u);

  // Ticks: a move, colour 7 and a line each; first the major ticks at x = 0 and 5.
  std::size_t at = start.size();
  // A tick reaches two pixels to either side of the axis on row 261. The next one, at x = 5, lies
  // 118 pixels to the right, about 23.6 pixels per unit; the same scale puts the branch start at x
  // = 3 on column 519.
  EXPECT_EQ(lines[at], "MoveTo 448 263");
  EXPECT_EQ(lines[at + 2], "LineTo 448 259");
  EXPECT_EQ(lines[at + 3], "MoveTo 566 263");
  int ticks = 0;
  // Ends at the first group whose middle entry is not colour 7. That is the first branch, with its
  // colour 15, so `at` is left on the curve's opening MoveTo.
  while (at + 2 < lines.size() && lines[at + 1] == "SetColor 7") {
    EXPECT_EQ(lines[at].rfind("MoveTo ", 0), 0u);
    EXPECT_EQ(lines[at + 2].rfind("LineTo ", 0), 0u);
    ++ticks;
    at += 3;
  }
  EXPECT_EQ(ticks, 59);

  // Outer branch from (3, 0), inner from (2.2, 0).
  at = ExpectBranches(lines, at, {"519 261", "500 261"}, 201);
  at = ExpectLegend(lines, at, "beide Aeste der Kurve gezeichnet", "Alpha = 3 Beta = 2  C = 7   E = 1",
                    "Weltgrenzen: X von -19.0 bis   8.0   Y von  -9.0 bis  10.7", "1 Einheit entspricht  1.0  cm");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()), EndMarker);
}

TEST_F(ProgramRun, OvaloneDrawsFrameCurveLegendAndMarker) {
  const auto result = Run(OVALONE_EXE);
  ASSERT_TRUE(ExitedWith(result, 0));
  const auto lines = ReadLines(record_);
  std::vector<std::string> start = {"InitGraph", "ClearDevice"};
  start.insert(start.end(), Frame.begin(), Frame.end());
  ASSERT_EQ(Find(lines, start), 0u);
  // No axes, no ticks: the inner branch from (2.1, 0) follows the frame.
  std::size_t at = ExpectBranches(lines, start.size(), {"630 261"}, 351);
  at = ExpectLegend(lines, at, "nur ein Ast der Kurve gezeichnet", "Alpha = 3 Beta = 2  C = 6.5   E = 1",
                    "Weltgrenzen:X von  -0.6 bis   2.1 Y von  -0.9 bis   1.1", "1 Einheit entspricht 10.0  cm");
  // Comparing the whole tail also catches calls recorded after the marker.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()), EndMarker);
}

TEST_F(ProgramRun, PngHoldsTheFrame) {
  struct Case {
    const char* name;
    const char* exe;
    unsigned curveX;  // a start point of the curve on row 261
  } cases[] = {{"Both", OVALBOTH_EXE, 519}, {"One", OVALONE_EXE, 630}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT, because the pixel checks mean nothing without a picture from a finished run.
    ASSERT_TRUE(ExitedWith(Run(c.exe), 0));
    const testsupport::Png pic = testsupport::ReadPng(png_);
    ASSERT_EQ(pic.error, "");
    ASSERT_EQ(pic.width, 640u);
    ASSERT_EQ(pic.height, 480u);
    // One palette index per pixel is needed here: the checks below compare indices with the colour
    // numbers of the drawing calls, not RGB values.
    ASSERT_EQ(pic.index.size(), 640u * 480u) << "not a palette PNG";
    EXPECT_EQ(pic.IndexAt(0, 474), 8);  // frame corners
    EXPECT_EQ(pic.IndexAt(638, 8), 8);
    EXPECT_EQ(pic.IndexAt(320, 474), 8);
    EXPECT_EQ(pic.IndexAt(c.curveX, 261), 15);
    // Three corners of the end marker and its centre (619, 459), where the diagonals cross.
    for (auto [x, y] : {std::pair{609u, 449u}, {629u, 469u}, {619u, 459u}, {609u, 469u}})
      EXPECT_EQ(pic.IndexAt(x, y), 8);
    // This corner lies outside the frame, which stops at column 638 and row 474, so it must still
    // be background.
    EXPECT_EQ(pic.IndexAt(639, 479), 0);
    int legend = 0;  // white pixels of the legend's first line
    // The first line has 47 characters in cells of 8 by 8 pixels, starting at x = 1. Row 8 is left
    // out because the top of the frame runs there.
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 1; x < 1 + 8 * 47; ++x) legend += pic.IndexAt(x, y) == 15;
    EXPECT_GT(legend, 200);
    EXPECT_EQ(std::count_if(pic.index.begin(), pic.index.end(), [](uint8_t i) { return i > 15; }), 0);
  }
}

TEST_F(ProgramRun, NoAdapterEndsWithTheGraphicsErrorLine) {
  for (const char* display : {"GRAPH_DISPLAY=none", "GRAPH_DISPLAY="}) {
    SCOPED_TRACE(display);
    // Without the two window system variables, a desktop session around the test cannot provide a
    // display in place of the missing adapter.
    const auto result =
        testsupport::Run({.exe = OVALBOTH_EXE, .set = {display}, .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_NE(result.err.find("BGI Error: Graphics not initialized (use InitGraph)\r\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// A command line that is not a run answers and draws nothing: no record, no
// plot file. An error is one line, then the hint to ask for the usage, on
// standard error.
TEST_F(ProgramRun, CommandLineAnswersWithoutDrawing) {
  record_ = dir_ + "/record.txt";
  // One table serves both programs: PROG stands for the executable's file name and p.plt for a
  // path in the test directory, both filled in for each run.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // how standard output begins
    std::string err;  // how standard error begins
  } rows[] = {
      {"Help", {"--help"}, 0, "Usage: PROG\n       PROG --plot TARGET [OPTION]...", ""},
      {"Version",
       {"--version"},
       0,
       "PROG 1.0.0\nCopyright (c) 2026-2027 the worldplot authors\n"
       "MIT License: free to use, copy, change and pass on; the LICENSE file has the terms.\n",
       ""},
      {"UnknownOption",
       {"--plot", "p.plt", "--bogus"},
       2,
       "",
       "PROG: unknown option '--bogus'\r\nTry 'PROG --help' for more information.\r\n"},
      {"BadValue",
       {"--plot", "p.plt", "--serial", "9600,dtr"},
       2,
       "",
       "PROG: --serial: 'dtr' is no flow mode (query, xon, rts or none)\r\n"
       "Try 'PROG --help' for more information.\r\n"},
      {"Argument",
       {"--help", "x"},
       2,
       "",
       "PROG: unexpected argument 'x'\r\nTry 'PROG --help' for more information.\r\n"},
      {"AfterTheEnd",
       {"--", "--help"},
       2,
       "",
       "PROG: unexpected argument '--help'\r\nTry 'PROG --help' for more information.\r\n"},
  };
  for (const char* exe : {OVALBOTH_EXE, OVALONE_EXE}) {
    const std::string prog = std::filesystem::path(exe).filename();
    for (const Row& row : rows) {
      SCOPED_TRACE(prog + " " + row.name);
      // A copy, since the row is used again for the second program.
      auto args = row.args;
      for (auto& arg : args) {
        if (arg == "p.plt") arg = dir_ + "/p.plt";
      }
      const auto result = testsupport::Run({.exe = exe, .args = args, .set = {"GRAPH_DISPLAY=record:" + record_}});
      auto expect = [&](std::string text) {
        // Each search starts again from the front, so the loop ends only as long as the program's
        // name does not itself contain PROG.
        for (std::size_t at; (at = text.find("PROG")) != std::string::npos;) text.replace(at, 4, prog);
        return text;
      };
      EXPECT_TRUE(ExitedWith(result, row.code));
      // Only the beginning is compared, so an empty expectation accepts any output; the checks by
      // exit code below close that gap for standard error and for failed commands.
      EXPECT_EQ(result.out.substr(0, expect(row.out).size()), expect(row.out));
      EXPECT_EQ(result.err.substr(0, expect(row.err).size()), expect(row.err));
      if (row.code == 0) {
        EXPECT_EQ(result.err, "");
      }
      if (row.code == 2) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expect(row.err)) << "one line and the hint, nothing more";
      }
      EXPECT_FALSE(std::filesystem::exists(record_)) << "nothing is drawn";
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/p.plt"));
    }
  }
}

// Keys typed while the picture is drawn are dropped: the program waits for one
// more key after the end marker.
TEST_F(ProgramRun, TypedAheadKeysAreDroppedAndOneMoreKeyEnds) {
  record_ = dir_ + "/record.txt";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Six bytes, three letters and one cursor key, are in the pipe before the program starts, so
  // they are certain to be typed ahead.
  ASSERT_EQ(write(pipeFds[1], "abc\x1b[A", 6), 6);
  testsupport::Child child = testsupport::Start({.exe = OVALBOTH_EXE,
                                                 .set = {"GRAPH_DISPLAY=record:" + record_},
                                                 .input = Input::Descriptor,
                                                 .inputFd = pipeFds[0]});
  // The child has its own copy of the read end from the fork.
  close(pipeFds[0]);
  EXPECT_TRUE(testsupport::WaitForEndMarker(child.pid, record_));
  // Gives a program that took a typed-ahead key time to end; without the pause the next check
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  // With WNOHANG, 0 means that the child is still running.
  EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "ended on a typed-ahead key";
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  // The write end stays open until the key is sent, because end of input would also end the wait
  // and hide a missing key.
  close(pipeFds[1]);
  EXPECT_TRUE(ExitedWith(testsupport::Wait(child), 0));
  EXPECT_EQ(ReadLines(record_).back(), "CloseGraph");
}

// On a terminal a cursor key is an escape sequence; as the last key it ends
// the program like any other, and the terminal is left as it was.
TEST_F(ProgramRun, CursorKeyOnATerminalEndsTheWait) {
  record_ = dir_ + "/record.txt";
  testsupport::Child child =
      testsupport::Start({.exe = OVALONE_EXE, .set = {"GRAPH_DISPLAY=record:" + record_}, .input = Input::Terminal});
  const int master = child.terminal;
  const termios before = child.modesAtStart;
  // The key must not be sent before the marker is drawn, or it would be dropped as typed ahead.
  ASSERT_TRUE(testsupport::WaitForEndMarker(child.pid, record_));
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  EXPECT_TRUE(ExitedWith(testsupport::Wait(child), 0));
  termios after{};
  // The terminal can still be queried after the program's end because `child` holds both of its
  // sides open until it is destroyed.
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
