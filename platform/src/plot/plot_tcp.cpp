// Network printers: a TCP connection to the printer's raw port, made within
// the stall limit.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/fd_io.h"
#include "platform/error_numbers.h"
#include "plot/plot_targets.h"

namespace platform::plottarget {
namespace {

// A connection attempt on one address: the descriptor, or -1 with err set.
int Connect(const addrinfo& address, int& err) {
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
      ready = ::poll(&wait, 1, StallMilliseconds());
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

int OpenNetwork(std::string_view hostAndPort, PlotPort& port) {
  SetTargetName(hostAndPort);
  const std::size_t colon = hostAndPort.rfind(':');
  char host[PlotPathMax + 1] = {};
  char service[16] = {};
  if (colon == std::string_view::npos || colon > PlotPathMax || hostAndPort.size() - colon - 1 >= sizeof service) {
    SetProblem("%s is no network printer: write tcp:HOST:PORT, for example tcp:printer:9100.", TargetName().data());
    return error::NotReady;
  }
  std::string_view hostPart = hostAndPort.substr(0, colon);
  if (hostPart.size() >= 2 && hostPart.front() == '[' && hostPart.back() == ']') {
    hostPart = hostPart.substr(1, hostPart.size() - 2);
  }
  std::memcpy(host, hostPart.data(), hostPart.size());
  std::memcpy(service, hostAndPort.data() + colon + 1, hostAndPort.size() - colon - 1);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(host, service, &hints, &found); code != 0) {
    SetProblem("The printer %s cannot be found: %s; check its name.", TargetName().data(), ::gai_strerror(code));
    return error::NotReady;
  }
  int err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = Connect(*address, err);
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (err == ECONNREFUSED) {
      SetProblem(
          "The printer at %s refused the connection: check that it is on and that %s is its raw port "
          "(usually 9100).",
          TargetName().data(), service);
    } else {
      SetProblem("The printer at %s cannot be reached: %s; check the network and that it is on.", TargetName().data(),
                 std::strerror(err));
    }
    return error::NotReady;
  }
  port = {fd, PlotPortKind::Network, true};
  return 0;
}

}  // namespace platform::plottarget
