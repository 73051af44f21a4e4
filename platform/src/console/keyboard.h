// Keyboard internals that other files of the platform use. Not installed.
#pragma once

#include <string_view>

namespace platform::keyboard {

// Keys from somewhere else than the adapters and standard input: while a
// source is set, KeyPressed and ReadKey ask it alone. Null brings back the
// open adapter with keys, else standard input.
struct KeySource {
  bool (*keyPressed)();
  char (*readKey)();
};
void UseKeySource(const KeySource* source);

// The keys of the open display adapter that has them, handed over by the
// display as adapters open and close; null: none, keys come from standard
// input. A source set with UseKeySource comes first.
void UseAdapterKeys(const KeySource* source);

// Next byte of a line on standard input: first the bytes that key reads
// have buffered, then one at a time from standard input, so that nothing
// behind the line is taken. -1 at the end of the input (a terminal's Ctrl-D
// ends only the line it is typed in), -2 on a read error.
int NextLineByte();

// The key operations on standard input, for an adapter whose keys come from
// there (the terminal's): what KeyPressed and ReadKey do with no adapter.
bool StdinKeyPressed();
char StdinReadKey();

// While set, a change of the window size (SIGWINCH) during StdinReadKey's
// wait calls `redraw`, and the wait goes on; null ends that.
void RedrawOnResize(void (*redraw)());

// The terminal on standard input has been asked and has not yet sent its
// last reply (the device attributes). Until that comes, whatever has the
// form of one of its replies is read and dropped by the two operations
// above, never taken as a key; other bytes among them are keys as ever.
// `cutOff` is the start of a reply already read whose rest is still to come;
// `answered`: some replies have come already.
void AwaitReplies(std::string_view cutOff, bool answered);

// At the end of a run in which replies are due: drops those already read
// and, where some replies have come (the terminal answers, only slowly),
// reads and drops what comes until the last reply or `timeoutMs`, so that
// no reply is left for the shell.
void DrainReplies(int timeoutMs);

}  // namespace platform::keyboard
