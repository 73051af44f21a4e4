// worldplot: world-coordinate plotting on a 640 x 480, 16-colour screen, with
// the same drawing sent as HP-GL/2 to a pen plotter or a file.
//
// Index (each section with the source files that implement it)
//   1. Types               Extended, points, rectangles, ports, maps, strings (this header)
//   2. Plot state          the global variables clients and operations share (plot_state.cpp)
//   3. Set-up              PlotInit, world window, device ports (world_window.cpp)
//   4. Graphics            ChooseDisplay, OpenGraphics, StartPlot, WaitKey, ClosePlot, EndPlot
//                          (graphics_start_end.cpp)
//   5. Device mapping      ComputeMaps, WorldToDevice (device_map.cpp)
//   6. Clipping            ClipOutcode, ClipLine (clip.cpp)
//   7. Drawing             screen and world primitives, WorldClippedLine, WorldText, DrawFrame (primitives.cpp)
//   8. Axes and ticks      DrawAxes, DrawTicks (axes.cpp); ToReal48 (arithmetic.cpp)
//   9. Legend              WriteTextBlock, NumberText (legend.cpp)
//  10. Plot channel        SelectPlotDevice, SelectPlotTarget, PlotterBegin and the pen commands, the
//                          runtime error handler, the stream's tap (plot_channel.cpp, plot_device.cpp,
//                          hpgl.cpp, plot_tap.cpp)
//  11. Arithmetic helpers  truncation, 6-byte reals (arithmetic.cpp)
//
// How to use it
//   - Call PlotInit first. Then assign the client variables PlotterOn, ScaleCm,
//     World.Xmin, World.Ymin (and Orientation, before PlotterBegin), and run
//     PlotterBegin, OpenGraphicsDefault, SetWorldFromScale, SetScreenPort,
//     SetPlotterPort and ComputeMaps, in this order (StartPlot makes them all).
//     Draw. End with ClosePlot (or EndPlot, without the end marker and key wait).
//   - All arithmetic on Extended values is done one operation at a time in the
//     x87 80-bit format; the last bits of every result are part of the contract.
//     Cosine, sine and square root are correctly rounded too (64-bit significand,
//     round to nearest, ties to even), so the bits do not depend on a C library.
//     Nor on the x87 control word a caller has set: the operations compute with
//     64-bit precision, rounding to nearest and every exception masked, and give
//     the caller its control word and its exception flags back as they were
//     (ExtendedScope in worldplot/extended.h, which a client's own arithmetic
//     on Extended holds too). None computes in float or double, so SSE's MXCSR
//     (flush-to-zero, denormals-are-zero, its rounding and masks) changes nothing.
//   - One thread at a time: a plot's calls, from PlotInit (or OpenGraphics) to the end of
//     EndPlot or ClosePlot, are made on one thread; after that any thread may make the next
//     plot. A call on another thread meanwhile does nothing and is reported as runtime
//     error 5 at 0010:0001 (to the handler, on the refused thread; without one the process
//     ends at once). The calls that only compute (ClipOutcode, ClipLine, NumberText,
//     ToReal48, TruncToInt32, Low16, ClassifyPlotTarget, PlotTargetIsTerminal,
//     DisplayWords) run on any thread.
//   - No operation checks its arguments. Where a value is outside what an
//     operation is meant for, the header says what happens; nothing is undefined.
//   - A failed write to the plot channel ends the program with
//     "Runtime error NNN at UUUU:SSSS." (operation and step) and the error number as exit code,
//     unless the client has set a handler (SetRunErrorHandler).
//     A failed graphics start ends it at the first drawing call with the
//     graphics error line and exit code 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "worldplot/extended.h"

