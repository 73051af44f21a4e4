// The console's operating-system side, as the console's shared files use it:
// the standard error stream that text goes to, and the key input that keys
// and lines are read from. console_posix.cpp implements it. Not installed.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::endsignals {
class SleepMask;
}

namespace platform::consolesystem {

// Writes all bytes to standard error: 0, error::DiskFull when it is a disk
// file that had no room, else error::WriteFault.
int WriteStandardError(std::string_view bytes);
bool StandardErrorIsTerminal();
int StandardErrorColumns();  // the width of the terminal on standard error; 0 when it is none or does not say
bool StandardOutputIsTerminal();

// What a wait for the key input found.
enum class KeyWait {
  Ready,    // bytes can be read
  Nothing,  // the time ran out, or a signal came
  Ended,    // the input has ended for good (a read error, no key input at all)
};
// Waits up to timeoutMs (-1: as long as it takes) for the key input. With
// `sleeping`, under the signal mask from before it (endsignals::SleepMask);
// without, a signal's interruption is waited through unless an ending
// signal is pending.
KeyWait WaitForKeyInput(int timeoutMs, const endsignals::SleepMask* sleeping);
// Reads what has come, at most room bytes: their count, 0 when nothing came
// after all (interrupted), -1 when the input has ended (end of a pipe or
// file, a hung-up terminal, a read error).
long ReadKeyInput(unsigned char* bytes, std::size_t room);

// One byte of standard input for the line reader: the byte; -1 at the end
// of the input, with `ended` set when it is over for good (a pipe or file
// at its end, no standard input) rather than a terminal's Ctrl-D; -2 on a
// read error.
int ReadLineByte(bool& ended);

}  // namespace platform::consolesystem
