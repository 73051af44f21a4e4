// WriteTextBlock with any lines (any bytes, 0 to 80 characters) and any
// count, on the screen and, when the plotter is on, as labels on a channel
// open on /dev/null. Nothing is drawn outside the block of the lines written:
// from column 1, 8 pixels a character, 10 rows a line.
#include <cstdlib>

#include "fuzz_input.h"
#include "internal.h"
#include "platform_testing.h"
#include "screen/screen.h"

using namespace worldplot;

namespace {
bool channelOpen = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  if (!channelOpen) {
    OpenPlotChannel("/dev/null");
    channelOpen = true;
  }
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("png:/dev/null");
  OpenGraphicsDefault("");

  PlotterOn = in.Flag();
  PlotterMaxY = in.Int16();
  const int16_t count = in.Int16();
  LegendLines lines{};
  std::size_t longest[10] = {};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].Assign(in.Text(80));
    longest[i] = lines[i].Length;
  }
  WriteTextBlock(lines, count);

  // Row by row with memcmp: a per-pixel loop in this instrumented file would
  // cost more than the whole call under test.
  static const uint8_t blank[platform::screen::Width] = {};
  const int written = count < 1 ? 0 : (count > 10 ? 10 : count);
  for (int y = 0; y < platform::screen::Height; ++y) {
    const uint8_t* row = platform::screen::Frame[y];
    const int line = y / 10;
    const int right = line < written && y % 10 < 8 ? 1 + 8 * static_cast<int>(longest[line]) : 0;
    if (right == 0) {
      if (std::memcmp(row, blank, sizeof blank) != 0) std::abort();
    } else if (row[0] != 0 ||
               (right < platform::screen::Width &&
                std::memcmp(row + right, blank, static_cast<std::size_t>(platform::screen::Width - right)) != 0)) {
      std::abort();
    }
  }
  platform::testing::ResetGraphics();
  PlotterOn = false;
  return 0;
}
