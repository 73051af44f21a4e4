// A caller that has set the x87 unit to another precision, rounding or
// exception masks, or SSE's MXCSR to flush-to-zero, another rounding or
// unmasked exceptions, before it calls the library: the results are the ones
// of the default state, nothing traps, and the caller has its control word,
// its flags and its MXCSR back afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "oval/oval.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "support/test_support.h"
#include "worldplot_testing.h"
#include "x87_control.h"

namespace {

using namespace worldplot;
using testsupport::Describe;
using testsupport::FpState;

using ControlWord = testsupport::PlotFixture;

TEST_F(ControlWord, CallersPrecisionAndRoundingChangeNoBit) {
  struct Program {
    const char* name;
    const oval::Variant& variant;
  } programs[] = {{"ovalboth", ovalboth::Program}, {"ovalone", ovalone::Program}};
  const std::string golden = std::string(TEST_SOURCE_DIR) + "/golden/";
  for (const FpState& state : testsupport::CallerFpStates()) {
    for (const Program& p : programs) {
      SCOPED_TRACE(::testing::Message() << p.name << " under " << Describe(state));
      worldplot::testing::ResetPlotState();
      platform::testing::ResetGraphics();
      platform::testing::UseAdapters("record:" + recordPath_);
      platform::testing::ScriptKeys("");
      const std::string plot = Path(std::string(p.name) + ".plt");
      testsupport::SetFpState(state);
      const int code = oval::RunSequence(
          p.variant, {.PlotterOn = true, .DeviceKind = 2, .Orientation = 0, .NameGiven = true, .PlotName = plot});
      const FpState after = testsupport::ReadFpState();
      testsupport::SetDefaultFpState();
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(after == state) << "the caller is left with " << Describe(after);
      EXPECT_TRUE(testsupport::ReadFile(plot) == testsupport::ReadFile(golden + p.name + ".plt"))
          << "the plot stream differs from golden/" << p.name << ".plt";
      EXPECT_TRUE(testsupport::ReadFile(recordPath_) == testsupport::ReadFile(golden + p.name + ".record"))
          << "the record differs from golden/" << p.name << ".record";
    }
  }
}

// Every operation of worldplot.h that computes with Extended, called by the
// test itself: the programs hold scopes of their own around most of them.
class CallerState : public testsupport::PlotFixture {
 protected:
  struct Operation {
    const char* name;
    std::function<void()> run;
  };

  // What an operation hands back, kept as it comes (bits and integers) and
  // written out only after the caller's state has been put back.
  void Keep(Extended x) {
    const ExtendedBits b = ToBits(x);
    kept_.push_back(b.SignExponent);
    kept_.push_back(b.Significand);
  }
  void Keep(int64_t v) { kept_.push_back(static_cast<uint64_t>(v)); }
  void Keep(DevicePoint p) {
    Keep(int64_t{p.X});
    Keep(int64_t{p.Y});
  }
  void Keep(WorldPoint p) {
    Keep(p.X);
    Keep(p.Y);
  }

  static constexpr Extended NaN = FromBits(0x7FFF, 0xC000000000000000);
  static constexpr Extended Tenth = FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD);
  static constexpr Extended Third = FromBits(0x3FFD, 0xAAAAAAAAAAAAAAAB);
  static constexpr Extended SevenNine = FromBits(0x4001, 0xFCCCCCCCCCCCCCCD);  // 7.9
  static constexpr Extended Hundred = FromBits(0x4005, 0xC800000000000000);
  static constexpr Extended Huge = FromBits(0x73E6, 0xD1BA8323FE558C61);  // 1e4000

