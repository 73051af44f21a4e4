// Keyboard internals that other files of the platform use. Not installed.
#pragma once

namespace platform::keyboard {

// Keys from somewhere else than the adapters and standard input: while a
// source is set, KeyPressed and ReadKey ask it alone. Null brings back the
// open adapter with keys, else standard input.
struct KeySource {
  bool (*keyPressed)();
  char (*readKey)();
};
void UseKeySource(const KeySource* source);

// Next byte of a line on standard input: first the bytes that key reads
// have buffered, then one at a time from standard input, so that nothing
// behind the line is taken. -1 at the end of the input (a terminal's Ctrl-D
// ends only the line it is typed in), -2 on a read error.
int NextLineByte();

// The key operations on standard input, for an adapter whose keys come from
// there (the terminal's): what KeyPressed and ReadKey do with no adapter.
bool StdinKeyPressed();
char StdinReadKey();

}  // namespace platform::keyboard
