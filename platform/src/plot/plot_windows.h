// What the plot room's Windows side files share: a network connection is a
// socket, which the C runtime's descriptors cannot hold, so each one gets a
// number of its own far above theirs; every other descriptor is the C
// runtime's, over a handle. Only plot_*_windows.cpp files include this. Not
// installed.
#pragma once

#include <cstdint>

namespace platform::plotsystem {

int HoldSocket(std::uintptr_t socket);  // the descriptor of a new connection; -1 when all are in use
bool IsSocket(int fd);
std::uintptr_t SocketOf(int fd);  // the socket of a connection's descriptor
void ForgetSocket(int fd);        // the descriptor is free again (the socket is closed already)
void CloseConnection(int fd);     // plot_tcp_windows.cpp: the socket closed, its descriptor forgotten

void* HandleOf(int fd);  // the handle under a C runtime descriptor
bool IsSerial(int fd);   // fd is a serial port, which takes a DCB

// How long a write to a serial port or a device waits at most before it
// hands back what it has sent, so that a write never blocks past the stall
// limit's look; 0 waits for the whole write.
void SetWriteWait(int fd, unsigned long milliseconds);
inline constexpr unsigned long WriteWaitMs = 100;

}  // namespace platform::plotsystem