  std::vector<Operation> Operations() {
    const Extended one = FromBits(0x3FFF, 0x8000000000000000);
    return {
        {"StartPlot", [] { StartPlot(); }},
        {"SetWorldFromScale(0)", [] { SetWorldFromScale(ExtendedZero); }},
        {"SetWorldFromScale(0.7)", [] { SetWorldFromScale(FromBits(0x3FFE, 0xB333333333333333)); }},
        {"ComputeScreenMap", [] { ComputeScreenMap(); }},
        {"ComputePlotterMap", [] { ComputePlotterMap(); }},
        {"SetWorldFromScale(1)", [one] { SetWorldFromScale(one); }},
        {"ComputeMaps", [] { ComputeMaps(); }},
        {"WorldToDevice",
         [this] {
           for (const WorldPoint p :
                {WorldPoint{Third, -Tenth}, WorldPoint{Hundred, -Hundred}, WorldPoint{NaN, Tenth}}) {
             DevicePoint screen{};
             DevicePoint plotter{};
             WorldToDevice(p, screen, plotter);
             Keep(screen);
             Keep(plotter);
           }
         }},
        {"ClipOutcode",
         [this] {
           for (const WorldPoint p : {WorldPoint{Hundred, -Hundred}, WorldPoint{NaN, Tenth}, WorldPoint{Third, NaN}}) {
             uint8_t code = 0xFF;
             ClipOutcode(p.X, p.Y, code, World);
             Keep(int64_t{code});
           }
         }},
        {"ClipLine",
         [this] {
           for (const auto& [from, to] : {std::pair{WorldPoint{-Hundred, Third}, WorldPoint{Hundred, -Tenth}},
                                          std::pair{WorldPoint{Tenth, Hundred}, WorldPoint{Third, -Hundred}},
                                          std::pair{WorldPoint{NaN, Tenth}, WorldPoint{Hundred, Third}}}) {
             WorldPoint p1 = from;
             WorldPoint p2 = to;
             bool accepted = false;
             ClipLine(p1, p2, World, accepted);
             Keep(p1);
             Keep(p2);
             Keep(int64_t{accepted});
           }
         }},
        {"WorldMoveTo",
         [] {
           WorldMoveTo(WorldPoint{Third, Tenth});
         }},
        {"WorldLineTo",
         [] {
           WorldLineTo(WorldPoint{-Third, SevenNine}, 14);
         }},
        {"DrawWorldRect",
         [] {
           DrawWorldRect(WorldRect{-SevenNine, -Third, Tenth, Hundred}, 3);
         }},
        {"WorldClippedLine",
         [] {
           WorldClippedLine(WorldPoint{-Hundred, Third}, WorldPoint{Hundred, -Tenth}, 5);
         }},
        {"WorldText",
         [] {
           WorldText(WorldPoint{Tenth, -Third}, "x", 2);
         }},
        {"DrawFrame", [] { DrawFrame(); }},
        {"DrawAxes", [] { DrawAxes(); }},
        {"DrawTicks",
         [one] { DrawTicks(ToReal48(Tenth), ToReal48(one), ToReal48(FromBits(0x4001, 0xA000000000000000))); }},
        {"ToReal48", [this] { Keep(ToReal48(Third).Value); }},
        {"NumberText",
         [this] {
           const ShortString<10> text = NumberText(World.Xmax);
           for (const char c : text.View()) Keep(int64_t{c});
         }},
        {"TruncToInt32",
         [this] {
           for (const Extended x : {SevenNine, -Third, NaN, Huge}) Keep(int64_t{TruncToInt32(x)});
         }},
    };
  }

  // The plot state an operation leaves: what it handed back, the world, the
  // maps and the ports, and the plot stream it wrote.
  std::string Outcome() {
    Keep(World.Xmin);
    Keep(World.Ymin);
    Keep(World.Xmax);
    Keep(World.Ymax);
    Keep(WorldWidth);
    Keep(WorldHeight);
    Keep(AspectRatio);
    for (const DeviceMap& m : {ScreenMap, PlotterMap}) {
      Keep(m.OffsetX);
      Keep(m.OffsetY);
      Keep(m.FactorX);
      Keep(m.FactorY);
    }
    for (const DevicePort& a : {ScreenArea, PlotterArea}) {
      for (const int16_t v : {a.X1, a.Y1, a.X2, a.Y2}) Keep(int64_t{v});
    }
    std::string text;
    for (const uint64_t v : kept_) text += std::to_string(v) + " ";
    text += "stream " + stream_;
    kept_.clear();
    stream_.clear();
    return text;
  }

