// The library's test hooks, over its internal header.
#include "worldplot_testing.h"

#include "internal.h"

namespace worldplot::testing {

void ResetPlotState() {
  // A plot this thread left open is given up with the next call's end (the
  // SetRunErrorHandler below).
  if (guard::Held) EndHoldForPlot();
  // The channel is closed without writing what it holds.
  PlotFile.Used = 0;
  (void)platform::ClosePlotPort(PlotFile.Port);
  PaperSize = 0;
  PenColor = 0;
  PlotterOn = false;
  Orientation = 0;
  PlotFile = PlotChannel{};
  PlotFileName = {};
  GraphDriver = 0;
  GraphMode = 0;
  DriverPath = {};
  ScaleCm = ExtendedZero;
  AspectRatio = ExtendedZero;
  ScreenPort = {};
  ScreenArea = {};
  MaxX = 0;
  MaxY = 0;
  MaxColor = 0;
  ScreenMap = {};
  PlotterPort = {};
  PlotterArea = {};
  PlotterMaxX = 0;
  PlotterMaxY = 0;
  PlotterMap = {};
  World = {};
  WorldWidth = ExtendedZero;
  WorldHeight = ExtendedZero;
  SetRunErrorHandler(nullptr);
  ResumePlotWrites();
  ChooseDisplay("");
  SetPlotTap({});
  PaperChoice = 0;
  PenCount = 0;
  PenSpeed = 0;
  PenForce = 0;
  ResumeAt = 0;
  SetResumeCommand("");
}

}  // namespace worldplot::testing
