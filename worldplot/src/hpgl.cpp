// HP-GL/2 pen commands: the reset and set-up that start a plot on the chosen
// sheet, and the only writers of "PU", "PD", "PA" and of the pen selection,
// folded onto the plotter's pens.
#include "internal.h"

namespace worldplot {

void PlotterReset() {
  const CallGuard guard("PlotterReset");
  if (guard.Refused()) return;
  PlotWrite(
      "\x1b"
      "E",
      {loc::PlotterReset, 1});
  PlotWrite("\x1b%0B", {loc::PlotterReset, 2});
}

const PaperSheet& ChosenPaper() {
  constexpr std::size_t count = sizeof PaperSheets / sizeof PaperSheets[0];
  return PaperSheets[PaperChoice < count ? PaperChoice : 0];
}

int16_t PlotterPen(int16_t colour) {
  // Sixteen pens take every number as it is, beyond the sixteen colours too,
  // as the stream always has.
  if (PenCount < 1 || PenCount >= 16 || colour <= PenCount) return colour;
  return static_cast<int16_t>((colour - 1) % PenCount + 1);
}

void PlotterSelectPen(int16_t colour, Location where) {
  if (PenCount == 1) return;
  PlotOp select{};
  select.Text("SP").Int(PlotterPen(colour)).Text(";");
  PlotWrite(select.View(), where);
}

void PlotterSetup() {
  const CallGuard guard("PlotterSetup");
  if (guard.Refused()) return;
  if (!PlotterOn) return;
  const PaperSheet& paper = ChosenPaper();
  PaperSize = paper.Code;
  // One write operation whatever the client sets; without a speed it is
  // "VS20", without a force no "FS".
  PlotOp setup{};
  setup.Text("IN;IP;IW;VS").Int(PenSpeed != 0 ? PenSpeed : 20).Text(";");
  if (PenForce != 0) setup.Text("FS").Int(PenForce).Text(";");
  setup.Text("SP1");
  PlotWrite(setup.View(), {loc::PlotterSetup, 1});
  if (Orientation == 0) {
    PlotWrite("RO90", {loc::PlotterSetup, 2});
    PlotterMaxX = paper.ExtentLong;
    PlotterMaxY = paper.ExtentShort;
  } else if (Orientation == 1) {
    PlotterMaxX = paper.ExtentShort;
    PlotterMaxY = paper.ExtentLong;
  }
}

void PlotterBegin() {
  const CallGuard guard("PlotterBegin");
  if (guard.Refused()) return;
  if (!PlotterOn) return;
  PlotterReset();
  PlotterSetup();
}

void PlotterMoveTo(DevicePoint point) {
  const CallGuard guard("PlotterMoveTo");
  if (guard.Refused()) return;
  PlotOp op{};
  op.Text("PU;PA").Int(point.X).Text(",").Int(point.Y).Text(";");
  PlotWrite(op.View(), {loc::PlotterMoveTo, 1});
}

void PlotterLineTo(DevicePoint point, int16_t pen) {
  const CallGuard guard("PlotterLineTo");
  if (guard.Refused()) return;
  // The pen is selected again before every line; the selection is its own
  // write, checked before the pen goes down.
  PlotterSelectPen(pen, {loc::PlotterLineTo, 1});
  PlotOp line{};
  line.Text("PD;PA").Int(point.X).Text(",").Int(point.Y).Text(";");
  PlotWrite(line.View(), {loc::PlotterLineTo, 2});
}

void PlotterRect(DevicePort port, int16_t pen) {
  const CallGuard guard("PlotterRect");
  if (guard.Refused()) return;
  PlotterMoveTo({port.X1, port.Y1});
  PlotterLineTo({port.X2, port.Y1}, pen);
  PlotterLineTo({port.X2, port.Y2}, pen);
  PlotterLineTo({port.X1, port.Y2}, pen);
  PlotterLineTo({port.X1, port.Y1}, pen);
  // No ";": the next command's mnemonic ends "PU".
  PlotWrite("PU", {loc::PlotterRect, 1});
}

}  // namespace worldplot
