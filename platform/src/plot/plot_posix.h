// What the plot room's POSIX side files share among themselves: the wait
// that lets the ending signals in only while it sleeps. Only *_posix.cpp
// files include this. Not installed.
#pragma once

namespace platform::plotsystem {

// Waits at most timeoutMs for events on fd (none for fd -1: a pause) with
// the ending signals let in only while it sleeps: poll's result, with the
// events in revents; -1 with errno EINTR at once when an ending signal has
// come already, or when one cuts the wait short.
int SleepOn(int fd, short events, int timeoutMs, short& revents);

}  // namespace platform::plotsystem
