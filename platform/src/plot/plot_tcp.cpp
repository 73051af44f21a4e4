// Network printers: the name of the printer's raw port, and the sentences of
// a connection to it (made within the stall limit by plotsystem::Connect).
#include <cerrno>
#include <cstring>

#include "platform/error_numbers.h"
#include "plot/plot_system.h"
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

  const plotsystem::Connection connection = plotsystem::Connect(host, service, StallMilliseconds(port));
  if (connection.unknown != nullptr) {
    SetProblem(port, "The printer %s cannot be found: %s; check its name.", port.Name, connection.unknown);
    return error::NotReady;
  }
  if (connection.fd < 0) {
    if (connection.err == ECONNREFUSED) {
      SetProblem(port,
                 "The printer at %s refused the connection: check that it is on and that %s is its raw port "
                 "(usually 9100).",
                 port.Name, service);
    } else {
      SetProblem(port, "The printer at %s cannot be reached: %s; check the network and that it is on.", port.Name,
                 std::strerror(connection.err));
    }
    return error::NotReady;
  }
  Hold(port, connection.fd, PlotPortKind::Network, true);
  return 0;
}

}  // namespace platform::plottarget
