// The preview as a user gets it: the built programs with --preview beside a
// plot and alone, every stream they write read whole by the preview's reader,
// and the SVG checked by real consumers: xmllint reads it, rsvg-convert and a
// headless browser render it, and their strokes are compared with hp2xx's
// rendering of the same stream at the same resolution.
#include "preview/preview.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "support/launch.h"
#include "support/test_support.h"
#include "worldplot/worldplot.h"

namespace {

bool Installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// One way the programs plot: the program, the options that shape the page,
// and the sheet it is on.
struct Layout {
  const char* exe;
  const char* name;
  std::vector<std::string> options;
  preview::Sheet sheet;
  int rotation;
};

preview::Sheet SheetOf(const worldplot::PaperSheet& paper) {
  return {paper.Title, paper.Short, paper.Long, paper.ExtentShort, paper.ExtentLong};
}

// Both programs in both orientations on every sheet; A4 without --paper, as
// the programs run by default.
std::vector<Layout> Layouts() {
  std::vector<Layout> layouts;
  for (const auto& [exe, name] : {std::pair{OVALBOTH_EXE, "ovalboth"}, std::pair{OVALONE_EXE, "ovalone"}}) {
    for (const worldplot::PaperSheet& paper : worldplot::PaperSheets) {
      std::vector<std::string> options;
      if (paper.Name != "a4") options = {"--paper", std::string(paper.Name)};
      layouts.push_back({exe, name, options, SheetOf(paper), 90});
      options.push_back("--portrait");
      layouts.push_back({exe, name, options, SheetOf(paper), 0});
    }
  }
  return layouts;
}

std::string Describe(const Layout& layout) {
  std::string text = layout.name;
  for (const auto& option : layout.options) text.append(" ").append(option);
  return text;
}

class Preview : public testsupport::RunDirTest {
 protected:
  testsupport::Outcome Program(const Layout& layout, std::vector<std::string> args) {
    testsupport::Launch launch{.exe = layout.exe, .cwd = cwd_};
    launch.args = std::move(args);
    launch.args.insert(launch.args.end(), layout.options.begin(), layout.options.end());
    launch.set = {"GRAPH_DISPLAY=png:/dev/null"};
    return testsupport::Run(launch);
  }
  std::string File(const std::string& name) const { return testsupport::ReadFile(cwd_ + "/" + name); }
  std::string Path(const std::string& name) const { return cwd_ + "/" + name; }

  // The layout's plot stream and its preview, from one run.
  void PlotAndPreview(const Layout& layout, std::string& stream, std::string& svg) {
    const auto outcome = Program(layout, {"--plot", "plot.plt", "--preview", "plot.svg"});
    ASSERT_TRUE(testsupport::ExitedWith(outcome, 0));
    stream = File("plot.plt");
    svg = File("plot.svg");
  }
};

// Every command of every stream is read, and the drawing stays inside the
// hard-clip area of its sheet.
void ExpectReadWhole(const std::string& stream, const preview::Sheet& sheet, int rotation) {
  const preview::Plot plot = preview::ReadPlotStream(stream);
  for (const auto& problem : plot.Problems) ADD_FAILURE() << "not read: " << problem;
  EXPECT_EQ(plot.Rotation, rotation);
  // Each line the stream draws is a pen-down move the reader drew.
  std::size_t lines = 0;
  for (std::size_t at = stream.find("PD;PA"); at != std::string::npos; at = stream.find("PD;PA", at + 1)) ++lines;
  EXPECT_EQ(plot.Segments, lines);
  EXPECT_EQ(plot.Labels.size(), 8u);
  const preview::Box extent = preview::Extent(plot);
  EXPECT_TRUE(preview::HardClip(sheet, rotation).Holds(extent))
      << "extent " << extent.Xmin << ", " << extent.Ymin << " .. " << extent.Xmax << ", " << extent.Ymax;
}

TEST_F(Preview, BesideThePlotAndAloneShowsTheSameStream) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(Describe(layout));
    std::string stream, svg;
    PlotAndPreview(layout, stream, svg);
    // The plot is the one a run without the preview writes.
    ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--plot", "bare.plt"}), 0));
    EXPECT_TRUE(testsupport::BytesEqual(File("bare.plt"), stream));
    ExpectReadWhole(stream, layout.sheet, layout.rotation);
    // Alone, the stream goes only to the preview: the same picture, no other file.
    std::filesystem::remove(Path("plot.plt"));
    std::filesystem::remove(Path("bare.plt"));
    std::filesystem::remove(Path("plot.svg"));
    ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--preview", "alone.svg"}), 0));
    EXPECT_EQ(testsupport::ListDir(cwd_), std::vector<std::string>{"alone.svg"});
    EXPECT_EQ(File("alone.svg"), svg);
    std::filesystem::remove(Path("alone.svg"));
    EXPECT_NE(svg.find(std::string("<title>") + layout.name + " \u2014 " + std::string(layout.sheet.Name) + " "),
              std::string::npos);
  }
}

