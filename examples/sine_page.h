// The page the sine examples draw: y = sin x from -3.2 to 3.55 at 4 cm per
// unit, with the frame, both axes, ticks every 0.5 (major every 1), a
// legend, and the curve's name beside its crest.
#pragma once

#include <worldplot/worldplot.h>

inline void DrawSinePage() {
  using namespace worldplot;
  // The page's own arithmetic on Extended, like the library's, in the 80-bit
  // format rounded to nearest, whatever the caller's x87 settings.
  const ExtendedScope scope;
  // The client variables, then the set-up.
  ScaleCm = Extended(4);
  World.Xmin = Extended(-16) / Extended(5);  // -3.2
  World.Ymin = Extended(-2);
  StartPlot();  // PlotterBegin, the screen, the world window and the maps

  DrawFrame();
  DrawAxes();
  DrawTicks(ToReal48(Extended(1) / Extended(20)), ToReal48(ExtendedHalf), ToReal48(Extended(1)));

  // 135 steps of 0.05 across the window, from its left border to x = 3.55.
  const Extended step = Extended(1) / Extended(20);
  WorldMoveTo({World.Xmin, Sin(World.Xmin)});
  for (int i = 1; i <= 135; ++i) {
    const Extended x = World.Xmin + step * Extended(i);
    WorldLineTo({x, Sin(x)}, 14);
  }
  WorldText({Extended(17) / Extended(10), Extended(11) / Extended(10)}, "sin x", 14);

  LegendLines legend{};
  legend[0].Assign("y = sin x, x from -3.2 to 3.55");
  legend[1].Assign("4 cm per unit, ticks every 0.5");
  WriteTextBlock(legend, 2);
}
