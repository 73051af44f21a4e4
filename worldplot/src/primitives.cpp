// Screen and world drawing primitives. The world operations clamp through
// WorldToDevice (MapToDevice): a point outside the World lands on its border. Only
// WorldClippedLine clips, before it maps.
#include "internal.h"
#include "locations.h"
#include "platform/graphics.h"

namespace worldplot {

namespace {

// The screen's move and line for the world operations, which hold the
// library already: a curve's points pass no second guard.
// A counting pass draws on no screen.
void MoveOnScreen(DevicePoint p) {
  if (!PlotCounting()) platform::MoveTo(p.X, p.Y);
}

void LineOnScreen(DevicePoint p, int16_t colour) {
  if (PlotCounting()) return;
  platform::SetColor(colour);
  platform::LineTo(p.X, p.Y);
}

}  // namespace

void ScreenMoveTo(DevicePoint p) {
  const CallGuard guard("ScreenMoveTo");
  if (guard.Refused()) return;
  MoveOnScreen(p);
}

void ScreenLineTo(DevicePoint p, int16_t colour) {
  const CallGuard guard("ScreenLineTo");
  if (guard.Refused()) return;
  LineOnScreen(p, colour);
}

void ScreenRect(DevicePort rect, int16_t colour) {
  const CallGuard guard("ScreenRect");
  if (guard.Refused()) return;
  ScreenMoveTo({rect.X1, rect.Y1});
  ScreenLineTo({rect.X2, rect.Y1}, colour);
  ScreenLineTo({rect.X2, rect.Y2}, colour);
  ScreenLineTo({rect.X1, rect.Y2}, colour);
  ScreenLineTo({rect.X1, rect.Y1}, colour);
}

void WorldMoveTo(WorldPoint p) {
  const CallGuard guard("WorldMoveTo");
  if (guard.Refused()) return;
  DevicePoint screenPoint{};
  DevicePoint plotterPoint{};
  MapToDevice(p, screenPoint, plotterPoint);
  MoveOnScreen(screenPoint);
  if (PlotterOn) PlotterMoveTo(plotterPoint);
}

void WorldLineTo(WorldPoint p, int16_t colour) {
  const CallGuard guard("WorldLineTo");
  if (guard.Refused()) return;
  DevicePoint screenPoint{};
  DevicePoint plotterPoint{};
  MapToDevice(p, screenPoint, plotterPoint);
  LineOnScreen(screenPoint, colour);
  if (PlotterOn) PlotterLineTo(plotterPoint, colour);
}

void DrawWorldRect(WorldRect rect, int16_t colour) {
  const CallGuard guard("DrawWorldRect");
  if (guard.Refused()) return;
  // Both corners are mapped before anything is drawn.
  DevicePoint screenLow{};
  DevicePoint plotterLow{};
  DevicePoint screenHigh{};
  DevicePoint plotterHigh{};
  WorldToDevice({rect.Xmin, rect.Ymin}, screenLow, plotterLow);
  WorldToDevice({rect.Xmax, rect.Ymax}, screenHigh, plotterHigh);
  ScreenRect({screenLow.X, screenLow.Y, screenHigh.X, screenHigh.Y}, colour);
  if (PlotterOn) PlotterRect({plotterLow.X, plotterLow.Y, plotterHigh.X, plotterHigh.Y}, colour);
}

void WorldClippedLine(WorldPoint from, WorldPoint to, int16_t colour) {
  const CallGuard guard("WorldClippedLine");
  if (guard.Refused()) return;
  bool accepted = false;
  ClipLine(from, to, World, accepted);
  if (!accepted) return;
  WorldMoveTo(from);
  WorldLineTo(to, colour);
}

void WorldText(WorldPoint p, std::string_view text, int16_t colour) {
  const CallGuard guard("WorldText");
  if (guard.Refused()) return;
  DevicePoint screenPoint{};
  DevicePoint plotterPoint{};
  WorldToDevice(p, screenPoint, plotterPoint);
  // Both devices show the same characters: the first WorldTextMax, each a
  // printable one (LabelText). A longer text would run off the screen's
  // right edge long before its end.
  char shown[WorldTextMax];
  const std::string_view label = LabelText(text, shown, sizeof shown);
  // The font's cells are 8 rows high: the bottom row sits on the point's row.
  if (!PlotCounting()) {
    platform::SetColor(colour);
    platform::OutTextXY(screenPoint.X, static_cast<int16_t>(screenPoint.Y - 7), label);
  }
  if (!PlotterOn) return;
  PlotterMoveTo(plotterPoint);
  // The pen as a line in this colour gets it, folded onto the plotter's pens.
  PlotterSelectPen(colour, {loc::WorldText, 1});
  // The label sets its size itself, the legend's, so that it does not hang
  // on whether a text block has been written before it.
  PlotOp op{};
  static_assert(sizeof "SI0.09,0.2;LB" - 1 + WorldTextMax + 2 <= sizeof op.Bytes, "the label's terminator fits");
  op.Text("SI0.09,0.2;LB").Text(label).Byte('\x03').Text(";");
  PlotWrite(op.View(), {loc::WorldText, 2});
}

void DrawFrame() {
  const CallGuard guard("DrawFrame");
  if (guard.Refused()) return;
  PenColor = 8;
  if (PlotterOn) PlotWrite("PW0.1", {loc::DrawFrame, 1});
  DrawWorldRect(World, PenColor);
  if (PlotterOn) PlotWrite("PW", {loc::DrawFrame, 2});
}

}  // namespace worldplot
