// A caller that has set the x87 unit to another precision or rounding before
// it runs a program's sequence: the plot stream and the record are the golden
// ones, and the caller has its control word back afterwards.
#include <gtest/gtest.h>

#include "internal.h"
#include "oval/oval.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "support/test_support.h"
#include "worldplot_testing.h"
#include "x87_control.h"

namespace {

using ControlWord = testsupport::PlotFixture;

TEST_F(ControlWord, CallersPrecisionAndRoundingChangeNoBit) {
  struct Program {
    const char* name;
    const oval::Variant& variant;
  } programs[] = {{"ovalboth", ovalboth::Program}, {"ovalone", ovalone::Program}};
  const std::string golden = std::string(TEST_SOURCE_DIR) + "/golden/";
  const uint16_t defaultWord = testsupport::X87ControlWord();
  for (const uint16_t word : testsupport::CallerControlWords) {
    for (const Program& p : programs) {
      SCOPED_TRACE(::testing::Message() << p.name << " under control word " << std::hex << word);
      worldplot::testing::ResetPlotState();
      platform::testing::ResetGraphics();
      platform::testing::UseAdapters("record:" + recordPath_);
      platform::testing::ScriptKeys("");
      const std::string plot = Path(std::string(p.name) + ".plt");
      testsupport::SetX87ControlWord(word);
      const int code = oval::RunSequence(
          p.variant, {.PlotterOn = true, .DeviceKind = 2, .Orientation = 0, .NameGiven = true, .PlotName = plot});
      const uint16_t after = testsupport::X87ControlWord();
      testsupport::SetX87ControlWord(defaultWord);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(after, word);
      EXPECT_TRUE(testsupport::ReadFile(plot) == testsupport::ReadFile(golden + p.name + ".plt"))
          << "the plot stream differs from golden/" << p.name << ".plt";
      EXPECT_TRUE(testsupport::ReadFile(recordPath_) == testsupport::ReadFile(golden + p.name + ".record"))
          << "the record differs from golden/" << p.name << ".record";
    }
  }
}

}  // namespace
