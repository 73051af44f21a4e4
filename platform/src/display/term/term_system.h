// The terminal picture's operating-system side, as the adapter uses it: the
// line (the terminal the picture is shown on, which the side keeps while the
// adapter is open), its window, the locale's character set, the picture's
// write, the queries and where the keys come from. term_posix.cpp implements
// it; the rest of the room calls the system only through here. Not
// installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "display/term/term_graphics.h"

namespace platform::termsystem {

// The picture's terminal is standard output, or with `controlling` (a plot
// stream goes to standard output) the controlling terminal.

// That one is a terminal: standard output is one, or the controlling terminal
// can be opened and is one (it is closed again).
bool LineIsTerminal(bool controlling);
// Makes it the line that everything below uses: standard output, or the
// controlling terminal opened for it (then none when it cannot be opened,
// and everything below fails quietly).
void OpenLine(bool controlling);
// The line is standard output again; a controlling terminal opened for it is
// closed, and keys read from it go back to standard input, its modes put
// back first.
void CloseLine();

// Where the line is the controlling terminal, opened for it, and standard
// input another file (a pipe, /dev/null), keys are read from the line: from
// the terminal that shows the picture.
void ChooseKeyInput();

// The line's window: cells, and pixels where the terminal says (0 otherwise).
struct Window {
  int columns, rows;
  int width, height;
};
// False, with `window` as it was, when the system cannot tell the size; the
// counts may be 0 when the terminal has not set them.
bool MeasureWindow(Window& window);

// Why the environment says the terminal shows no picture, in the program's
// words: on POSIX, TERM unset ("TERM is not set") or "dumb"; on Windows,
// whose console is named by no TERM, only TERM=dumb. Empty when it does
// not.
std::string_view TermRefused();

// The character set of the locale the environment names is UTF-8; a locale
// that is not installed here is judged by its name.
bool LocaleIsUtf8();

// Hands `bytes` to the line until all are taken, an ending signal or a
// watched resize has come or the terminal has gone; how many were taken. A terminal that reads
// slowly or not at all is waited for as long as it takes, and an ending
// signal always ends the wait.
std::size_t WritePicture(std::string_view bytes);
// Writes all of `bytes` to the line: 0, or the error number of the failure.
int WriteText(std::string_view bytes);

// Sends term::Queries and reads the replies in raw mode without echo, until
// the sentinel's reply has come or `budgetMs` has passed; no replies (all
// zero) when they cannot be read from anywhere. The ending signals are
// caught meanwhile and let in only while the wait sleeps; one that comes ends
// the run once the modes are back. Where the replies are read from the key
// input, those still on their way are left to the key reads, which drop them
// (keyboard::AwaitReplies); read from elsewhere, they are read at the end,
// by DrainLateReplies. `heard`: the bytes of the whole replies that came.
term::Replies AskTerminal(int budgetMs, std::string& heard);

// Where AskTerminal read the replies from a terminal that keys do not come
// from, and its last reply has not come: reads and drops what comes there
// until that reply has, or `answeringMs` from now where some replies had
// come, or `silentMs` after the asking gave up, whichever is later; an
// ending signal ends it. Nothing otherwise.
void DrainLateReplies(int answeringMs, int silentMs);

}  // namespace platform::termsystem
