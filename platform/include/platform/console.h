// Text console and keyboard of the platform.
//
// - Console text goes to standard error, so that standard output stays free
//   for a plot stream. A line end is CR LF. Bytes are written as given, all
//   of them (a write cut short by a signal is resumed).
// - Loading the platform sets SIGPIPE and SIGXFSZ to be ignored for the whole
//   process: a write to a pipe whose reader has gone fails with EPIPE (here
//   and on the plot channel) instead of ending the process.
// - Keys come from a test's key script when one is set, else from an open
//   display adapter that has keys (the graphics window), else from standard
//   input. A terminal
//   is read in raw mode (no echo, Enter reads as CR, Ctrl-C still
//   interrupts), restored at exit and on SIGHUP, SIGINT, SIGQUIT, SIGTERM
//   and SIGABRT, and for each line read. Any other input gives one key per
//   byte, as it is. At the end of the input (also with no standard input at
//   all) KeyPressed is false and ReadKey returns 0x1A at once.
// - Function and cursor keys from a terminal (their escape sequences) give
//   the character 0 and then their scan code: up 72, down 80, left 75,
//   right 77, home 71, end 79, page up 73, page down 81, insert 82,
//   delete 83, F1..F10 59..68, F11 133, F12 134. An ESC with nothing behind
//   it within 30 ms is the Esc key (27).
// - Writes and the line read return 0 on success or an error number of the
//   runtime error table: 101 a full disk file, 160 any other write fault
//   (a pipe without reader, a full device, standard error not writable),
//   161 a read fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {
// clang-format off

int ClrScr();                           // clears the text screen, cursor top left; nothing when
                                        // standard error is not a terminal
int WriteText(std::string_view text);   // text at the cursor
int WriteLineEnd();                     // CR LF
std::string_view ProgramName();         // the name the program was started as, which opens each line it
                                        // writes on standard error ("ovalboth: ...")
bool StandardOutputIsTerminal();        // standard output is a terminal: a plot stream there would be shown
                                        // as text
int ReadLine(char* buffer, std::size_t capacity, std::size_t& length);
                                        // one line, at most 126 characters (the rest of a longer line is
                                        // dropped), without its end; a CR before the LF is dropped too;
                                        // at the end of input the line read so far (possibly empty);
                                        // no standard input reads as an empty one; at most capacity
                                        // bytes are stored, no NUL added; never takes a byte behind the
                                        // line's LF; a terminal echoes the line as it is typed
bool KeyPressed();                      // a key is waiting (also the second half of a two-character key);
                                        // does not wait and consumes nothing
char ReadKey();                         // next key, not echoed; sleeps until one comes; at the end of
                                        // input returns 0x1A at once

// clang-format on
}  // namespace platform
