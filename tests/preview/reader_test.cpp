// The plot stream reader on small streams: what each command draws, where a
// stroke ends, how labels are placed, and what is noted as not read; and the
// SVG writer's picture of them.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <string>

#include "preview/preview.h"
#if defined(__x86_64__) || defined(__i386__)
#include "extended/x87_control.h"
#endif

namespace {

using preview::Plot;
using preview::ReadPlotStream;

// A stream in the wrapper the plot channel writes.
std::string Wrapped(const std::string& hpgl) {
  std::string stream =
      "\x1b"
      "E\x1b%0B";
  stream.append(hpgl).append(
      "\x1b"
      "E");
  return stream;
}

std::string PointsText(const preview::Stroke& s) {
  std::string text = std::to_string(s.Pen);
  text.append("@").append(std::to_string(static_cast<int>(s.WidthMm * 100 + 0.5))).append(":");
  for (const auto& p : s.Points) {
    text.append(" ").append(std::to_string(static_cast<int>(p.X))).append(",");
    text.append(std::to_string(static_cast<int>(p.Y)));
  }
  return text;
}

TEST(PlotReader, StrokesFollowThePenAndItsWidth) {
  struct Case {
    const char* name;
    std::string hpgl;
    std::vector<std::string> strokes;  // pen@width-in-hundredths: points
    std::size_t moves, penChanges;
  };
  const Case cases[] = {
      {"a line per selection of the same pen is one stroke",
       "IN;SP1;PU;PA0,0;SP1;PD;PA10,0;SP1;PD;PA10,10;PU;",
       {"1@35: 0,0 10,0 10,10"},
       0,
       1},
      {"a pen-up move ends the stroke",
       "IN;SP2PU;PA5,5;PD;PA6,5;PU;PA7,7;PD;PA8,8;",
       {"2@35: 5,5 6,5", "2@35: 7,7 8,8"},
       2,
       1},
      {"another pen starts a new stroke", "IN;SP1;PD;PA1,0;SP7;PD;PA2,0;", {"1@35: 0,0 1,0", "7@35: 1,0 2,0"}, 0, 2},
      {"a width for all pens, then the default back",
       "IN;SP8;PW0.1PD;PA0,9;PWPA9,9;",
       {"8@10: 0,0 0,9", "8@35: 0,9 9,9"},
       0,
       1},
      {"a width for one pen only", "IN;SP3;PW0.5,4;PD;PA1,1;PW0.5,3;PA2,2;", {"3@35: 0,0 1,1", "3@50: 1,1 2,2"}, 0, 1},
      {"pen 0 draws nothing", "IN;SP1;SP0;PD;PA4,4;", {}, 1, 2},
      {"relative moves from the pen's place", "IN;SP1;PU;PA10,10;PD;PR5,0,0,5;", {"1@35: 10,10 15,10 15,15"}, 1, 1},
      {"coordinates behind PU and PD", "IN;SP1;PU3,3;PD4,3,4,4;", {"1@35: 3,3 4,3 4,4"}, 1, 1},
      {"a dot is a stroke of one place", "IN;SP15;PU;PA7,7;SP15;PD;PA7,7;PU", {"15@35: 7,7 7,7"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plot plot = ReadPlotStream(Wrapped(c.hpgl));
    EXPECT_TRUE(plot.Problems.empty()) << plot.Problems.front();
    std::vector<std::string> strokes;
    for (const auto& s : plot.Strokes) strokes.push_back(PointsText(s));
    EXPECT_EQ(strokes, c.strokes);
    EXPECT_EQ(plot.Moves.size(), c.moves);
    EXPECT_EQ(plot.PenChanges, c.penChanges);
  }
}

TEST(PlotReader, RotationAndHardClip) {
  const preview::Sheet a4{"A4", 8400, 11880, 7910, 10860};
  const Plot rotated = ReadPlotStream(Wrapped("IN;IP;IW;VS20;SP1RO90PU;PA0,0;SP1;PD;PA10859,7909;"));
  EXPECT_EQ(rotated.Rotation, 90);
  const preview::Box clip = preview::HardClip(a4, rotated.Rotation);
  EXPECT_EQ(clip.Xmax, 10860);
  EXPECT_EQ(clip.Ymax, 7910);
  EXPECT_TRUE(clip.Holds(preview::Extent(rotated)));
  // The same line on the unrotated page leaves its hard-clip area.
  const Plot upright = ReadPlotStream(Wrapped("IN;SP1;PD;PA10859,7909;"));
  EXPECT_EQ(upright.Rotation, 0);
  EXPECT_FALSE(preview::HardClip(a4, 0).Holds(preview::Extent(upright)));
}

TEST(PlotReader, LabelsAtTheSizeAndDirectionSet) {
  // "SI" in cm behind a leading comma, as the legend writes it: 36 x 80 units.
  const Plot plot = ReadPlotStream(Wrapped("IN;SP15;SI,0.09,0.2PU;PA20,7770;LBAb.\x03;LBc\x03;DI0,1;LBd\x03;"));
  ASSERT_TRUE(plot.Problems.empty()) << plot.Problems.front();
  ASSERT_EQ(plot.Labels.size(), 3u);
  const auto& first = plot.Labels[0];
  EXPECT_EQ(first.Text, "Ab.");
  EXPECT_EQ(first.Pen, 15);
  EXPECT_DOUBLE_EQ(first.CharWidth, 36);
  EXPECT_DOUBLE_EQ(first.CharHeight, 80);
  // The next label starts behind three cells of 1.5 character widths.
  EXPECT_DOUBLE_EQ(plot.Labels[1].Origin.X, 20 + 3 * 54);
  EXPECT_DOUBLE_EQ(plot.Labels[1].Origin.Y, 7770);
  // Capitals stand from the baseline to the character height; the strokes
  // of a label stay in its cells.
  preview::Box box;
  for (const auto& line : preview::LabelStrokes(first))
    for (const auto& p : line) box.Add(p);
  EXPECT_DOUBLE_EQ(box.Xmin, 20);
  EXPECT_DOUBLE_EQ(box.Ymin, 7770);
  EXPECT_DOUBLE_EQ(box.Ymax, 7770 + 80);
  EXPECT_LE(box.Xmax, 20 + 3 * 54);
  // Text going up: the glyph's width runs along y.
  preview::Box up;
  for (const auto& line : preview::LabelStrokes(plot.Labels[2]))
    for (const auto& p : line) up.Add(p);
  EXPECT_NEAR(up.Xmax, plot.Labels[2].Origin.X, 1e-9);
  EXPECT_NEAR(up.Xmin, plot.Labels[2].Origin.X - 80, 1e-9);
  EXPECT_NEAR(up.Ymax - up.Ymin, 36, 1e-9);
}

TEST(PlotReader, NotesWhatItDoesNotRead) {
  struct Case {
    const char* name;
    std::string stream;
    std::string problem;
  };
  const Case cases[] = {
      {"an unknown command", Wrapped("IN;SP1;CI100;"), "the unknown command CI at byte 13"},
      {"an unknown escape sequence",
       "\x1b"
       "E\x1b*c0T\x1b%0BIN;",
       "an unknown escape sequence at byte 2"},
      {"HP-GL/2 before HP-GL/2 mode",
       "\x1b"
       "EIN;",
       "a byte outside HP-GL/2 mode at byte 2"},
      {"a label without its end", Wrapped("IN;SP1;LBopen"), "a label without its end at byte 13"},
      {"an odd coordinate", Wrapped("IN;SP1;PA1,2,3;"), "an odd number of coordinates at byte 13"},
      {"scaling points", Wrapped("IN;IP0,0,10,10;"), "IP with 4 parameters at byte 9"},
      {"a rotation that is no quarter turn", Wrapped("IN;RO45;"), "RO 45 at byte 9"},
      {"a stray byte", Wrapped("IN;\x01"), "the byte 0x01 at byte 9"},
      // Found by the fuzzer: a pen number past an int was converted to one.
      {"a pen beyond the plotter's reach", Wrapped("IN;SP5E51;"), "a number out of range at byte 11"},
      {"a coordinate one past the plotter's reach", Wrapped("IN;SP1;PD1073741825,0;"),
       "a number out of range at byte 15"},
      {"a number past the largest double", Wrapped("IN;SP1;SI1e400,1;"), "a number out of range at byte 15"},
      {"an infinity", Wrapped("IN;SP1;PA+inf,0;"), "a number out of range at byte 15"},
      {"a NaN", Wrapped("IN;SP1;PD-nan,0;"), "a bad number at byte 15"},
      {"a sign alone", Wrapped("IN;SP1;PA-,0;"), "a bad number at byte 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plot plot = ReadPlotStream(c.stream);
    ASSERT_FALSE(plot.Problems.empty());
    EXPECT_EQ(plot.Problems.front(), c.problem);
  }
}

TEST(PlotReader, SkipsANumberItRefusesAndKeepsWhatCameBefore) {
  // The refused number's text is skipped whole: one problem, and the
  // coordinates before it are drawn.
  const Plot plot = ReadPlotStream(Wrapped("IN;SP1;PD;PA5,6,1e999;PU;"));
  ASSERT_EQ(plot.Problems.size(), 1u);
  EXPECT_EQ(plot.Problems.front(), "a number out of range at byte 22");
  ASSERT_EQ(plot.Strokes.size(), 1u);
  EXPECT_EQ(PointsText(plot.Strokes[0]), "1@35: 0,0 5,6");
  // The largest coordinate is read; its sums stay finite.
  const Plot far = ReadPlotStream(Wrapped("IN;SP1;PD;PA-1073741824,1073741824;PR-1073741824,0;"));
  EXPECT_TRUE(far.Problems.empty()) << far.Problems.front();
  ASSERT_EQ(far.Strokes.size(), 1u);
  EXPECT_EQ(far.Strokes[0].Points.back().X, -2147483648.0);
}

TEST(SvgPreview, WritesEveryCoordinateAsANumber) {
  struct Case {
    const char* name;
    double x, y;
    std::string path;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"tenths, a negative one rounding to 0", 12.34, -0.04, "d=\"M0 0l12.3 0\"/>"},
      {"the plotter's reach, past a 32-bit long in tenths", 1073741824, -1073741824,
       "d=\"M0 0l1073741824-1073741824\"/>"},
      {"twice the reach, as relative moves leave it", -2147483648.0, 2147483648.0,
       "d=\"M0 0l-2147483648 2147483648\"/>"},
      // Found by the fuzzer: tenths past a long were negated.
      {"beyond 2^52, whole", 0x1p60, -0x1p60, "d=\"M0 0l1152921504606846976-1152921504606846976\"/>"},
      {"a NaN and an infinity, which no read plot holds, as 0", nan, -inf, "d=\"M0 0l0 0\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plot plot;
    plot.Strokes.push_back({1, 0.35, {{0, 0}, {c.x, c.y}}});
    plot.Segments = 1;
    plot.PensUsed = {1};
    const std::string svg = preview::WriteSvg(plot, {.Program = "prog", .Paper = {"A4", 8400, 11880, 7910, 10860}});
    EXPECT_NE(svg.find(c.path), std::string::npos) << svg;
  }
}

TEST(SvgPreview, ShowsThePageStrokesLabelsAndTitle) {
  const Plot plot = ReadPlotStream(
      Wrapped("IN;IP;IW;VS20;SP1RO90PW0.1PU;PA0,0;SP8;PD;PA10859,0;PUPWSI,0.09,0.2PU;PA20,7770;LBa<&\x03;SP0;CI5;"));
  const std::string svg = preview::WriteSvg(plot, {.Program = "prog", .Paper = {"A4", 8400, 11880, 7910, 10860}});
  const auto has = [&](const std::string& part) { return svg.find(part) != std::string::npos; };
  // The landscape sheet with 10 mm of desk around it, in plotter units.
  EXPECT_TRUE(has("width=\"317.00mm\""));
  // The hard clip holds the pen's centre: the widest line's ink is kept whole.
  EXPECT_TRUE(has("<clipPath id=\"hardclip\"><rect x=\"-2\" y=\"-2\" width=\"10864\" height=\"7914\"/></clipPath>"));
  EXPECT_TRUE(has("<path stroke=\"#505050\" stroke-width=\"4\" d=\"M0 0l10859 0\"/>"));
  // Characters by reference to their glyphs; markup in a label is no markup.
  EXPECT_TRUE(has("<use xlink:href=\"#f0c97\" x=\"0\"/><use xlink:href=\"#f0c60\" x=\"54\"/>"));
  EXPECT_TRUE(
      has("<title>prog \u2014 A4 landscape (RO90) \u2014 1 strokes (1 lines), 3 pen changes, 1 labels</title>"));
  EXPECT_TRUE(has(">1 not read, the first: the unknown command CI at byte "));
  EXPECT_FALSE(has("<&"));
  // Pen-up moves only when asked for.
  EXPECT_FALSE(has("stroke-dasharray"));
  EXPECT_TRUE(preview::WriteSvg(plot, {.Program = "prog", .Paper = {"A4", 8400, 11880, 7910, 10860}, .Moves = true})
                  .find("stroke-dasharray") != std::string::npos);
}

#if defined(__x86_64__) || defined(__i386__)
// A caller's floating-point state reaches neither the plot read nor its
// picture, nothing traps, and the caller has its state back after each
// operation. The numbers hang on it: 10859 units are 271.475 mm, the double
// just above the tie, and 0.125 mm lies on one; the directions (1, 1) and (3, -7) turn the
// labels by an arc tangent; a subnormal beside the box's edge is outside it
// only where subnormals are not read as zero.
TEST(SvgPreview, TheCallersFloatingPointStateChangesNoByteAndComesBack) {
  const std::string stream = Wrapped(
      "IN;SP1;PW0.125;PU;PA0,0;PD;PA10859,7909;PR-0.5,0.25;PU;DI1,1;SI0.19,0.27;PA100,200;LBAb\x03;SP2;DI3,-7;"
      "LBx\x03;");
  const preview::SvgOptions options{.Program = "prog", .Paper = {"A4", 8400, 11880, 7910, 10860}};
  Plot plot;
  Plot tiny;  // a stroke to a subnormal point
  tiny.Strokes.push_back({1, 0.35, {{0, 0}, {0x1p-1060, -0x1p-1060}}});
  preview::Box box;
  preview::Box tinyBox;
  std::vector<std::vector<preview::Point>> strokes;
  bool held = false;
  std::string svg;
  const struct Operation {
    const char* name;
    std::function<void()> run;
  } operations[] = {
      {"ReadPlotStream", [&] { plot = ReadPlotStream(stream); }},
      {"Extent",
       [&] {
         box = preview::Extent(plot);
         tinyBox = preview::Extent(tiny);
       }},
      {"LabelStrokes", [&] { strokes = preview::LabelStrokes(plot.Labels.at(1)); }},
      {"Box::Add",
       [&] {
         box.Add({0, -0x1p-1060});
       }},
      {"Box::Holds", [&] { held = preview::HardClip(options.Paper, 0).Holds(box); }},
      {"WriteSvg", [&] { svg = preview::WriteSvg(plot, options); }},
  };
  // Everything the operations have handed back so far, in the default state.
  const auto outcome = [&] {
    std::string text = preview::WriteSvg(plot, options);
    text.append(svg).append(held ? "held" : "not held");
    const auto add = [&](double d) { text.append(" ").append(std::to_string(std::bit_cast<uint64_t>(d))); };
    for (const preview::Box& b : {box, tinyBox}) {
      for (const double d : {b.Xmin, b.Ymin, b.Xmax, b.Ymax}) add(d);
    }
    for (const auto& line : strokes) {
      for (const preview::Point& p : line) {
        add(p.X);
        add(p.Y);
      }
    }
    return text;
  };
  const auto run = [&](const testsupport::FpState& state) {
    plot = {};
    box = {};
    tinyBox = {};
    strokes.clear();
    held = false;
    svg.clear();
    std::vector<std::string> outcomes;
    for (const Operation& op : operations) {
      testsupport::SetFpState(state);
      op.run();
      const testsupport::FpState after = testsupport::ReadFpState();
      testsupport::SetDefaultFpState();
      EXPECT_TRUE(after == state) << op.name << " leaves the caller with " << testsupport::Describe(after);
      outcomes.push_back(outcome());
    }
    return outcomes;
  };
  testsupport::SetDefaultFpState();
  const std::vector<std::string> expected = run({testsupport::DefaultControlWord, 0, testsupport::DefaultMxcsr});
  EXPECT_NE(expected.back().find(">extent 271.48 \u00d7 197.73 mm from (0.00, 0.00) mm"), std::string::npos);
  for (const testsupport::FpState& state : testsupport::CallerFpStates()) {
    SCOPED_TRACE(testsupport::Describe(state));
    const std::vector<std::string> outcomes = run(state);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_TRUE(outcomes[i] == expected[i]) << operations[i].name << " computes otherwise";
    }
  }
}
#endif

}  // namespace
