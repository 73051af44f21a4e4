// Text console and keyboard of the platform.
//
// - Console text goes to standard error, so that standard output stays free
//   for a plot stream. A line end is CR LF.
// - Keys come from the graphics window while it is open, otherwise from
//   standard input: a terminal is read in raw mode (restored on every way
//   out); any other input gives one key per byte. At the end of input a key
//   read returns at once, as if a key had been typed.
// - Function and cursor keys give the character 0 and then their scan code.
// - Writes and the line read return 0 on success or an error number of the
//   runtime error table (for example 160 for a write fault on a device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

int ClrScr();                           // clears the text screen (on a terminal), cursor top left
int WriteText(std::string_view text);   // text at the cursor
int WriteLineEnd();                     // CR LF
int ReadLine(char* buffer, std::size_t capacity, std::size_t& length);
                                        // one line, at most 126 characters (the rest of a longer line is
                                        // dropped), without its end; a CR before the LF is dropped too;
                                        // at the end of input the line read so far (possibly empty)
bool KeyPressed();                      // a key is waiting (also the second half of a two-character key)
char ReadKey();                         // next key, blocking; at the end of input returns 0x1A at once

}  // namespace platform
