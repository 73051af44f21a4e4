#include "internal.h"
#include "oval/programs.h"
#include "support/test_support.h"
#include "worldplot_testing.h"

namespace {

using namespace worldplot;

class LegendTest : public ::testing::Test {
 protected:
  void SetUp() override { worldplot::testing::ResetPlotState(); }
  void TearDown() override { worldplot::testing::ResetPlotState(); }
  // The program's world window as its main sequence and set-up leave it.
  LegendLines Compose(const oval::Variant& v) {
    ScaleCm = v.ScaleCm;
    World.Xmin = v.Xmin;
    World.Ymin = v.Ymin;
    SetWorldFromScale(ScaleCm);
    return oval::ComposeLegend(v);
  }
};

TEST_F(LegendTest, EightLinesOfEachProgram) {
  struct Case {
    const char* name;
    const oval::Variant& variant;
    const char* lines[8];
  } cases[] = {
      {"Both",
       ovalboth::Program,
       {"kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C ", "beide Aeste der Kurve gezeichnet",
        "Alpha = 3 Beta = 2  C = 7   E = 1", "A = 2*Alpha*C/(Alpha^2-Beta^2) B = -4*E*Beta^2/(Alpha^2-Beta^2)",
        "D^2 = (C*C - 4*E*E*Beta*Beta)/(Alpha^2-Beta^2)    rho1 = R", "R*R = R(A + B*COS(T)) + D^2 = 0",
        "Weltgrenzen: X von -19.0 bis   8.0   Y von  -9.0 bis  10.7", "1 Einheit entspricht  1.0  cm"}},
      {"One",
       ovalone::Program,
       {"kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C ", "nur ein Ast der Kurve gezeichnet",
        "Alpha = 3 Beta = 2  C = 6.5   E = 1", "A = 2*Alpha*C/(Alpha^2-Beta^2) B = -4*E*Beta^2/(Alpha^2-Beta^2)",
        "D^2 = (C*C - 4*E*E*Beta*Beta)/(Alpha^2-Beta^2)    rho1 = R", "R*R = R(A + B*COS(T)) + D^2 = 0",
        "Weltgrenzen:X von  -0.6 bis   2.1 Y von  -0.9 bis   1.1", "1 Einheit entspricht 10.0  cm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LegendLines lines = Compose(c.variant);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].View(), c.lines[i]) << "line " << i + 1;
    EXPECT_EQ(lines[8].Length, 0);
    EXPECT_EQ(lines[9].Length, 0);
  }
}

TEST_F(LegendTest, WidestNumbersStayWithinEightyCharacters) {
  // Ten-character number texts everywhere give line 7 its longest form.
  for (const oval::Variant* v : {&ovalboth::Program, &ovalone::Program}) {
    ScaleCm = -worldplot::Extended(123456789);
    World = {-worldplot::Extended(123456789), -worldplot::Extended(123456789), -worldplot::Extended(123456789),
             -worldplot::Extended(123456789)};
    const LegendLines lines = oval::ComposeLegend(*v);
    EXPECT_EQ(lines[6].Length, v->AxesAndTicks ? 78 : 75);
    EXPECT_EQ(lines[7].Length, 34);
  }
}

}  // namespace
