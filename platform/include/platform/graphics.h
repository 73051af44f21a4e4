// Graphics operations of the platform: a 640 x 480 screen in 16 colours,
// drawn with a current colour and a current position.
//
// - Coordinates are pixels, (0, 0) top left, x right, y down. Drawing is
//   clipped at the screen edge; any coordinate is safe.
// - While graphics are not open (before InitGraph, after a failed InitGraph
//   or after CloseGraph), ClearDevice, SetColor, GetMaxColor, MoveTo, LineTo,
//   Line and OutTextXY write "BGI Error: Graphics not initialized (use InitGraph)"
//   to the console and end the program with exit code 1. GetMaxX, GetMaxY
//   and GetAspectRatio still answer; CloseGraph does nothing.
// - Where the frame goes is chosen by the environment variable GRAPH_DISPLAY:
//   one of DisplayWords(), or several joined by commas. Unset or empty, the
//   list given to SetDisplayDefault is read in its place; without one, the
//   first of the default adapters that can be shown is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {
// clang-format off

constexpr int16_t NoGraphicsDetected = -2;  // DetectGraph's driver when no adapter is found

void DetectGraph(int16_t& driver, int16_t& mode);          // detected driver and its highest mode, or driver -2
void InitGraph(int16_t& driver, int16_t& mode, std::string_view path);
                                                           // enters graphics: cleared screen, default palette,
                                                           // colour = highest, position (0, 0); the driver is built
                                                           // in, path is not used to load anything
int16_t GraphResult();                                     // 0 after a good InitGraph, negative after a failed one
int16_t GetMaxX();                                         // 639
int16_t GetMaxY();                                         // 479
void GetAspectRatio(uint16_t& xAsp, uint16_t& yAsp);       // 10000, 10000 (square pixels)
int16_t GetMaxColor();                                     // 15
void ClearDevice();                                        // screen to colour 0; position (0, 0)
void SetColor(int16_t colour);                             // colour of the following lines and text (low 4 bits)
void MoveTo(int16_t x, int16_t y);                         // position := (x, y)
void LineTo(int16_t x, int16_t y);                         // line from the position to (x, y); position := (x, y)
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2); // line between two points; position unchanged
void OutTextXY(int16_t x, int16_t y, std::string_view text);  // 8 x 8 font, top-left corner at (x, y)
void CloseGraph();                                         // presents the last frame and leaves graphics
void DrawWithoutScreenWhenNoDisplay();                     // from now on, GRAPH_DISPLAY unset and no display
                                                           // available: InitGraph opens all the same, draws
                                                           // into a frame that is shown nowhere and says so in
                                                           // one line on standard error; key waits end at once

struct DisplayWord {                                       // one word GRAPH_DISPLAY takes
  std::string Word;                                        // "window", "term:sixel", "png:FILE", ..., "none" last
  std::string_view Meaning;                                // what it shows, in a few words
  bool Default;                                            // tried, in this order, where nothing names adapters
};
std::span<const DisplayWord> DisplayWords();               // the adapter list's words, in its order
void SetDisplayDefault(std::string_view adapterList, std::string_view setter = "SetDisplayDefault");
                                                           // read in place of an unset or empty GRAPH_DISPLAY from
                                                           // the next graphics start on; empty: no list of the
                                                           // program's (the first default adapter shown); a bad
                                                           // word in it is reported under setter's name, not
                                                           // GRAPH_DISPLAY's

// clang-format on
}  // namespace platform