namespace worldplot {

// clang-format off
// ---------------------------------------------------------------------------
// 1. Types
// ---------------------------------------------------------------------------

// Extended (worldplot/extended.h): the x87 80-bit format, native or in software.

struct WorldPoint {  // a point in world units
  Extended X;
  Extended Y;
};

struct WorldRect {  // lower-left (Xmin, Ymin) and upper-right (Xmax, Ymax) corners
  Extended Xmin;
  Extended Ymin;
  Extended Xmax;
  Extended Ymax;
};

struct DevicePoint {  // screen pixels (rows grow down) or plotter units (y grows up)
  int16_t X;
  int16_t Y;
};

struct DevicePort {  // (X1, Y1) lower-left, (X2, Y2) upper-right as seen on the device
  int16_t X1;
  int16_t Y1;
  int16_t X2;
  int16_t Y2;
};

struct DeviceMap {  // affine world-to-device map of one device
  Extended OffsetX;
  Extended OffsetY;
  Extended FactorX;
  Extended FactorY;
};

// A string of at most N characters held in place (no heap). Assignment and
// appending keep the first N characters and drop the rest.
template <std::size_t N>
struct ShortString {
  char Chars[N];
  uint16_t Length;

  constexpr std::string_view View() const { return {Chars, Length}; }
  constexpr ShortString& Assign(std::string_view text) {
    Length = 0;
    return Append(text);
  }
  constexpr ShortString& Append(std::string_view text) {
    for (char c : text) {
      if (Length == N) break;
      Chars[Length++] = c;
    }
    return *this;
  }
};

using LegendLines = std::array<ShortString<80>, 10>;  // ten legend lines of at most 80 characters

// The open plot channel. Its fields belong to the library's plot channel code.
struct PlotChannel;

// ---------------------------------------------------------------------------
// 2. Plot state. Every variable starts at zero; PlotInit sets the marked ones.
//    Clients assign PlotterOn, ScaleCm, World.Xmin, World.Ymin and Orientation;
//    everything else is changed by the operations.
// ---------------------------------------------------------------------------

extern int16_t PaperSize;               // plotter paper code, 4 = A4; PlotterSetup
extern int16_t PenColor;                // current colour and pen; DrawFrame, DrawAxes, DrawTicks, TraceOval
extern bool PlotterOn;                  // plotter output on; PlotInit (false), clients
extern uint8_t Orientation;             // 0 rotated ("RO90", landscape), 1 portrait; PlotInit (0), clients
extern PlotChannel PlotFile;            // the plot channel; SelectPlotDevice
extern ShortString<255> PlotFileName;   // name typed at the plot file prompt; SelectPlotDevice(2)
extern int16_t GraphDriver;             // detected graphics driver (-2: none); OpenGraphics
extern int16_t GraphMode;               // detected graphics mode; OpenGraphics
extern ShortString<255> DriverPath;     // driver path given to OpenGraphics; kept, never loaded from
extern Extended ScaleCm;                // centimetres per world unit; clients
extern Extended AspectRatio;            // pixel aspect ratio of the screen; OpenGraphics
extern DevicePort ScreenPort;           // requested screen area; SetScreenPort
extern DevicePort ScreenArea;           // part of ScreenPort the World fills; ComputeScreenMap
extern int16_t MaxX;                    // highest screen column; OpenGraphics
extern int16_t MaxY;                    // highest screen row; OpenGraphics
extern int16_t MaxColor;                // highest colour number; OpenGraphics
extern DeviceMap ScreenMap;             // world-to-screen map; ComputeScreenMap
extern DevicePort PlotterPort;          // requested plotter area; SetPlotterPort
extern DevicePort PlotterArea;          // part of PlotterPort the World fills; ComputePlotterMap
extern int16_t PlotterMaxX;             // plotter width in plotter units; PlotterSetup
extern int16_t PlotterMaxY;             // plotter height in plotter units; PlotterSetup
extern DeviceMap PlotterMap;            // world-to-plotter map; ComputePlotterMap
extern uint8_t PaperChoice;             // the sheet of PaperSheets PlotterSetup lays the page on, 0 A4; clients
extern int16_t PenCount;                // the plotter's pens, 1 to 16 (0 and above 16 mean 16); clients
extern int16_t PenSpeed;                // pen speed of the set-up's "VS" in cm/s, 1 to 128 (0: VS20); clients
extern int16_t PenForce;                // pen force of an "FS" in the set-up, 1 to 8 (0: none sent); clients
extern uint32_t ResumeAt;               // a resumed plot: the byte of the whole stream it goes on from (0: all
                                        // of it); clients, before PlotterBegin
extern WorldRect World;                 // world window: Xmin, Ymin by clients, Xmax, Ymax derived
extern Extended WorldWidth;             // world window width; SetWorldFromScale
extern Extended WorldHeight;            // world window height; SetWorldFromScale

// ---------------------------------------------------------------------------
// 3. Set-up
// ---------------------------------------------------------------------------

void PlotInit();                         // opens the plot channel on "Lpt1"; PlotterOn false; Orientation 0
void SetWorldFromScale(Extended scale);  // WorldWidth, WorldHeight, World.Xmax, World.Ymax from scale (cm/unit)
                                         // - scale 0 gives infinite sizes, a negative scale negative ones,
                                         //   NaN gives NaN; nothing traps
void SetScreenPort();                    // ScreenPort := (0, 479, 639, 0)
void SetPlotterPort();                   // PlotterPort := the A4 drawing at the top left of the plotter area,
                                         // (0, PlotterMaxY - 7910, 10860, PlotterMaxY) for Orientation 0 and
                                         // (0, PlotterMaxY - 10860, 7910, PlotterMaxY) for 1, where it fits:
                                         // on A3 the drawing keeps A4's scale and the legend its place;
                                         // else (Letter, another orientation) (0, 0, PlotterMaxX, PlotterMaxY)
bool PlotterKeepsScale();                // the A4 drawing fits the chosen sheet in Orientation (A4, A3)
Extended PlotterCmPerUnit(Extended scale);  // what a world unit of a window of `scale` cm per unit measures on
                                         // the chosen sheet in Orientation, in cm: its size on A4 where the
                                         // drawing keeps its scale, less where it is fitted (0.939 on Letter
                                         // for 1 cm per unit)

// ---------------------------------------------------------------------------
// 4. Graphics start and end
// ---------------------------------------------------------------------------

void OpenGraphics(int16_t driver, int16_t mode, std::string_view path);
                                         // detects and starts graphics; sets MaxX, MaxY, AspectRatio, MaxColor
                                         // - driver and mode are overwritten by detection
                                         // - if graphics cannot start, the program ends at GetMaxColor (exit 1)
void OpenGraphicsDefault(std::string_view path);  // OpenGraphics(0, 0, path)
void ChooseDisplay(std::string_view adapters);  // GRAPH_DISPLAY's words ("png:a.png,record:a.txt") for the next
                                         // OpenGraphics; a set, non-empty GRAPH_DISPLAY still wins; "" forgets them
                                         // - a bad word is reported at OpenGraphics, as ChooseDisplay's (the line
                                         //   "PROGRAM: ChooseDisplay: unknown display adapter ..."), and graphics
                                         //   do not start
struct DisplayWord {                     // one word ChooseDisplay and GRAPH_DISPLAY take
  std::string Word;                      // "window", "term:sixel", "png:FILE", ..., "none" last
  std::string_view Meaning;              // what it shows, in a few words
  bool Default;                          // tried, in this order, where nothing names adapters
};
std::span<const DisplayWord> DisplayWords();  // every word, in the order of the adapter list
void WaitKey();                          // drops typed-ahead keys, then blocks until one key is read
void ClosePlot();                        // plotter end (when on: "SP0;" unless PenCount is 1, ESC "E"),
                                         // end marker, WaitKey, CloseGraph
void EndPlot();                          // plotter end (when on), CloseGraph: no end marker, no key wait
void StartPlot();                        // PlotterBegin, OpenGraphicsDefault(""), SetWorldFromScale(ScaleCm),
                                         // SetScreenPort, SetPlotterPort, ComputeMaps: the set-up in its order

// ---------------------------------------------------------------------------
// 5. Device mapping
// ---------------------------------------------------------------------------

void ComputeScreenMap();                 // fits World into ScreenPort: ScreenArea, ScreenMap, World.Xmax/Ymax
void ComputePlotterMap();                // fits World into PlotterPort: PlotterArea, PlotterMap, World.Xmax/Ymax
void ComputeMaps();                      // screen map; plotter map too when PlotterOn
                                         // - zero or negative sizes or a zero aspect ratio give infinite or
                                         //   NaN factors; offsets and areas then follow TruncToInt32's rules
                                         // - the offsets are truncated toward zero, so with a positive World.Xmin
                                         //   or Ymin the far border can map one unit beyond the port
void WorldToDevice(WorldPoint point, DevicePoint& screenPoint, DevicePoint& plotterPoint);
                                         // clamps point into World and maps it; plotterPoint only when PlotterOn
                                         // - a NaN coordinate escapes the clamp and maps to device coordinate 0

// ---------------------------------------------------------------------------
// 6. Clipping (Cohen-Sutherland region codes: 8 above, 4 below, 2 right, 1 left)
// ---------------------------------------------------------------------------

void ClipOutcode(Extended x, Extended y, uint8_t& code, WorldRect window);
void ClipLine(WorldPoint& p1, WorldPoint& p2, WorldRect window, bool& accepted);
                                         // clips p1-p2 to window in place; accepted false when nothing is inside
                                         // - always returns: an end that keeps alternating between two edges at
                                         //   a corner is given up after a bounded number of moves (rejected)
                                         // - NaN coordinates count as inside every edge test they fail

// ---------------------------------------------------------------------------
// 7. Drawing primitives
// ---------------------------------------------------------------------------

void ScreenMoveTo(DevicePoint p);                   // MoveTo(p)
void ScreenLineTo(DevicePoint p, int16_t colour);   // SetColor(colour), LineTo(p)
void ScreenRect(DevicePort rect, int16_t colour);   // closed outline from (X1, Y1), back to it
void WorldMoveTo(WorldPoint p);                     // screen position and, when PlotterOn, pen up to p
void WorldLineTo(WorldPoint p, int16_t colour);     // line to p on the screen and, when PlotterOn, the plotter
void DrawWorldRect(WorldRect rect, int16_t colour); // outline of rect (clamped into World) on both devices
void WorldClippedLine(WorldPoint from, WorldPoint to, int16_t colour);
                                                    // the part of from-to inside World (ClipLine): a move to its
                                                    // first end, a line to the other; nothing where it misses
void WorldText(WorldPoint p, std::string_view text, int16_t colour);
                                                    // text with its lower-left corner at p (clamped into World):
                                                    // the 8 x 8 font on the screen, a label ("SP", "SI", "LB")
                                                    // when PlotterOn, in the legend's character size (0.9 x 2 mm)
                                                    // - the pen as a line of colour gets it (PlotterPen; no "SP"
                                                    //   with one pen)
                                                    // - the first 380 bytes of text, on both devices; a byte
                                                    //   outside printable ASCII (32 to 126) shows as '?'
void DrawFrame();                                   // border of World in colour 8; PenColor := 8

// ---------------------------------------------------------------------------
// 8. Axes and ticks
// ---------------------------------------------------------------------------

// A 6-byte real: 40-bit significand (leading 1 included), 8-bit exponent.
// Held as the Extended value it stands for, which is always exact.
struct Real48 {
  Extended Value;
};
Real48 ToReal48(Extended value);  // rounds to nearest (ties to even) on 40 bits
                                  // - magnitudes below the smallest normal 2^-128 become 0 (sign kept);
                                  //   above the largest finite ((2 - 2^-39) * 2^126) become +-infinity;
                                  //   NaN stays NaN; an encoding the x87 refuses (see IsNaN) becomes
                                  //   the default NaN

void DrawAxes();                                                   // x axis along y = 0, y axis along x = 0, colour 8
void DrawTicks(Real48 tickSize, Real48 minorStep, Real48 majorStep);  // ticks on both axes; PenColor 15 after
                                         // - a pass also ends when its position stops moving toward its bound
                                         //   (a zero, negative, NaN or vanishing step) and after 65536 ticks

// ---------------------------------------------------------------------------
// 9. Legend
// ---------------------------------------------------------------------------

void WriteTextBlock(const LegendLines& lines, int16_t count);
                                         // lines 1..count at (1, 10*(i-1)) in colour 15, labels when PlotterOn
                                         // - count < 1 writes no line; count > 10 writes the ten lines there are
                                         // - a byte outside printable ASCII (32 to 126) shows as '?', on both
                                         //   devices: no text ends its label or becomes a plotter command

// Number text of the legend: one decimal, half away from zero after rounding to
// 18 significant digits, "-" for every negative sign, padded to 5, cut to 10.
// NaN gives "  NaN", and so does every encoding the x87 refuses (see IsNaN);
// infinities give "  Inf" and " -Inf".
ShortString<10> NumberText(Extended value);

// ---------------------------------------------------------------------------
// 10. Plot channel and HP-GL/2 pen commands
// ---------------------------------------------------------------------------

inline constexpr std::size_t PlotNameMax = 79;  // the channel keeps this many characters of a name; a longer name
                                                // opens nothing and fails as a path not found (error 3)

enum class SerialFlow : uint8_t {  // how a serial target's output is held back when the plotter cannot take more
  Query,  // ESC ".B" asks the free buffer space before each block of at most 80 bytes
  Xon,    // the plotter's XOFF and XON stop and start the output
  Rts,    // hardware handshake on RTS and CTS
  Off,    // no flow control: the plotter must keep up
};

struct PlotTargetSettings {  // how SelectPlotTarget opens its name; all zero: as a name typed at the prompt
  bool Active;               // the name is a command-line target (PlotTargetKind) opened with the fields below
  bool Serial;               // the target is a serial port: raw 8 data bits, no parity, 1 stop bit
  uint32_t Speed;            // bits per second of a serial port (300 to 115200)
  SerialFlow Flow;           // a serial port's flow control
  uint32_t TimeoutSeconds;   // a write or drain that the target takes nothing of for this long fails (152)
};

enum class PlotTargetKind : uint8_t {  // what a command-line target name stands for
  StandardOutput,  // the empty name
  Printer,         // "Lpt1", also LPT1, PRN, in any letter case
  Serial,          // "COM1", also AUX, in any letter case
  Path,            // a file, created or emptied
  Device,          // any other path under /dev/, never created
  SerialLine,      // a path /dev/ttyS*, /dev/ttyUSB*: a serial port (open it with Serial set)
  Network,         // "tcp:HOST:PORT": a printer's raw port, a host and a port from 1 to 65535
  BadNetwork,      // any other name that starts with "tcp:"; opening it fails (152)
};

void SelectPlotDevice(int16_t kind);     // 0 "COM1", 1 "Lpt1", 2 name typed at the prompt, else the current name
                                         // with the settings it was selected with; (re)opens the channel for writing
void SelectPlotTarget(std::string_view name, const PlotTargetSettings& settings = {});
                                         // SelectPlotDevice(2) with name as the typed line, no prompt:
                                         // PlotFileName := name, the channel opened under it with settings
                                         // - the default settings open name as if typed at the prompt (a file,
                                         //   "" standard output, "Lpt1", "COM1"), but for a "tcp:" name: that is
                                         //   always a network printer, Active with the settings' TimeoutSeconds
                                         //   (300 where it is 0); a serial port or device needs Active itself
                                         // - a failed open or write of an Active target writes a plain sentence
                                         //   on the line before the runtime error report
                                         // - an Active target receives nothing before graphics have started
                                         //   (the bytes wait; a run that ends before sends none), and
                                         //   graphics then start without a screen when no display can be shown
                                         // - an Active file target is written beside its place and put in place
                                         //   with the run's pictures, records and run files (OpenRunFile) once
                                         //   all are complete; a runtime error leaves every one of them as it was
PlotTargetKind ClassifyPlotTarget(std::string_view name);  // the name's meaning as a command-line target; looks
                                                           // at nothing else
bool PlotTargetIsTerminal(std::string_view name);  // name, as a command-line target, is standard output and
                                                   // that is a terminal, which would show the stream as text
void PlotterReset();                     // ESC "E", ESC "%0B"
// The sheets a plot can be laid on, in plotter units (0.025 mm). The plotter's
// extents leave the sheet's border that A4's always had: 12.75 mm at each end
// of the long side, 6.125 mm along each long edge.
struct PaperSheet {
  std::string_view Name;   // as the command line spells it: "a4"
  std::string_view Title;  // as a page says it: "A4"
  int16_t Code;            // PaperSize after PlotterSetup
  int16_t Short;           // the sheet's short side
  int16_t Long;            // its long side
  int16_t ExtentShort;     // the plotter's extent across the short side
  int16_t ExtentLong;      // and along the long side
};
inline constexpr PaperSheet PaperSheets[] = {
    {"a4", "A4", 4, 8400, 11880, 7910, 10860},          // 210 x 297 mm
    {"letter", "Letter", 11, 8636, 11176, 8146, 10156},  // 8.5 x 11 in
    {"a3", "A3", 3, 11880, 16800, 11390, 15780},        // 297 x 420 mm
};
const PaperSheet& ChosenPaper();         // PaperSheets[PaperChoice]; A4 for a choice beyond the table

int16_t PlotterPen(int16_t colour);      // the pen that draws colour on PenCount pens: colours up to PenCount
                                         // (0 included, which puts the pen away) are their pen; a higher one
                                         // folds round: ((colour - 1) mod PenCount) + 1; with 16 pens every
                                         // number is its own pen
void PlotterSetup();                     // when PlotterOn: PaperSize from ChosenPaper, "IN;IP;IW;VS20;SP1",
                                         // "RO90", its extents (PlotterMaxX across the long side for
                                         // Orientation 0, the short side for 1)
                                         // - PenSpeed s writes "VS" s in place of "VS20", PenForce f adds
                                         //   "FS" f ";" before "SP1"; values outside their ranges are
                                         //   written as they are (the plotter clamps them)
void PlotterBegin();                     // when PlotterOn: PlotterReset, PlotterSetup
void PlotterMoveTo(DevicePoint point);               // "PU;PA" x "," y ";"
void PlotterLineTo(DevicePoint point, int16_t pen);  // "SP" PlotterPen(pen) ";", then "PD;PA" x "," y ";";
                                                     // with one pen no "SP" (the set-up's "SP1" holds it)
void PlotterRect(DevicePort port, int16_t pen);      // move, four lines, "PU"
void PlotWriteText(std::string_view text);           // one write operation of raw text ("PW0.1", "PW", ...)

// Resuming a plot that ended early. The stream is made whole as ever; with
// ResumeAt set, only the set-up is sent of what lies before the write
// operation that holds byte ResumeAt, followed by what that part leaves in
// force ("PW" and "SI" when not the defaults, "PU;PA" to the pen's place,
// "SP" when not pen 1), then the stream from that operation on; the plot's
// end ("SP0;", ESC "E") is sent in any case; where ResumeAt lies in that
// end or past it, the end is followed by a line on the console: "PROGRAM:
// Nothing is left to plot from byte N: the job has M bytes.". A live target
// stopped early (a stall, a fault, a hang-up, an ending signal) adds to its
// line where the job goes on: the start of the first write operation not
// known to be drawn (a network printer drops the job: where this run began).
bool StartPlotCount();                   // a live command-line target with nothing written to it yet: a
                                         // counting pass begins (true): until EndPlotCount the drawing
                                         // operations draw on no screen (OpenGraphics starts none) and the
                                         // channel sends nothing, it counts; else nothing changes (false)
void EndPlotCount();                     // the pass's bytes and the plot's end are the total the target's
                                         // status line shows (bytes of the total, per cent, time left); the
                                         // next drawing is the plot itself, which must make the same stream
void SetResumeCommand(std::string_view command);  // the command that plots what is left, but for the byte to go
                                         // on from, which the line adds ("prog --plot COM1 --resume-at ");
                                         // empty (the start): the line gives the byte alone

struct RunErrorReport {                  // a failed plot channel operation
  int16_t Number;                        // the error number, the default's exit code (3, 5, 101, 152, 160, ...)
  uint16_t Unit;                         // the operation, UUUU of the report line (README's location table)
  uint16_t Step;                         // the checked step within it, SSSS
  std::string_view Problem;              // a command-line target's failure in words, else empty
  bool AtExit;                           // the last block of a plot file, written out as the program ends
};
using RunErrorHandler = void (*)(const RunErrorReport& report);
RunErrorHandler SetRunErrorHandler(RunErrorHandler handler);  // the previous one; null: the default, which writes
                                         // "PROGRAM: " and Problem on a line (when there is one), then "Runtime
                                         // error NNN at UUUU:SSSS.", and ends with exit code NNN
                                         // - a handler may throw (not AtExit) or return: PlotterOn is false then,
                                         //   and plot writes do nothing until the next SelectPlotDevice or
                                         //   SelectPlotTarget; a plot file prompt that failed opens nothing
// A copy of the plot stream for a reader in the same process (plot_tap.cpp).
struct PlotTap {
  void (*Bytes)(void* context, std::string_view bytes);  // each write operation's bytes, in order, before
                                                         // the channel's target gets them
  void (*End)(void* context);  // ClosePlot has written and sent the last bytes; called before its key wait
  void* Context;
};
void SetPlotTap(PlotTap tap);            // from the next write on; a tap with null functions switches it off
void SelectPlotTapOnly();                // closes the channel (writing out what it holds) and opens it on no
                                         // target: every write succeeds and reaches only the tap
// A file of the client's own beside the plot and the pictures, such as a preview of the plot (plot_tap.cpp).
int16_t OpenRunFile(std::string_view name, std::string_view what);
                                         // opened now, before anything is drawn or sent: the file number, or -1
                                         // after the line "PROGRAM: cannot write WHAT to NAME: REASON"
                                         // - "" is standard output; a regular file is written beside its place
                                         //   and never in place, so a missing directory, a file or directory the
                                         //   user may not write is refused now; a FIFO is waited for until it has
                                         //   a reader; a device is written as it is
                                         // - compared with the pictures, the records and the plot target when
                                         //   graphics start: the same file under two names is refused there
bool CompleteRunFile(int16_t file, std::string_view content);
                                         // the whole content written; the file is put in place with the run's
                                         // pictures, records and command-line plot file once all of them are
                                         // complete, or with none of them; false after its line when that failed

// ---------------------------------------------------------------------------
// 11. Arithmetic helpers
// ---------------------------------------------------------------------------

// Truncation toward zero to a 32-bit signed integer. NaN (IsNaN) gives 0; values at or
// beyond the range (infinities included) give INT32_MIN or INT32_MAX.
int32_t TruncToInt32(Extended value);
// The low 16 bits of a 32-bit value, as a signed 16-bit integer (two's complement wrap).
constexpr int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// clang-format on
}  // namespace worldplot
