// The single-stroke font of the preview's labels.
#pragma once

#include <string_view>

namespace preview::font {

// A character's strokes on a grid 4 wide: x from 0 to 4, y from 0 (the
// descender's foot) through 2 (the baseline) and 6 (the small letters' top)
// to 8 (the capitals' top). Strokes are separated by spaces; each is a run of
// points, two digits each (x then y). A character without a glyph of its own
// is drawn as '?'; the space has no strokes.
std::string_view Glyph(char c);

inline constexpr int GridWidth = 4;
inline constexpr int Baseline = 2;
inline constexpr int CapHeight = 6;  // baseline to the capitals' top

}  // namespace preview::font
