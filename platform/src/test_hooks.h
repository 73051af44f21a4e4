// Hooks that let tests drive the platform in-process. Not installed.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::testing {

// Adapter list used by the next DetectGraph instead of GRAPH_DISPLAY
// (same syntax: "record:FILE", "png:FILE", "none", joined by commas).
void UseAdapters(std::string_view adapterList);
// Back to the start state: graphics closed without finishing any adapter,
// frame cleared, no adapter override, no key script.
void ResetGraphics();
// Keys are read from this text instead of standard input; when it is used up
// the keyboard is at the end of its input.
void ScriptKeys(std::string_view keys);
// How many keys of the script have been read so far.
std::size_t ScriptKeysRead();
// Colour index of one pixel of the frame (0..15).
uint8_t PixelAt(int x, int y);

}  // namespace platform::testing