// The pens a stream selects, in the order of the stream.
std::vector<int> Selections(const std::string& stream) {
  std::vector<int> pens;
  for (std::size_t at = stream.find("SP"); at != std::string::npos; at = stream.find("SP", at + 1)) {
    pens.push_back(std::atoi(stream.c_str() + at + 2));
  }
  return pens;
}

TEST_F(Preview, EveryStreamOnEverySheetWithAnyPensIsReadWhole) {
  for (const Layout& layout : Layouts()) {
    for (int pens : {16, 8, 6, 1}) {
      SCOPED_TRACE(Describe(layout) + " --pens " + std::to_string(pens));
      std::vector<std::string> args = {"--plot", "plot.plt"};
      if (pens != 16) args.insert(args.end(), {"--pens", std::to_string(pens)});
      ASSERT_TRUE(testsupport::ExitedWith(Program(layout, args), 0));
      const std::string stream = File("plot.plt");
      ExpectReadWhole(stream, layout.sheet, layout.rotation);
      const std::vector<int> selected = Selections(stream);
      ASSERT_FALSE(selected.empty());
      EXPECT_LE(*std::max_element(selected.begin(), selected.end()), pens);
      // One pen is never selected again, and never put away; more are put away at the end.
      EXPECT_EQ(pens == 1 ? selected : std::vector<int>{selected.back()}, std::vector<int>{pens == 1 ? 1 : 0});
    }
  }
}

TEST_F(Preview, TheDefaultsSpelledOutChangeNoByte) {
  const Layout layout = Layouts().front();
  ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--plot", "default.plt"}), 0));
  ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--plot", "given.plt", "--paper", "a4", "--pens", "16"}), 0));
  EXPECT_TRUE(testsupport::BytesEqual(File("default.plt"), File("given.plt")));
}

// On A3 the drawing is A4's, line for line, moved up to the top left of the
// larger plotter area with its legend; on Letter, which it does not fit, it
// is fitted, and the run and the preview's title say what a unit is there.
TEST_F(Preview, TheScaleHoldsWhereTheDrawingFitsAndIsToldWhereNot) {
  for (const bool portrait : {false, true}) {
    SCOPED_TRACE(portrait ? "portrait" : "landscape");
    std::vector<std::string> page;
    if (portrait) page.push_back("--portrait");
    const Layout a4{OVALBOTH_EXE, "ovalboth", page, {}, 0};
    page.insert(page.end(), {"--paper", "a3"});
    const Layout a3{OVALBOTH_EXE, "ovalboth", page, {}, 0};
    page.back() = "letter";
    const Layout letter{OVALBOTH_EXE, "ovalboth", page, {}, 0};
    const auto a4Run = Program(a4, {"--plot", "a4.plt"});
    const auto a3Run = Program(a3, {"--plot", "a3.plt", "--preview", "a3.svg"});
    const auto letterRun = Program(letter, {"--plot", "letter.plt", "--preview", "letter.svg"});
    ASSERT_TRUE(testsupport::ExitedWith(a4Run, 0));
    ASSERT_TRUE(testsupport::ExitedWith(a3Run, 0));
    ASSERT_TRUE(testsupport::ExitedWith(letterRun, 0));
    EXPECT_EQ(a3Run.err, "");
    const preview::Plot onA4 = preview::ReadPlotStream(File("a4.plt"));
    const preview::Plot onA3 = preview::ReadPlotStream(File("a3.plt"));
    const int up = portrait ? 15780 - 10860 : 11390 - 7910;
    ASSERT_EQ(onA3.Strokes.size(), onA4.Strokes.size());
    for (std::size_t i = 0; i < onA4.Strokes.size(); ++i) {
      ASSERT_EQ(onA3.Strokes[i].Points.size(), onA4.Strokes[i].Points.size());
      for (std::size_t k = 0; k < onA4.Strokes[i].Points.size(); ++k) {
        const preview::Point p4 = onA4.Strokes[i].Points[k];
        const preview::Point p3 = onA3.Strokes[i].Points[k];
        EXPECT_EQ(p3.X, p4.X);
        // Truncation toward zero puts A4's points just below 0 on 0.
        EXPECT_LE(std::abs(p3.Y - p4.Y - up), 1) << i << " " << k;
      }
    }
    ASSERT_EQ(onA3.Labels.size(), onA4.Labels.size());
    for (std::size_t i = 0; i < onA4.Labels.size(); ++i) {
      EXPECT_EQ(onA3.Labels[i].Origin.X, onA4.Labels[i].Origin.X);
      EXPECT_EQ(onA3.Labels[i].Origin.Y, onA4.Labels[i].Origin.Y + up);
    }
    const std::string said = std::string("fitted to Letter's smaller plotter area: a unit, 1.0 cm in the legend, is ") +
                             (portrait ? "0.75" : "0.94") + " cm";
    EXPECT_EQ(letterRun.err, "ovalboth: the drawing is " + said + " on paper.\r\n");
    EXPECT_NE(File("letter.svg").find("<title>ovalboth \u2014 Letter "), std::string::npos);
    EXPECT_NE(File("letter.svg").find(said), std::string::npos);
    EXPECT_EQ(File("a3.svg").find("fitted"), std::string::npos);
  }
}

