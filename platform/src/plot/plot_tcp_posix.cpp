// The plot room's connection on POSIX: a non-blocking TCP socket.
#include <linux/tcp.h>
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

// A connection attempt on one address: the descriptor, or -1 with err set.
int ConnectTo(const addrinfo& address, int stallMs, int& err) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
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
  // The queue of a reset connection is gone, so the count is the
  // connection's own.
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return otherwise;
  }
  return info.tcpi_bytes_acked;
}

void ResetOnClose(int fd) {
  const linger reset{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace platform::plotsystem
