// Whole plots with the plotter on: each program's main sequence, the plot
// channel on a file named at the prompt. The stream is checked command by
// command, then read by a real HP-GL/2 consumer (hp2xx) and its picture
// compared with the screen.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "internal.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"
#include "worldplot_testing.h"

namespace {

using namespace worldplot;
using Tokens = std::vector<std::string>;

// Splits a stream into its commands: ESC sequences, labels up to ETX, and
// two-letter mnemonics with their parameters (the ";" between them dropped).
Tokens Tokenize(std::string_view s) {
  Tokens out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      const std::size_t len = s.substr(i + 1, 1) == "E" ? 1 : 3;
      out.push_back("ESC " + std::string(s.substr(i + 1, len)));
      i += 1 + len;
    } else if (s[i] == ';') {
      ++i;
    } else if (s.substr(i, 2) == "LB") {
      const std::size_t end = s.find('\x03', i);
      out.push_back(std::string(s.substr(i, end - i)));
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 'A' && s[j] <= 'Z') && s[j] != '\x1b' && s[j] != ';') ++j;
      out.push_back(std::string(s.substr(i, j - i)));
      i = j;
    }
  }
  return out;
}

std::size_t Count(const Tokens& t, const std::string& what) {
  return static_cast<std::size_t>(std::count(t.begin(), t.end(), what));
}

struct Program {
  const char* name;
  const oval::Variant& variant;
  std::size_t curveLines, ticks;
};
const Program Programs[] = {
    {"ovalboth", ovalboth::Program, 402, 59},
    {"ovalone", ovalone::Program, 351, 0},
};

class WholePlot : public testsupport::PlotFixture {
 protected:
  // The program's main sequence with the plotter on and the channel on a
  // file: its name is the line the prompt reads from standard input, and the
  // prompt's screen goes to a file of its own.
  std::string Plot(const Program& p, uint8_t orientation) {
    plotPath_ = dir_ + "/" + p.name + ".plt";
    {
      const testsupport::CaptureFd answer(STDIN_FILENO, plotPath_ + "\n");
      const testsupport::CaptureFd prompt(STDERR_FILENO);
      EXPECT_EQ(oval::RunSequence(p.variant, {.PlotterOn = true, .DeviceKind = 2, .Orientation = orientation}), 0);
    }
    return testsupport::ReadFile(plotPath_);
  }
  // Runs body on the stream of every program in both orientations.
  void ForEachPlot(const std::function<void(const Program&, uint8_t, const std::string&)>& body) {
    for (const auto& p : Programs) {
      for (uint8_t orientation : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(std::string(p.name) + " orientation " + std::to_string(orientation));
        worldplot::testing::ResetPlotState();
        platform::testing::ResetGraphics();
        platform::testing::UseAdapters("record:" + recordPath_);
        platform::testing::ScriptKeys("");
        body(p, orientation, Plot(p, orientation));
      }
    }
  }
  std::string plotPath_;
};