TEST_F(Preview, PenSpeedAndForceChangeOnlyTheSetUp) {
  const Layout layout = Layouts().front();
  ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--plot", "default.plt"}), 0));
  ASSERT_TRUE(testsupport::ExitedWith(
      Program(layout, {"--plot", "slow.plt", "--pen-speed", "4", "--pen-force", "2", "--preview", "slow.svg"}), 0));
  std::string expected = File("default.plt");
  const std::size_t at = expected.find("VS20;");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, 5, "VS4;FS2;");
  EXPECT_TRUE(testsupport::BytesEqual(expected, File("slow.plt")));
  // The preview reads both commands.
  EXPECT_EQ(File("slow.svg").find("not read"), std::string::npos);
}

TEST_F(Preview, ThePenUpMovesOnlyWhenAsked) {
  const Layout layout = Layouts().front();
  ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--preview", "plain.svg"}), 0));
  ASSERT_TRUE(testsupport::ExitedWith(Program(layout, {"--preview", "moves.svg", "--preview-moves"}), 0));
  EXPECT_EQ(File("plain.svg").find("stroke-dasharray"), std::string::npos);
  EXPECT_NE(File("moves.svg").find("stroke-dasharray"), std::string::npos);
}

TEST_F(Preview, APreviewThatCannotBeWrittenEndsTheRun) {
  const Layout layout = Layouts().front();
  const auto outcome = Program(layout, {"--plot", "plot.plt", "--preview", "missing/plot.svg"});
  EXPECT_TRUE(testsupport::ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.err, "ovalboth: cannot write the preview to missing/plot.svg: No such file or directory\r\n");
  // Said at the start: no plot was sent, and no file made.
  EXPECT_EQ(testsupport::ListDir(cwd_), std::vector<std::string>{});
}

// A picture as ink and paper, pixel by pixel.
struct Ink {
  int width = 0, height = 0;
  std::vector<char> ink;
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y * width + x)];
  }
  bool Near(double x, double y) const {
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (At(px + dx, py + dy)) return true;
    return false;
  }
};

// A rendered PNG: ink is anything clearly darker than the paper's white
// and its unprintable border's tint.
Ink PngInk(const std::string& path) {
  const testsupport::Png png = testsupport::ReadPng(path);
  EXPECT_TRUE(png.error.empty()) << png.error;
  Ink ink{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (const auto& p : png.rgb) ink.ink.push_back(std::min({p.r, p.g, p.b}) < 232);
  return ink;
}

// hp2xx's PBM: 1 bits are ink.
Ink PbmInk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Ink ink;
  in >> magic >> ink.width >> ink.height;
  in.get();
  EXPECT_EQ(magic, "P4");
  const std::size_t row = static_cast<std::size_t>((ink.width + 7) / 8);
  std::vector<char> bits((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x / 8);
      ink.ink.push_back(at < bits.size() && ((static_cast<unsigned char>(bits[at]) >> (7 - x % 8)) & 1));
    }
  return ink;
}

// 96 pixels per inch, in pixels per plotter unit.
constexpr double Scale = 96.0 / 25.4 / preview::UnitsPerMm;

