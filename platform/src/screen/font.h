// The 8 x 8 bitmap font of the software screen.
#pragma once

#include <cstdint>

namespace platform::screen {

constexpr int GlyphSize = 8;  // pixels across and down per character

// The eight rows of one character's glyph, top row first. In each row bit 7
// (0x80) is the leftmost pixel and bit 0 the rightmost. Printable ASCII
// (32..126) has its own glyph; every other byte shows an empty box.
const uint8_t* Glyph(unsigned char c);

}  // namespace platform::screen
