// The record adapter: every graphics call as one text line.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "adapters.h"

namespace platform::adapters {
namespace {

// Writes all of the pieces, going on after a short write or a signal.
bool WriteAll(int fd, iovec* pieces, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, pieces, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (n == 0 && count > 0) {  // no progress on a non-empty write
      errno = EIO;
      return false;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

int CreateFile(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // A closed standard stream must not be taken over by a picture: the
  // console would then write its reports into it.
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    errno = err;
    fd = moved;
  }
  return fd;
}

bool WriteRecordLine(int fd, std::string_view name, const int16_t* args, std::size_t argCount,
                     const std::string_view* text) {
  // The name and up to four arguments of at most 7 characters each fit.
  char head[64];
  std::size_t used = 0;
  for (char c : name) {
    if (used < sizeof head - 1) head[used++] = c;
  }
  for (std::size_t i = 0; i < argCount && used < sizeof head - 8; ++i) {
    int n = std::snprintf(head + used, sizeof head - used, " %d", args[i]);
    if (n > 0) used += static_cast<std::size_t>(n);
  }
  char blank = ' ', lineEnd = '\n';
  iovec pieces[4];
  int count = 0;
  pieces[count++] = {head, used};
  if (text) {
    pieces[count++] = {&blank, 1};
    pieces[count++] = {const_cast<char*>(text->data()), text->size()};
  }
  pieces[count++] = {&lineEnd, 1};
  return WriteAll(fd, pieces, count);
}

}  // namespace platform::adapters
