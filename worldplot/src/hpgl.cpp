// HP-GL/2 pen commands: the reset and set-up that start a plot, and the only
// writers of "PU", "PD", "PA" and of the pen selection before each line.
#include "internal.h"

namespace worldplot {

void PlotterReset() {
  PlotWrite(
      "\x1b"
      "E",
      {loc::PlotterReset, 1});
  PlotWrite("\x1b%0B", {loc::PlotterReset, 2});
}

void PlotterSetup() {
  if (!PlotterOn) return;
  PaperSize = 4;
  PlotWrite("IN;IP;IW;VS20;SP1", {loc::PlotterSetup, 1});
  if (Orientation == 0) {
    PlotWrite("RO90", {loc::PlotterSetup, 2});
    PlotterMaxX = 10860;
    PlotterMaxY = 7910;
  } else if (Orientation == 1) {
    PlotterMaxX = 7910;
    PlotterMaxY = 10860;
  }
}

void PlotterBegin() {
  if (!PlotterOn) return;
  PlotterReset();
  PlotterSetup();
}

void PlotterMoveTo(DevicePoint point) {
  PlotOp op{};
  op.Text("PU;PA").Int(point.X).Text(",").Int(point.Y).Text(";");
  PlotWrite(op.View(), {loc::PlotterMoveTo, 1});
}

void PlotterLineTo(DevicePoint point, int16_t pen) {
  // The pen is selected again before every line; the selection is its own
  // write, checked before the pen goes down.
  PlotOp select{};
  select.Text("SP").Int(pen).Text(";");
  PlotWrite(select.View(), {loc::PlotterLineTo, 1});
  PlotOp line{};
  line.Text("PD;PA").Int(point.X).Text(",").Int(point.Y).Text(";");
  PlotWrite(line.View(), {loc::PlotterLineTo, 2});
}

void PlotterRect(DevicePort port, int16_t pen) {
  PlotterMoveTo({port.X1, port.Y1});
  PlotterLineTo({port.X2, port.Y1}, pen);
  PlotterLineTo({port.X2, port.Y2}, pen);
  PlotterLineTo({port.X1, port.Y2}, pen);
  PlotterLineTo({port.X1, port.Y1}, pen);
  // No ";": the next command's mnemonic ends "PU".
  PlotWrite("PU", {loc::PlotterRect, 1});
}

}  // namespace worldplot
