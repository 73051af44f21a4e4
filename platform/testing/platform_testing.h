// Hooks that let tests drive the platform in-process: the platform_testing
// library, which only tests, benchmarks and fuzz targets link. Not installed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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
// What an open adapter has written so far into `file` (the name given
// after its prefix), which is put in place only when graphics close; the
// content of the file itself when no open adapter writes to it.
std::string WrittenSoFar(std::string_view file);
// Colour index of one pixel of the frame (0..15).
uint8_t PixelAt(int x, int y);
// Replaces the device nodes tried for the printer and the serial port names
// (in order, the first that opens as a character device wins; a name that
// ends in * stands for the nodes of its directory that start so). Empty
// lists bring back the system's. The nodes must outlive their use.
void SetPortDevices(std::span<const char* const> printer, std::span<const char* const> serial);

// From now on every close of a regular file the program has written (a
// picture, a record, a plot file) closes it and then fails with `error`, as
// a network file system's close that reports a lost write; 0 brings the
// plain close back.
void FailClosesOfWrittenFiles(int error);

}  // namespace platform::testing