TEST_F(WholePlot, StreamStructure) {
  ForEachPlot([&](const Program& p, uint8_t orientation, const std::string& stream) {
    const Tokens t = Tokenize(stream);
    ASSERT_GT(t.size(), 100u);

    Tokens start = {"ESC E", "ESC %0B", "IN", "IP", "IW", "VS20", "SP1"};
    if (orientation == 0) start.push_back("RO90");
    start.push_back("PW0.1");  // the frame
    ASSERT_EQ(Tokens(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
    const int16_t maxX = orientation == 0 ? 10860 : 7910, maxY = orientation == 0 ? 7910 : 10860;
    EXPECT_EQ(PlotterMaxX, maxX);
    EXPECT_EQ(PlotterMaxY, maxY);

    // Frame: the plotter rectangle in pen 8 between "PW0.1" and "PW".
    std::size_t at = start.size();
    EXPECT_EQ(t[at], "PU");
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(t[at + 2 + 3 * static_cast<std::size_t>(side)], "SP8");
      EXPECT_EQ(t[at + 3 + 3 * static_cast<std::size_t>(side)], "PD");
    }
    EXPECT_EQ(t[at + 14], "PU");
    EXPECT_EQ(t[at + 15], "PW");
    if (orientation == 0) {
      EXPECT_EQ(t[at + 1], "PA0,0");
      EXPECT_EQ(t[at + 7], "PA10859,7909");
    }

    // Every line is drawn with its pen selected right before it.
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == "PD") {
        ASSERT_GE(i, 1u);
        EXPECT_EQ(t[i - 1].substr(0, 2), "SP") << "at token " << i;
      }
    }
    EXPECT_EQ(Count(t, "SP7"), p.ticks);              // one pen selection per tick
    EXPECT_EQ(Count(t, "SP15"), p.curveLines);        // only the curve uses pen 15
    EXPECT_EQ(Count(t, "SP8"), p.ticks ? 6u : 4u);    // frame, and axes in ovalboth
    EXPECT_EQ(Count(t, "PW0.1"), p.ticks ? 5u : 1u);  // frame, axes, ticks, two branches
    EXPECT_EQ(Count(t, "PW"), p.ticks ? 3u : 2u);     // after frame, axes, ticks; ovalone's branch

    // Labels: character size once, then eight labels 140 units apart from the top.
    const auto si = std::find(t.begin(), t.end(), "SI,0.09,0.2");
    ASSERT_NE(si, t.end());
    std::size_t label = static_cast<std::size_t>(si - t.begin()) + 1;
    for (int i = 1; i <= 8; ++i, label += 3) {
      EXPECT_EQ(t[label], "PU");
      EXPECT_EQ(t[label + 1], "PA20," + std::to_string(maxY - 140 * i));
      EXPECT_EQ(t[label + 2].substr(0, 2), "LB");
    }
    EXPECT_EQ(t[label - 1], "LB1 Einheit entspricht " +
                                std::string(p.variant.ScaleCm == worldplot::Extended(1) ? " 1.0" : "10.0") + "  cm");
    EXPECT_EQ(Tokens(t.begin() + static_cast<std::ptrdiff_t>(label), t.end()), (Tokens{"SP0", "ESC E"}));
    EXPECT_EQ(stream.substr(stream.size() - 6), std::string("SP0;\x1b"
                                                            "E"));
  });
}

// A picture in PBM (P4) as hp2xx writes it: 1 bits are ink.
struct Bitmap {
  int width = 0, height = 0;
  std::string bits;
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t row = static_cast<std::size_t>((width + 7) / 8);
    return (static_cast<unsigned char>(bits[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x / 8)]) >>
            (7 - x % 8)) &
           1;
  }
  bool InkNear(int x, int y, int radius) const {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (Ink(x + dx, y + dy)) return true;
    return false;
  }
};

Bitmap ReadPbm(const std::string& path) {
  Bitmap b;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> b.width >> b.height;
  in.get();
  std::ostringstream rest;
  rest << in.rdbuf();
  b.bits = rest.str();
  EXPECT_EQ(magic, "P4");
  return b;
}

struct Hp2xxRun {
  std::string log;
  Bitmap picture;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // coordinate range of the page
};

// Renders the HP-GL/2 part of a stream (behind ESC "%0B", before the closing
// PCL reset, which hp2xx does not know) at 50 dpi.
Hp2xxRun Render(const std::string& stream, const std::string& dir) {
  const std::size_t begin = stream.find("\x1b%0B") + 4;
  const std::size_t end = stream.rfind(
      "\x1b"
      "E");
  {
    std::ofstream out(dir + "/plot.hpgl", std::ios::binary);
    out << stream.substr(begin, end - begin);
  }
  // Both of hp2xx's streams into one log, in the order it writes them.
  const int log = ::open((dir + "/hp2xx.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const auto outcome = testsupport::Run({.exe = "hp2xx",
                                         .args = {"-m", "pbm", "-d", "50", "-f", dir + "/plot.pbm", dir + "/plot.hpgl"},
                                         .stdoutFd = log,
                                         .stderrFd = log});
  ::close(log);
  Hp2xxRun run;
  run.log = testsupport::ReadFile(dir + "/hp2xx.log");
  EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << run.log;
  run.picture = ReadPbm(dir + "/plot.pbm");
  std::smatch m;
  const std::regex range(R"(Coordinate range: \(([-0-9.e+]+), ([-0-9.e+]+)\) \.\.\. \(([-0-9.e+]+), ([-0-9.e+]+)\))");
  if (std::regex_search(run.log, m, range)) {
    run.x0 = std::stod(m[1]);
    run.y0 = std::stod(m[2]);
    run.x1 = std::stod(m[3]);
    run.y1 = std::stod(m[4]);
  } else {
    ADD_FAILURE() << "no coordinate range in the hp2xx log:\n" << run.log;
  }
  return run;
}

