// The sheet the plot is laid on and the pens it is drawn with: the set-up's
// extents and paper code for each sheet, and the colour numbers folded onto
// the plotter's pens.
#include <cstdint>

#include "internal.h"
#include "support/test_support.h"

namespace {

using testsupport::BytesEqual;
using namespace worldplot;

using PaperAndPens = testsupport::PlotFixture;

TEST_F(PaperAndPens, EachSheetSetsItsCodeAndExtents) {
  struct Case {
    uint8_t choice, orientation;
    int16_t code, maxX, maxY;
  };
  const Case cases[] = {
      {0, 0, 4, 10860, 7910},  {0, 1, 4, 7910, 10860},  {1, 0, 11, 10156, 8146}, {1, 1, 11, 8146, 10156},
      {2, 0, 3, 15780, 11390}, {2, 1, 3, 11390, 15780}, {7, 0, 4, 10860, 7910},  // beyond the table: A4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + " orientation " + std::to_string(c.orientation));
    PlotterOn = true;
    PaperChoice = c.choice;
    Orientation = c.orientation;
    const std::string bytes = Captured(PlotterSetup);
    EXPECT_TRUE(BytesEqual(c.orientation == 0 ? "IN;IP;IW;VS20;SP1RO90" : "IN;IP;IW;VS20;SP1", bytes));
    EXPECT_EQ(PaperSize, c.code);
    EXPECT_EQ(PlotterMaxX, c.maxX);
    EXPECT_EQ(PlotterMaxY, c.maxY);
  }
  // Every sheet keeps A4's border: 12.75 mm at the ends, 6.125 mm at the sides.
  for (const PaperSheet& sheet : PaperSheets) {
    SCOPED_TRACE(sheet.Title);
    EXPECT_EQ(sheet.Long - sheet.ExtentLong, 2 * 510);
    EXPECT_EQ(sheet.Short - sheet.ExtentShort, 2 * 245);
  }
}

// The A4 drawing keeps its size on a sheet it fits, at the top left of the
// plotter area under the legend; a sheet it does not fit gets it fitted.
TEST_F(PaperAndPens, TheDrawingKeepsItsScaleWhereItFits) {
  struct Case {
    const char* name;
    uint8_t choice, orientation;
    DevicePort port;
    bool keeps;
    int32_t hundredthsMm;  // a world unit of 1 cm per unit on paper
  };
  const Case cases[] = {
      {"A4Landscape", 0, 0, {0, 0, 10860, 7910}, true, 1004},
      {"A4Portrait", 0, 1, {0, 0, 7910, 10860}, true, 731},
      {"A3Landscape", 2, 0, {0, 3480, 10860, 11390}, true, 1004},
      {"A3Portrait", 2, 1, {0, 4920, 7910, 15780}, true, 731},
      {"LetterLandscape", 1, 0, {0, 0, 10156, 8146}, false, 939},
      {"LetterPortrait", 1, 1, {0, 0, 8146, 10156}, false, 753},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotterOn = true;
    PaperChoice = c.choice;
    Orientation = c.orientation;
    (void)Captured(PlotterSetup);
    SetPlotterPort();
    EXPECT_EQ(PlotterPort.X1, c.port.X1);
    EXPECT_EQ(PlotterPort.Y1, c.port.Y1);
    EXPECT_EQ(PlotterPort.X2, c.port.X2);
    EXPECT_EQ(PlotterPort.Y2, c.port.Y2);
    EXPECT_EQ(PlotterKeepsScale(), c.keeps);
    const ExtendedScope scope;
    const Extended cm = PlotterCmPerUnit(Extended(1));
    EXPECT_EQ(TruncToInt32((cm * Extended(1000)) + (Extended(1) / Extended(2))), c.hundredthsMm);
    // It is the plotter map's factor, once the world is fitted.
    ScaleCm = Extended(1);
    SetWorldFromScale(ScaleCm);
    ComputePlotterMap();
    EXPECT_TRUE(PlotterMap.FactorY / Extended(400) == cm);
  }
}

TEST_F(PaperAndPens, PenSpeedAndForceGoIntoTheSetUp) {
  struct Case {
    const char* name;
    int16_t speed, force;
    const char* setup;
  };
  const Case cases[] = {
      {"Neither", 0, 0, "IN;IP;IW;VS20;SP1RO90"},
      {"Slow", 5, 0, "IN;IP;IW;VS5;SP1RO90"},
      {"FastestWithLightest", 128, 1, "IN;IP;IW;VS128;FS1;SP1RO90"},
      {"ForceAlone", 0, 8, "IN;IP;IW;VS20;FS8;SP1RO90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotterOn = true;
    PenSpeed = c.speed;
    PenForce = c.force;
    EXPECT_TRUE(BytesEqual(c.setup, Captured(PlotterSetup)));
  }
}

TEST_F(PaperAndPens, ColoursFoldOntoThePens) {
  struct Case {
    int16_t pens;
    int16_t expected[16];  // the pens of colours 0 to 15
  };
  const Case cases[] = {
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},  // the start state: 16 pens
      {8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7}},
      {6, {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3}},
      {1, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pens) + " pens");
    PenCount = c.pens;
    for (int16_t colour = 0; colour < 16; ++colour) EXPECT_EQ(PlotterPen(colour), c.expected[colour]) << colour;
    // Numbers beyond the colours: as they are with 16 pens, folded with fewer.
    EXPECT_EQ(PlotterPen(40), c.pens == 16 || c.pens == 0 ? 40 : (40 - 1) % c.pens + 1);
  }
}

TEST_F(PaperAndPens, LinesSelectTheFoldedPenAndOnePenNone) {
  PenCount = 8;
  EXPECT_TRUE(BytesEqual("SP7;PD;PA1,2;", Captured([] { PlotterLineTo({1, 2}, 15); })));
  PenCount = 1;
  EXPECT_TRUE(BytesEqual("PU;PA1,1;PD;PA2,1;PD;PA2,2;PD;PA1,2;PD;PA1,1;PU", Captured([] {
                           PlotterRect({1, 1, 2, 2}, 15);
                         })));
}

// A label takes the pen a line of its colour takes.
TEST_F(PaperAndPens, TextSelectsThePenALineWould) {
  struct Case {
    int16_t pens;
    int16_t colour;
    const char* selection;  // before "SI"
  } cases[] = {
      {0, 15, "SP15;"}, {16, 15, "SP15;"}, {8, 15, "SP7;"}, {8, 8, "SP8;"}, {6, 14, "SP2;"}, {1, 15, ""}, {1, 0, ""},
  };
  PlotterOn = true;
  OpenGraphicsDefault("");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pens) + " pens, colour " + std::to_string(c.colour));
    PenCount = c.pens;
    const std::string line = Captured([&] { PlotterLineTo({0, 0}, c.colour); });
    EXPECT_EQ(line.substr(0, line.find("PD")), c.selection);
    const std::string text = Captured([&] { WorldText({0, 0}, "t", c.colour); });
    EXPECT_TRUE(BytesEqual(std::string("PU;PA0,0;") + c.selection + "SI0.09,0.2;LBt\x03;", text));
  }
}

}  // namespace
