// Descriptor plumbing every platform file shares: the one loop that writes
// everything, and the one that keeps a new descriptor off the standard
// streams. Not installed.
//
// Loading the platform ignores SIGPIPE and SIGXFSZ for the whole process (see
// fd_io_posix.cpp): a write to a pipe whose reader has gone, or past the file size
// limit, then fails with an error number that the caller reports instead of
// ending the process without a word.
#pragma once

#include <cerrno>
#include <cstddef>

namespace platform::fdio {

// Hands all bytes to fd, going on after partial writes and interrupted calls.
// 0, or the errno of the failed call; a call that takes nothing without an
// error counts as ENOSPC.
int WriteAll(int fd, const void* bytes, std::size_t count);

// fd itself when it is above 2; otherwise a close-on-exec copy above 2, with
// fd closed. -1 with errno set when no copy can be made (fd is closed then
// too). A closed standard stream is never taken over by a file this way.
int MoveAboveStandardStreams(int fd);

// Closes a file the program has written (a picture, a record, a plot file),
// whose close may report a lost write: 0, or -1 with errno set. The
// descriptor is gone afterwards either way.
int CloseWritten(int fd);
// What CloseWritten does instead of close(2); null brings close(2) back.
void UseCloser(int (*closer)(int fd));

// WriteAll's loop, for the side files that implement it around their
// system's write call: write(fd, next, count) returns the bytes it took, or
// a negative count with errno set.
template <typename Write>
int WriteAllWith(Write write, int fd, const void* bytes, std::size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const auto n = write(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    next += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace platform::fdio
