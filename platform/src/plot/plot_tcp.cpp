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

// A port number from 1 to 65535, written without sign or leading zero.
bool GoodService(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n <= 65535;
}

// A connection attempt on one address: the descriptor, or -1 with err set.
int Connect(const addrinfo& address, int stallMs, int& err) {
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

bool SplitNetworkName(std::string_view hostAndPort, std::string_view& host, std::string_view& service) {
  const std::size_t colon = hostAndPort.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !GoodService(hostAndPort.substr(colon + 1))) return false;
  host = hostAndPort.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  service = hostAndPort.substr(colon + 1);
  return true;
}

int OpenNetwork(std::string_view hostAndPort, PlotPort& port) {
  SetName(port, hostAndPort);
  std::string_view hostPart;
  std::string_view servicePart;
  char host[PlotPathMax + 1] = {};
  char service[8] = {};
  if (!SplitNetworkName(hostAndPort, hostPart, servicePart) || hostPart.size() > PlotPathMax) {
    SetProblem(port, "%s is no network printer: write tcp:HOST:PORT, for example tcp:printer:9100.", port.Name);
    return error::NotReady;
  }
  std::memcpy(host, hostPart.data(), hostPart.size());
  std::memcpy(service, servicePart.data(), servicePart.size());

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(host, service, &hints, &found); code != 0) {
    SetProblem(port, "The printer %s cannot be found: %s; check its name.", port.Name, ::gai_strerror(code));
    return error::NotReady;
  }
  int err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = Connect(*address, StallMilliseconds(port), err);
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (err == ECONNREFUSED) {
      SetProblem(port,
                 "The printer at %s refused the connection: check that it is on and that %s is its raw port "
                 "(usually 9100).",
                 port.Name, service);
    } else {
      SetProblem(port, "The printer at %s cannot be reached: %s; check the network and that it is on.", port.Name,
                 std::strerror(err));
    }
    return error::NotReady;
  }
  Hold(port, fd, PlotPortKind::Network, true);
  return 0;
}

}  // namespace platform::plottarget