TEST_F(WholePlot, Hp2xxReadsEveryCommandAndDrawsWhereTheScreenDoes) {
  if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_FAIL() << "hp2xx is not installed";
  ForEachPlot([&](const Program& p, uint8_t orientation, const std::string& stream) {
    const Hp2xxRun run = Render(stream, dir_);

    const Tokens t = Tokenize(stream);
    // Everything between the two PCL sequences is HP-GL/2 that hp2xx must
    // read: every command counted, none ignored, no parse error. Its only
    // complaint is about pens above its eight.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.log, m, std::regex(R"(HPGL command\(s\) ignored: (\d+))"))) << run.log;
    EXPECT_EQ(m[1], "0") << run.log;
    for (const char* bad : {"rror", "nknown", "nvalid", "arse"})
      EXPECT_EQ(run.log.find(bad), std::string::npos) << run.log;
    std::istringstream log(run.log);
    for (std::string line; std::getline(log, line);) {
      if (line.find("llegal") != std::string::npos) {
        EXPECT_NE(line.find("Illegal pen number"), std::string::npos) << line;
      }
    }

    // hp2xx shows the page rotated by "RO90" as (x, y) -> (-y, x).
    const auto pixel = [&](DevicePoint d, int& px, int& py) {
      const double x = orientation == 0 ? -d.Y : d.X;
      const double y = orientation == 0 ? d.X : d.Y;
      px = static_cast<int>((x - run.x0) / (run.x1 - run.x0) * (run.picture.width - 8) + 0.5);
      py = static_cast<int>((run.y1 - y) / (run.y1 - run.y0) * (run.picture.height - 1) + 0.5);
    };
    // Places the screen shows: frame corners, the branches where they cross
    // the x axis, the origin of the legend.
    std::vector<WorldPoint> places = {{World.Xmin, World.Ymin}, {World.Xmax, World.Ymax}, {World.Xmin, World.Ymax}};
    if (p.ticks) {
      places.insert(places.end(),
                    {{worldplot::Extended(3), worldplot::ExtendedZero},
                     {-worldplot::Extended(11), worldplot::ExtendedZero},
                     {worldplot::FromBits(0x4000, 0x8CCCCCCCCCCCCCCD) /* 2.2 */, worldplot::ExtendedZero},
                     {-worldplot::FromBits(0x3FFE, 0x999999999999999A) /* 0.6 */, worldplot::ExtendedZero}});
    } else {
      places.insert(places.end(),
                    {{worldplot::FromBits(0x4000, 0x8666666666666666) /* 2.1 */, worldplot::ExtendedZero},
                     {-worldplot::FromBits(0x3FFE, 0x8000000000000000) /* 0.5 */, worldplot::ExtendedZero}});
    }
    for (const auto& w : places) {
      DevicePoint screen{}, plotter{};
      WorldToDevice(w, screen, plotter);
      int px = 0, py = 0;
      pixel(plotter, px, py);
      EXPECT_TRUE(run.picture.InkNear(px, py, 3))
          << "no ink at plotter (" << plotter.X << ", " << plotter.Y << ") -> pixel (" << px << ", " << py << ")";
    }
    // The legend: ink just right of and below its first label's position.
    int lx = 0, ly = 0;
    pixel({60, static_cast<int16_t>(PlotterMaxY - 100)}, lx, ly);
    int legendInk = 0;
    for (int dy = -12; dy <= 12; ++dy)
      for (int dx = -12; dx <= 12; ++dx) legendInk += run.picture.Ink(lx + dx, ly + dy);
    EXPECT_GT(legendInk, 5) << "no legend ink near pixel (" << lx << ", " << ly << ")";
    EXPECT_GT(Count(t, "SP15"), 0u);
  });
}

}  // namespace