// Where a stream point lands in a picture of the preview: the plot's origin
// and y upwards from the SVG's one transform.
struct SvgPlace {
  double left = 0, bottom = 0;
  void Read(const std::string& svg) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"(matrix\(1 0 0 -1 ([0-9.]+) ([0-9.]+)\))")));
    left = std::stod(m[1]);
    bottom = std::stod(m[2]);
  }
  preview::Point Pixel(preview::Point p) const { return {(left + p.X) * Scale, (bottom - p.Y) * Scale}; }
};

// Points every quarter pixel along every pen-down line of the plot, each
// with how far its ink may reach in whole pixels: a pixel, and the part of
// the pen's half width that goes beyond half a pixel.
struct Sample {
  preview::Point at;
  int reach;
};
std::vector<Sample> StrokeSamples(const preview::Plot& plot) {
  std::vector<Sample> samples;
  const double step = 0.25 / Scale;
  for (const auto& stroke : plot.Strokes) {
    const int reach = 1 + static_cast<int>(std::ceil(stroke.WidthMm * preview::UnitsPerMm * Scale / 2 - 0.5));
    for (std::size_t i = 1; i < stroke.Points.size(); ++i) {
      const auto a = stroke.Points[i - 1], b = stroke.Points[i];
      const double length = std::hypot(b.X - a.X, b.Y - a.Y);
      const int n = std::max(1, static_cast<int>(length / step));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        samples.push_back({{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}, reach});
      }
    }
  }
  return samples;
}

// The labels' lines, wide enough for any font's characters of that size.
bool InLabels(const preview::Plot& plot, preview::Point p) {
  for (const auto& label : plot.Labels) {
    const double length = 1.5 * label.CharWidth * static_cast<double>(label.Text.size());
    if (p.X >= label.Origin.X - label.CharHeight && p.X <= label.Origin.X + length + label.CharHeight &&
        p.Y >= label.Origin.Y - label.CharHeight && p.Y <= label.Origin.Y + 2 * label.CharHeight)
      return true;
  }
  return false;
}

// Compares a picture with the plot's strokes, both ways: every stroke has ink
// within a pixel of it all along, and every ink pixel inside the hard-clip
// area but away from the labels lies within a pixel of a stroke.
// `toPixel` and `fromPixel` map stream points to the picture and back.
void ExpectStrokes(const char* who, const Ink& ink, const preview::Plot& plot, const preview::Box& clip,
                   const std::function<preview::Point(preview::Point)>& toPixel,
                   const std::function<preview::Point(preview::Point)>& fromPixel) {
  SCOPED_TRACE(who);
  const std::vector<Sample> samples = StrokeSamples(plot);
  std::size_t missing = 0;
  Ink nearStroke{ink.width, ink.height, std::vector<char>(ink.ink.size(), 0)};
  for (const auto& s : samples) {
    const preview::Point px = toPixel(s.at);
    if (!ink.Near(px.X, px.Y) && missing++ < 5) ADD_FAILURE() << "no ink at " << s.at.X << ", " << s.at.Y;
    const int x = static_cast<int>(std::floor(px.X)), y = static_cast<int>(std::floor(px.Y));
    for (int dy = -s.reach; dy <= s.reach; ++dy)
      for (int dx = -s.reach; dx <= s.reach; ++dx)
        if (x + dx >= 0 && y + dy >= 0 && x + dx < ink.width && y + dy < ink.height)
          nearStroke.ink[static_cast<std::size_t>((y + dy) * ink.width + x + dx)] = 1;
  }
  EXPECT_EQ(missing, 0u) << "of " << samples.size() << " points along the strokes";
  std::size_t stray = 0, inked = 0;
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) {
      if (!ink.At(x, y)) continue;
      const preview::Point p = fromPixel({x + 0.5, y + 0.5});
      if (p.X < clip.Xmin || p.X > clip.Xmax || p.Y < clip.Ymin || p.Y > clip.Ymax || InLabels(plot, p)) continue;
      ++inked;
      if (!nearStroke.At(x, y) && stray++ < 5) ADD_FAILURE() << "ink away from the strokes at " << p.X << ", " << p.Y;
    }
  EXPECT_EQ(stray, 0u) << "of " << inked << " ink pixels";
  EXPECT_GT(inked, samples.size() / 8);
}

