// WorldText and WriteTextBlock with any text (any bytes, up to 510 of them
// for WorldText, 80 a line for the block), any pen count and colour, with
// the plotter on and the stream taken from the plot tap. The preview's reader
// judges the stream: it reads without a problem, nothing is drawn but the
// labels, and each label holds the whole text it was given, every byte
// outside printable ASCII as '?'. A byte that ended a label early, or a
// command that reached the plotter outside one, fails one of these.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "internal.h"
#include "platform_testing.h"
#include "preview/preview.h"

using namespace worldplot;

namespace {

std::string stream;

void Keep(void*, std::string_view bytes) { stream.append(bytes); }

// The label the reader should find for text: written here apart from the
// library's own LabelText, so that a fault in that one is seen.
std::string Shown(std::string_view text, std::size_t keep) {
  std::string shown(text.substr(0, keep));
  for (char& c : shown) {
    if (c < ' ' || c > '~') c = '?';
  }
  return shown;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  static const bool ready = [] {
    SelectPlotTapOnly();
    SetPlotTap({Keep, nullptr, nullptr});
    return true;
  }();
  (void)ready;
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("png:/dev/null");
  OpenGraphicsDefault("");
  stream.clear();
  PlotterOn = true;

  const bool block = in.Flag();
  PenCount = static_cast<int16_t>(in.Byte() % 20);
  const int16_t colour = in.Int16();
  PlotterMaxY = in.Int16();
  std::vector<std::string> expected;
  if (block) {
    const int16_t count = static_cast<int16_t>(static_cast<int8_t>(in.Byte()) % 12);
    LegendLines lines{};
    for (auto& line : lines) line.Assign(in.Text(80));
    WriteTextBlock(lines, count);
    for (int i = 0; i < count && i < 10; ++i) expected.push_back(Shown(lines[static_cast<std::size_t>(i)].View(), 80));
  } else {
    std::string text(in.Text(255));
    text.append(in.Text(255));
    WorldText({0, 0}, text, colour);
    expected.push_back(Shown(text, WorldTextMax));
  }
  PlotterOn = false;
  platform::testing::ResetGraphics();

  // The stream as a plotter gets it: HP-GL/2 mode and pen 1 (the set-up's)
  // in hand before it.
  const preview::Plot plot = preview::ReadPlotStream("\x1b%0BSP1;" + stream);
  Check(plot.Problems.empty());
  Check(plot.Strokes.empty());
  Check(plot.Moves.size() <= expected.size());
  // The reader keeps a label drawn by a pen with text in it. The block draws
  // with the pen in hand; WorldText with its colour's pen, none with one pen.
  const int pen = block || PenCount == 1 ? 1 : PlotterPen(colour);
  std::size_t next = 0;
  for (const std::string& text : expected) {
    if (pen <= 0 || text.empty()) continue;
    Check(next < plot.Labels.size() && plot.Labels[next].Text == text && plot.Labels[next].Pen == pen);
    ++next;
  }
  Check(next == plot.Labels.size());
  return 0;
}
