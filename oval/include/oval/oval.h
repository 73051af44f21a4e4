// The main sequence both oval programs share. A program differs from the other
// only in its Variant: the table of differences below. Everything else,
// the sequence, the tracer and the legend, is written once here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oval/command_line.h"
#include "worldplot/worldplot.h"

namespace oval {
// clang-format off

using worldplot::Extended;

enum class Branch : uint8_t {
  Outer,  // R = W + sqrt(Disc)
  Inner,  // R = W - sqrt(Disc)
};

// What one program sets apart from the other.
struct Variant {
  Extended ScaleCm;               // cm per world unit
  Extended Xmin;                  // World.Xmin
  Extended Ymin;                  // World.Ymin
  bool AxesAndTicks;              // SetupPlot ends with DrawAxes and DrawTicks(0.1, 1.0, 5.0)
  Extended C;                     // right-hand side of Alpha*rho1 + Beta*rho2 = C
  int16_t N;                      // steps per branch
  Branch Branches[2];             // branches in drawing order
  uint8_t BranchCount;
  std::string_view PenWidth;      // pen-width command before each branch, when PlotterOn
  std::string_view Line2;         // legend line 2
  std::string_view Line3;         // legend line 3
  std::string_view Line7First;    // text before World.Xmin in line 7
  std::string_view Line7Second;   // text before World.Ymin in line 7
};

// The constants both programs share.
inline constexpr Extended Alpha = Extended(3);
inline constexpr Extended Beta = Extended(2);
inline constexpr Extended E = Extended(1);
inline constexpr Extended T0 = Extended(0);
inline constexpr Extended T1 = worldplot::FromBits(0x4001, 0xC90FDAA22168C235);  // the extended value nearest to 2*pi

void PolarToXY(Extended T, Extended R, Extended& X, Extended& Y);  // X := cos T * R; Y := sin T * R
void TraceOval(const Variant& v, Extended alpha, Extended beta, Extended c, Extended e, Extended t0,
               Extended t1, int16_t n);
                                  // the variant's branches, each one move and n + 1 lines in PenColor 15
                                  // - n < 0: only the moves; n = 0: the step is infinite, so the one line of
                                  //   each branch goes to a NaN point, which maps to device column and row 0
                                  // - a branch whose start has no positive discriminant starts at radius 0
void SetupPlot(const Variant& v);   // plotter start, graphics, world window, ports, maps, frame (axes, ticks)
void DrawOval(const Variant& v);    // TraceOval with the program's constants
worldplot::LegendLines ComposeLegend(const Variant& v);  // the eight lines from the plot state as it stands
void ShowLegend(const Variant& v);  // ComposeLegend, WriteTextBlock(lines, 8)

// What a run chooses that is not the program's: where the plot goes and how.
// The programs run with ShippedOptions unless their command line says more.
struct RunOptions {
  bool PlotterOn;      // plotter output after the start
  int16_t DeviceKind;  // SelectPlotDevice's kind: 0 "COM1", 1 "Lpt1", 2 the file-name prompt
  uint8_t Orientation; // 0 rotated page ("RO90", landscape), 1 portrait
  bool NameGiven = false;              // with DeviceKind 2: PlotName is the line, and no prompt is shown
  std::string_view PlotName = {};
  worldplot::PlotTargetSettings Port = {};  // what SelectPlotTarget opens PlotName with; all zero: as typed
  std::string_view Preview = {};       // the SVG preview's file; "" for none
  bool PreviewOnly = false;            // the channel on no target: the stream goes only to the preview
  bool PreviewMoves = false;           // the pen-up moves in the preview too
  std::string_view Program = {};       // the program's name, for the preview's title
  uint8_t PaperChoice = 0;             // worldplot::PaperChoice: the sheet, 0 A4
  int16_t PenCount = 16;               // worldplot::PenCount: the plotter's pens
  int16_t PenSpeed = 0;                // worldplot::PenSpeed: cm/s, 0 for the set-up's VS20
  int16_t PenForce = 0;                // worldplot::PenForce: 0 for no FS
  uint32_t ResumeAt = 0;               // worldplot::ResumeAt: the byte a resumed plot goes on from
};
inline constexpr RunOptions ShippedOptions = {.PlotterOn = false, .DeviceKind = 1, .Orientation = 0};

std::string FittedScaleNote();       // with the plotter on and a sheet the A4 drawing does not fit: "fitted to
                                    // Letter's smaller plotter area: a unit, 1.0 cm in the legend, is 0.94
                                    // cm"; else empty. Reads PaperChoice, Orientation, ScaleCm.
void DrawPicture(const Variant& v, const RunOptions& options);
                                    // the sequence between the channel's open and ClosePlot: PlotterOn,
                                    // Orientation, PaperChoice, PenCount, PenSpeed, PenForce and ResumeAt
                                    // from the options, the program's ScaleCm, World.Xmin, World.Ymin, SetupPlot,
                                    // DrawOval, ShowLegend
int RunSequence(const Variant& v, const RunOptions& options);
                                    // the main sequence: PlotInit, SelectPlotDevice(DeviceKind) (or
                                    // SelectPlotTarget(PlotName, Port) for a given name; SelectPlotTapOnly
                                    // for PreviewOnly), DrawPicture, ClosePlot; returns the exit code, 0
                                    // - with Preview, the stream is read as it is written and the SVG is
                                    //   written once ClosePlot has sent the last bytes (before the key wait);
                                    //   a preview that cannot be written ends the run with a line and exit 1
RunOptions OptionsFrom(const CommandLine& line);
                                    // --plot: plotter on, kind 2 with the target as the typed name, the
                                    // orientation and port settings; --preview alone: plotter on, the
                                    // stream only to the preview; else ShippedOptions
int RunProgram(const Variant& v, std::string_view program, int argc, const char* const* argv);
                                    // main(): parses the arguments, answers help, version and errors
                                    // (exit 0 or 2, nothing drawn), else RunSequence(v, OptionsFrom(line))

// clang-format on
}  // namespace oval
