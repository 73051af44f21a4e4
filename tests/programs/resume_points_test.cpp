// A resume at every command of both programs' jobs, in process: the job up
// to the byte a resume goes on from, drawn, and what the resumed run sends,
// drawn after it, are the whole job's drawing, line for line and label for
// label, whatever byte it is: a command's start, its inside, a label's.
#include <string>
#include <vector>

#include "drawn_lines.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "support/test_support.h"
#include "worldplot_testing.h"

namespace {

using drawnlines::Joined;

class ResumePoints : public testsupport::PlotFixture {
 protected:
  // The stream a run resumed at `at` sends, through the plot tap alone.
  std::string Sent(const oval::Variant& v, uint8_t orientation, uint32_t at) {
    worldplot::testing::ResetPlotState();
    platform::testing::ResetGraphics();
    platform::testing::UseAdapters("record:" + Path("record.txt"));
    std::string stream;
    worldplot::PlotInit();
    worldplot::SelectPlotTapOnly();
    worldplot::SetPlotTap(
        {[](void* context, std::string_view bytes) { static_cast<std::string*>(context)->append(bytes); }, nullptr,
         &stream});
    oval::RunOptions options = oval::ShippedOptions;
    options.PlotterOn = true;
    options.Orientation = orientation;
    options.ResumeAt = at;
    oval::DrawPicture(v, options);
    worldplot::EndPlot();
    worldplot::SetPlotTap({});
    return stream;
  }
};

TEST_F(ResumePoints, EveryCommandAndTheBytesInsideThem) {
  struct Case {
    const char* name;
    const oval::Variant& variant;
    uint8_t orientation;
  };
  const Case cases[] = {{"ovalboth", ovalboth::Program, 0}, {"ovalone portrait", ovalone::Program, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = Sent(c.variant, c.orientation, 0);
    const drawnlines::Drawing expected = drawnlines::Drawn(whole);
    ASSERT_FALSE(expected.lines.empty());
    ASSERT_EQ(expected.labels.size(), 8u);
    // Behind each ";" (a command's end, or the inside of "PU;PA"), and a byte
    // in every 37 besides (inside numbers and labels).
    std::vector<std::size_t> points;
    for (std::size_t at = 1; at < whole.size(); ++at) {
      if (whole[at - 1] == ';' || at % 37 == 0) points.push_back(at);
    }
    std::size_t failures = 0;
    for (const std::size_t at : points) {
      // What the plotter drew before: every command the job had ended by
      // then (a plotter carries out a command once its end has come).
      const std::size_t end = whole.rfind(';', at - 1);
      const std::string before = end == std::string::npos ? std::string() : whole.substr(0, end + 1);
      const std::string rest = Sent(c.variant, c.orientation, static_cast<uint32_t>(at));
      const drawnlines::Drawing both = Joined(drawnlines::Drawn(before), drawnlines::Drawn(rest));
      const bool same = both.problems == 0 && both.lines == expected.lines && both.labels == expected.labels;
      EXPECT_TRUE(same) << "resumed at " << at << ": " << testsupport::Escaped(rest.substr(0, 80));
      if (!same && ++failures == 5) break;
    }
  }
}

}  // namespace