  // A fresh plot with the plotter on, its stream going to the tap alone, in
  // the default state; then each operation in turn under `state`. The
  // outcomes, and the record of the screen at the end.
  std::vector<std::string> Run(const FpState& state) {
    worldplot::testing::ResetPlotState();
    platform::testing::ResetGraphics();
    platform::testing::UseAdapters("record:" + recordPath_);
    platform::testing::ScriptKeys("");
    SetPlotTap({[](void* context, std::string_view bytes) { static_cast<std::string*>(context)->append(bytes); },
                nullptr, &stream_});
    SelectPlotTapOnly();
    PlotterOn = true;
    ScaleCm = FromBits(0x3FFF, 0x8000000000000000);
    World.Xmin = -FromBits(0x4003, 0x9800000000000000);  // -19
    World.Ymin = -FromBits(0x4002, 0x9000000000000000);  // -9
    std::vector<std::string> outcomes;
    for (const Operation& op : Operations()) {
      testsupport::SetFpState(state);
      op.run();
      const FpState after = testsupport::ReadFpState();
      testsupport::SetDefaultFpState();
      EXPECT_TRUE(after == state) << op.name << " under " << Describe(state) << " leaves the caller with "
                                  << Describe(after);
      outcomes.push_back(Outcome());
    }
    outcomes.push_back(platform::testing::WrittenSoFar(recordPath_));
    platform::testing::ResetGraphics();
    SetPlotTap({});
    return outcomes;
  }

  std::vector<uint64_t> kept_;
  std::string stream_;
};

TEST_F(CallerState, EveryOperationComputesAsInTheDefaultStateAndGivesTheStateBack) {
  testsupport::SetDefaultFpState();
  const std::vector<std::string> expected = Run({testsupport::DefaultControlWord, 0, testsupport::DefaultMxcsr});
  const std::vector<Operation> operations = Operations();
  for (const FpState& state : testsupport::CallerFpStates()) {
    SCOPED_TRACE(Describe(state));
    const std::vector<std::string> outcomes = Run(state);
    ASSERT_EQ(outcomes.size(), expected.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
      EXPECT_EQ(outcomes[i], expected[i]) << operations[i].name << " computes otherwise";
    }
    EXPECT_TRUE(outcomes.back() == expected.back()) << "the screen's record differs";
  }
}

// The native square root is the unit's own: a negative operand gives the
// default NaN with errno untouched and no library call, which would compute
// its NaN on SSE and trap where the caller unmasks the invalid operation.
TEST(Sqrt, ANegativeGivesTheDefaultNaNWithoutErrnoOrTrap) {
  constexpr ExtendedBits DefaultNaN{0xFFFF, 0xC000000000000000};
  const ExtendedBits negatives[] = {
      {0xBFFF, 0x8000000000000000},  // -1
      {0xFFFF, 0x8000000000000000},  // -infinity
      {0xFFFE, 0xFFFFFFFFFFFFFFFF},  // the lowest number
      {0x8000, 0x0000000000000001},  // the smallest negative subnormal
  };
  for (const uint32_t mxcsr : {uint32_t{0x1F00}, uint32_t{0x0000}}) {
    for (const ExtendedBits& b : negatives) {
      SCOPED_TRACE(::testing::Message() << "MXCSR " << std::hex << mxcsr << ", " << testsupport::BitsText(b));
      ExtendedBits operand = b;
      __asm__ volatile("" : "+m"(operand));  // no folding: the operation must run
      errno = 0;
      testsupport::SetMxcsr(mxcsr);
      ExtendedBits root{};
      {
        const ExtendedScope scope;
        root = ToBits(Sqrt(FromBits(operand.SignExponent, operand.Significand)));
      }
      testsupport::SetDefaultFpState();
      EXPECT_EQ(errno, 0);
      EXPECT_EQ(root, DefaultNaN) << testsupport::BitsText(root);
    }
  }
}

}  // namespace