TEST_F(Preview, BrowserAndRsvgDrawTheStrokesWhereHp2xxDoes) {
  for (const char* tool : {"xmllint", "rsvg-convert", "chromium", "hp2xx"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh test installs it)";
  }
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(Describe(layout));
    std::string stream, svg;
    PlotAndPreview(layout, stream, svg);
    const preview::Plot plot = preview::ReadPlotStream(stream);
    const preview::Box clip = preview::HardClip(layout.sheet, plot.Rotation);
    SvgPlace place;
    place.Read(svg);
    const auto svgPixel = [&](preview::Point p) { return place.Pixel(p); };
    const auto svgPoint = [&](preview::Point px) {
      return preview::Point{px.X / Scale - place.left, place.bottom - px.Y / Scale};
    };

    EXPECT_TRUE(testsupport::ExitedWith(
        testsupport::Run({.exe = "xmllint", .args = {"--noout", "--nonet", Path("plot.svg")}}), 0));

    const auto rsvg = testsupport::Run(
        {.exe = "rsvg-convert", .args = {"--dpi-x", "96", "--dpi-y", "96", "-o", Path("rsvg.png"), Path("plot.svg")}});
    ASSERT_TRUE(testsupport::ExitedWith(rsvg, 0)) << rsvg.err;
    const Ink rsvgInk = PngInk(Path("rsvg.png"));
    ExpectStrokes("rsvg-convert", rsvgInk, plot, clip, svgPixel, svgPoint);

    // The browser, on a private profile, shows the SVG at its size.
    std::vector<std::string> args = {
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--force-device-scale-factor=1",
        "--user-data-dir=" + Path("profile"),
        "--window-size=" + std::to_string(rsvgInk.width) + "," + std::to_string(rsvgInk.height),
        "--screenshot=" + Path("chromium.png"),
        "file://" + Path("plot.svg")};
    if (testsupport::Root()) args.insert(args.begin(), "--no-sandbox");
    const auto browser = testsupport::Run({.exe = "chromium", .args = args, .seconds = 60});
    ASSERT_TRUE(testsupport::ExitedWith(browser, 0)) << browser.err;
    ExpectStrokes("chromium", PngInk(Path("chromium.png")), plot, clip, svgPixel, svgPoint);
    std::filesystem::remove_all(Path("profile"));

    // hp2xx at true size and the same resolution, on the HP-GL/2 between the
    // PCL sequences. It shows the unrotated sheet: a point (x, y) of a
    // rotated stream at (-y, x). Its picture starts at the drawing's corner;
    // the one offset within two pixels that puts most strokes on ink is taken.
    {
      std::ofstream out(Path("plot.hpgl"), std::ios::binary);
      const std::size_t begin = stream.find("\x1b%0B") + 4;
      out << stream.substr(begin, stream.rfind("\x1b"
                                               "E") -
                                      begin);
    }
    const auto hp2xx = testsupport::Run(
        {.exe = "hp2xx", .args = {"-t", "-m", "pbm", "-d", "96", "-f", Path("hp2xx.pbm"), Path("plot.hpgl")}});
    ASSERT_TRUE(testsupport::ExitedWith(hp2xx, 0)) << hp2xx.err;
    const Ink hpInk = PbmInk(Path("hp2xx.pbm"));
    const preview::Box extent = preview::Extent(plot);
    const bool turned = plot.Rotation == 90;
    const double left = turned ? -extent.Ymax : extent.Xmin, top = turned ? extent.Xmax : extent.Ymax;
    double ox = 0, oy = 0;
    const auto hpPixel = [&](preview::Point p) {
      const double x = turned ? -p.Y : p.X, y = turned ? p.X : p.Y;
      return preview::Point{(x - left) * Scale + ox, (top - y) * Scale + oy};
    };
    const auto hpPoint = [&](preview::Point px) {
      const double x = (px.X - ox) / Scale + left, y = top - (px.Y - oy) / Scale;
      return turned ? preview::Point{y, -x} : preview::Point{x, y};
    };
    const std::vector<Sample> samples = StrokeSamples(plot);
    std::size_t best = 0;
    double bestX = 0, bestY = 0;
    for (ox = -2; ox <= 2; ox += 0.5)
      for (oy = -2; oy <= 2; oy += 0.5) {
        std::size_t hits = 0;
        for (std::size_t i = 0; i < samples.size(); i += 7) {
          const auto px = hpPixel(samples[i].at);
          hits += hpInk.At(static_cast<int>(std::floor(px.X)), static_cast<int>(std::floor(px.Y)));
        }
        if (hits > best) {
          best = hits;
          bestX = ox;
          bestY = oy;
        }
      }
    ox = bestX;
    oy = bestY;
    ExpectStrokes("hp2xx", hpInk, plot, clip, hpPixel, hpPoint);
  }
}

}  // namespace
