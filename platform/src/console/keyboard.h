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

// While set, StdinReadKey's wait calls `redraw` when the screen may need the
// picture again, and the wait goes on: the window's size has changed
// (SIGWINCH), the process has gone on after a stop (`lost`: the shell has
// written over the screen meanwhile), or the last of the late replies has
// come (TakeLateReplies). Null ends that.
void RedrawOnResize(void (*redraw)(bool lost));

// The terminal on standard input has been asked and has not yet sent its
// last reply (the device attributes). Until that comes, whatever has the
// form of one of its replies is read and dropped by the two operations
// above, never taken as a key; other bytes among them are keys as ever.
// `cutOff` is the start of a reply already read whose rest is still to come;
// `answered`: some replies have come already.
void AwaitReplies(std::string_view cutOff, bool answered);

// Once the last reply has come after AwaitReplies: the replies dropped
// meanwhile, whole and in order (the cut-off start included), handed over
// once; false before that, and after.
bool TakeLateReplies(std::string& replies);

// At the end of a run in which replies are due: drops those already read
// and reads and drops what comes until the last reply, so that no reply is
// left for the shell. A terminal that has begun to answer is waited for
// `answeringMs` from now; one that has not is waited for until `silentMs`
// after AwaitReplies, long enough for the slowest link, and no longer, for a
// terminal that has died. An ending signal ends the wait.
void DrainReplies(int answeringMs, int silentMs);

}  // namespace platform::keyboard
