// The main sequence, the tracer and the legend of the oval programs. What a
// program sets apart from the other comes in through its Variant.
#include "oval/oval.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "point_traced.h"
#include "preview_run.h"

namespace oval {

using namespace worldplot;

void PolarToXY(Extended T, Extended R, Extended& X, Extended& Y) {
  const ExtendedScope scope;
  X = Cos(T) * R;
  Y = Sin(T) * R;
}

namespace {

// One root of R^2 - R*(A + B*cos T) + D2 = 0. Where the discriminant is not
// positive, the radius of the branch's previous point is kept.
void EvaluateRadius(Branch branch, Extended T, Extended A, Extended B, Extended D2, Extended& R) {
  const Extended W = ((Cos(T) * B) + A) / Extended(2);
  const Extended disc = (W * W) - D2;
  if (disc > ExtendedZero) R = branch == Branch::Outer ? Sqrt(disc) + W : W - Sqrt(disc);
}

}  // namespace

void TraceOval(const Variant& v, Extended alpha, Extended beta, Extended c, Extended e, Extended t0, Extended t1,
               int16_t n) {
  const ExtendedScope scope;
  const Extended Dt = (t1 - t0) / static_cast<Extended>(n);
  const Extended H = (alpha * alpha) - (beta * beta);
  const Extended A = ((alpha * Extended(2)) * c) / H;
  const Extended B = (((e * Extended(-4)) * beta) * beta) / H;
  const Extended D2 = ((c * c) - ((((e * Extended(4)) * e) * beta) * beta)) / H;

  for (uint8_t b = 0; b < v.BranchCount; ++b) {
    const Branch branch = v.Branches[b];
    PenColor = 15;
    if (PlotterOn) PlotWriteText(v.PenWidth);
    // A branch that starts where the discriminant is not positive starts at
    // radius 0, the first focus.
    Extended R = ExtendedZero;
    Extended X = ExtendedZero;
    Extended Y = ExtendedZero;
    Extended T = t0;
    EvaluateRadius(branch, T, A, B, D2, R);
    PolarToXY(T, R, X, Y);
    if (PointTraced) PointTraced(X, Y);
    WorldMoveTo({X, Y});
    for (int32_t i = 0; i <= n; ++i) {
      T = (static_cast<Extended>(i) * Dt) + t0;
      EvaluateRadius(branch, T, A, B, D2, R);
      PolarToXY(T, R, X, Y);
      if (PointTraced) PointTraced(X, Y);
      WorldLineTo({X, Y}, PenColor);
    }
  }
}

void SetupPlot(const Variant& v) {
  StartPlot();
  DrawFrame();
  if (v.AxesAndTicks) {
    DrawAxes();
    DrawTicks(ToReal48(FromBits(0x3FFB, 0xCCCCCCCCCCCCCCCD)), ToReal48(Extended(1)),
              ToReal48(Extended(5)));  // 0.1, 1, 5
  }
}

void DrawOval(const Variant& v) { TraceOval(v, Alpha, Beta, v.C, E, T0, T1, v.N); }

LegendLines ComposeLegend(const Variant& v) {
  LegendLines lines{};
  lines[0].Assign("kartesisches Oval:  Alpha*rho1 + Beta*rho2 = C ");
  lines[1].Assign(v.Line2);
  lines[2].Assign(v.Line3);
  lines[3].Assign("A = 2*Alpha*C/(Alpha^2-Beta^2) B = -4*E*Beta^2/(Alpha^2-Beta^2)");
  lines[4].Assign("D^2 = (C*C - 4*E*E*Beta*Beta)/(Alpha^2-Beta^2)    rho1 = R");
  lines[5].Assign("R*R = R(A + B*COS(T)) + D^2 = 0");

  ShortString<80> first{};
  first.Assign(v.Line7First).Append(NumberText(World.Xmin).View()).Append(" bis ");
  first.Append(NumberText(World.Xmax).View());
  ShortString<80> second{};
  second.Assign(v.Line7Second).Append(NumberText(World.Ymin).View()).Append(" bis ");
  second.Append(NumberText(World.Ymax).View());
  lines[6].Assign(first.View()).Append(second.View());

  lines[7].Assign("1 Einheit entspricht").Append(NumberText(ScaleCm).View()).Append("  cm");
  return lines;
}

void ShowLegend(const Variant& v) {
  const LegendLines lines = ComposeLegend(v);
  WriteTextBlock(lines, 8);
}

namespace {
bool counted = false;  // the counting pass has drawn the picture once: its line is said
}  // namespace

std::string FittedScaleNote() {
  if (!PlotterOn || PlotterKeepsScale()) return {};
  const ExtendedScope scope;
  const int32_t hundredths = TruncToInt32((PlotterCmPerUnit(ScaleCm) * Extended(100)) + (Extended(1) / Extended(2)));
  // The legend's number, without the blanks it is padded with.
  const ShortString<10> number = NumberText(ScaleCm);
  std::string_view legend = number.View();
  legend.remove_prefix(std::min(legend.find_first_not_of(' '), legend.size()));
  char text[160];
  std::snprintf(text, sizeof text,
                "fitted to %.*s's smaller plotter area: a unit, %.*s cm in the legend, is %d.%02d cm",
                static_cast<int>(ChosenPaper().Title.size()), ChosenPaper().Title.data(),
                static_cast<int>(legend.size()), legend.data(), hundredths / 100, hundredths % 100);
  return text;
}

void DrawPicture(const Variant& v, const RunOptions& options) {
  PlotterOn = options.PlotterOn;
  Orientation = options.Orientation;
  PaperChoice = options.PaperChoice;
  PenCount = options.PenCount;
  PenSpeed = options.PenSpeed;
  PenForce = options.PenForce;
  ResumeAt = options.ResumeAt;
  ScaleCm = v.ScaleCm;
  World.Xmin = v.Xmin;
  World.Ymin = v.Ymin;
  // A sheet too small for the drawing is said before anything is plotted,
  // once.
  if (const std::string note = FittedScaleNote(); !note.empty() && !options.Program.empty() && !counted) {
    std::fprintf(stderr, "%.*s: the drawing is %s on paper.\r\n", static_cast<int>(options.Program.size()),
                 options.Program.data(), note.c_str());
  }
  SetupPlot(v);
  DrawOval(v);
  ShowLegend(v);
}

int RunSequence(const Variant& v, const RunOptions& options) {
  PlotInit();
  // PlotInit has already opened the channel on the printer port and set
  // PlotterOn false; the programs select the device and switch the plotter
  // off once more all the same. Both steps are deliberate and stay: with the
  // shipped options the port is opened twice, and a failure of either open
  // ends the run with its own report.
  if (!options.Preview.empty()) StartPreview(options);
  // A name given for the prompt opens as the typed line would: the stream is
  // the prompt run's. Its port settings travel with it.
  if (options.PreviewOnly) {
    SelectPlotTapOnly();
  } else if (options.DeviceKind == 2 && options.NameGiven) {
    SelectPlotTarget(options.PlotName, options.Port);
  } else {
    SelectPlotDevice(options.DeviceKind);
  }
  // A live target's status line shows the total: the drawing is the same
  // every time, so a first pass without screen or plotter counts it.
  if (options.PlotterOn && StartPlotCount()) {
    DrawPicture(v, options);
    EndPlotCount();
    counted = true;
  }
  DrawPicture(v, options);
  ClosePlot();
  return 0;
}

RunOptions OptionsFrom(const CommandLine& line) {
  if (!line.plot && line.preview.empty()) return ShippedOptions;
  RunOptions options = {.PlotterOn = true,
                        .DeviceKind = 2,
                        .Orientation = static_cast<uint8_t>(line.portrait ? 1 : 0),
                        .NameGiven = true,
                        .PlotName = line.target,
                        .Port = line.port};
  options.Preview = line.preview;
  options.PreviewOnly = !line.plot;
  options.PreviewMoves = line.previewMoves;
  options.PaperChoice = line.paper;
  options.PenCount = line.pens;
  options.PenSpeed = line.penSpeed;
  options.PenForce = line.penForce;
  options.ResumeAt = line.resumeAt;
  if (!line.plot) options.Port = {};
  return options;
}

int RunProgram(const Variant& v, std::string_view program, int argc, const char* const* argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  const CommandLine parsed = ParseCommandLine(std::span<const char* const>(argv + (count > 0 ? 1 : 0), count));
  // Before anything is drawn or sent: a stream for standard output that
  // would land in a terminal is refused.
  const bool toOutput = (parsed.plot && parsed.target.empty()) || parsed.preview == "-";
  const CommandLine line = RefuseStreamToTerminal(parsed, toOutput && worldplot::PlotTargetIsTerminal(""));
  if (line.what != Request::Run) return Answer(line, program);
  RunOptions options = OptionsFrom(line);
  options.Program = program;
  // A plot that ends early says how to go on with it: this command again,
  // from the byte where it stopped.
  if (line.plot) worldplot::SetResumeCommand(ResumeCommand(program, std::span<const char* const>(argv + 1, count)));
  return RunSequence(v, options);
}

}  // namespace oval
