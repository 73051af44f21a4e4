// The plot room's connection on POSIX: a non-blocking TCP socket.
#include "posix_features.h"

#if WORLDPLOT_HAVE_TCP_INFO_BYTES_ACKED
#include <linux/tcp.h>
#endif
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "io/fd_io.h"
#include "plot/plot_system.h"

namespace platform::plotsystem {
namespace {

// A socket that is closed on exec and does not wait: the descriptor, or -1
// with errno set.
int OpenSocket(const addrinfo& address) {
#if WORLDPLOT_HAVE_SOCK_CLOEXEC
  return ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
#else
  const int fd = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
#endif
}

// A connection attempt on one address: the descriptor, or -1 with err set.
int ConnectTo(const addrinfo& address, int stallMs, int& err) {
  int fd = OpenSocket(address);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      ::close(fd);
      return -1;
    }
    pollfd wait{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&wait, 1, stallMs);
    } while (ready < 0 && errno == EINTR);
    socklen_t size = sizeof err;
    err = ready == 0 ? ETIMEDOUT : 0;
    if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    if (err != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

Connection Connect(const char* host, const char* service, int stallMs) {
  Connection connection;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(host, service, &hints, &found); code != 0) {
    connection.unknown = ::gai_strerror(code);
    return connection;
  }
  connection.err = ECONNREFUSED;
  for (const addrinfo* address = found; address != nullptr && connection.fd < 0; address = address->ai_next) {
    connection.fd = ConnectTo(*address, stallMs, connection.err);
  }
  ::freeaddrinfo(found);
  return connection;
}

int ConnectionError(int fd) {
  int err = 0;
  socklen_t size = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) == 0 ? err : 0;
}

unsigned long long AcknowledgedBytes(int fd, unsigned long long otherwise) {
#if WORLDPLOT_HAVE_TCP_INFO_BYTES_ACKED
  // The queue of a reset connection is gone, so the count is the
  // connection's own.
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return otherwise;
  }
  // The count holds the connection's opening (its SYN) as a byte.
  return info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
#else
  (void)fd;
  return otherwise;
#endif
}

void ResetOnClose(int fd) {
  const linger reset{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void CloseInOrder(int fd) {
  const linger orderly{0, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &orderly, sizeof orderly);
}

}  // namespace platform::plotsystem
