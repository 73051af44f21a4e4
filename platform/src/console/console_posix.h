// What the console's POSIX side offers the POSIX side files of the other
// rooms: the descriptor keys are read from, and the sleeping wait that lets
// the ending signals in. Only *_posix.cpp files include this. Not installed.
#pragma once

#include <chrono>
#include <cstddef>

struct pollfd;
struct timespec;

namespace platform::endsignals {

class SleepMask;

// Where keys are read, and the terminal that raw mode is for: standard input,
// unless UseKeyInput has named another descriptor (the controlling terminal
// when standard input is not it and the picture is shown there). UseKeyInput
// restores the modes of the one before; STDIN_FILENO brings standard input back.
int KeyInput();
void UseKeyInput(int fd);

// ppoll(fds, count, limit) under the signal mask from before `sleeping`, so
// that the signals it holds back come in only while this sleeps; with a null
// `sleeping`, under the mask in force. A null limit waits as long as it takes.
// ppoll's result, with errno as it leaves it. Where the system has no ppoll,
// pselect waits the same way for POLLIN and POLLOUT, and tells a descriptor
// that is not open as POLLNVAL; a line that hung up reads as POLLIN.
int SleepPoll(pollfd* fds, std::size_t count, const timespec* limit, const SleepMask* sleeping);

// What is left until `deadline`, as SleepPoll's limit: zero once it has passed.
timespec TimeLeft(std::chrono::steady_clock::time_point deadline);

}  // namespace platform::endsignals
