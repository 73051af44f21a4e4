// preview: the page a plot stream draws, read from the stream's own bytes and
// written as an SVG picture.
//
// The reader takes the stream as the plot channel writes it: the PCL reset
// (ESC "E"), HP-GL/2 mode (ESC "%0B"), the HP-GL/2 commands and the closing
// reset. It knows every command the library writes and a few neighbours of
// theirs; any other command, escape sequence or stray byte is noted in
// Plot::Problems and skipped, so that a stream the reader falls behind on is
// seen, not silently drawn wrong.
//
// The operations compute in double as a process that has set nothing does,
// whatever floating-point state the caller has set (SSE's MXCSR, the x87
// control word), and give the caller that state back, its flags included.
//
// Coordinates are plotter units (0.025 mm) in the stream's own frame: after
// "RO90" x runs along the sheet's long side. The picture shows the sheet
// turned so that this frame reads upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

inline constexpr int UnitsPerMm = 40;

// A sheet and the plotter's hard-clip area on it, the sheet lying unrotated
// (portrait: Short across, Long up), in plotter units. The hard-clip area is
// centred on the sheet; the stream's (0, 0) is its lower-left corner.
struct Sheet {
  std::string_view Name;  // "A4"
  int32_t Short;
  int32_t Long;
  int32_t ClipShort;
  int32_t ClipLong;
};

struct Point {
  double X;
  double Y;
};

struct Box {  // Low > High on some axis: empty
  double Xmin = 1, Ymin = 1, Xmax = 0, Ymax = 0;
  bool Empty() const { return Xmin > Xmax || Ymin > Ymax; }
  void Add(Point p);
  bool Holds(const Box& inner) const;  // inner empty, or inside this box (edges included)
};

// A run of pen-down moves with one pen at one width.
struct Stroke {
  int Pen;
  double WidthMm;
  std::vector<Point> Points;  // two or more; a dot repeats its point
};

struct Move {  // a pen-up move
  Point From;
  Point To;
};

struct Label {
  int Pen;
  double WidthMm;
  Point Origin;       // lower left of the first character cell
  double CharWidth;   // plotter units: the character's body; the cell is 1.5 times as wide
  double CharHeight;  // plotter units: the capital height
  double DirX;        // unit vector of the text's direction
  double DirY;
  std::string Text;
};

struct Plot {
  int Rotation = 0;  // the last "RO": 0, 90, 180 or 270
  std::vector<Stroke> Strokes;
  std::vector<Move> Moves;
  std::vector<Label> Labels;
  std::size_t Segments = 0;           // pen-down moves drawn with a pen
  std::size_t PenChanges = 0;         // "SP" that puts another pen in hand (pen 0 included)
  std::vector<int> PensUsed;          // pens that drew, in the order they first did
  std::vector<std::string> Problems;  // what was not read: command and byte offset
};

Plot ReadPlotStream(std::string_view stream);

// The strokes of a label's characters in plotter units (single-stroke font).
std::vector<std::vector<Point>> LabelStrokes(const Label& label);

// Everything the pens draw: the strokes and the labels' strokes.
Box Extent(const Plot& plot);

// The hard-clip area in the stream's frame for the plot's rotation.
Box HardClip(const Sheet& sheet, int rotation);

struct SvgOptions {
  std::string_view Program;  // for the title
  Sheet Paper;
  bool Moves = false;          // the pen-up moves, faint and dashed
  std::string_view Note = {};  // said behind the title's first line, after " \u2014 "; empty: nothing
};

// The SVG picture: the sheet and its hard-clip area, the strokes in their
// pens' colours and widths, the labels, a title (program, paper,
// orientation, counts, extent) and the pen table.
std::string WriteSvg(const Plot& plot, const SvgOptions& options);

// The colour the preview gives pen n ("#rrggbb"), for pens 1 to 16; other pens repeat them.
std::string_view PenColour(int pen);

}  // namespace preview
