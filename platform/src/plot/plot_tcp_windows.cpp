// The plot room's connection on Windows: a non-blocking TCP socket through
// Winsock, held under a descriptor of the room's own (plot_windows.h).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>

#include "io/text_windows.h"
#include "plot/plot_system.h"
#include "plot/plot_windows.h"

namespace platform::plotsystem {
namespace {

bool StartWinsock() {
  // The static runs WSAStartup once, at the first call, and keeps its result: a failed start is
  // not tried again.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int LastError() { return fdio::ErrnoOf(static_cast<unsigned long>(::WSAGetLastError())); }

// A connection attempt on one address: the socket, or INVALID_SOCKET with
// err set.
SOCKET ConnectTo(const addrinfo& address, int stallMs, int& err) {
  const SOCKET s =
      ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    err = LastError();
    return INVALID_SOCKET;
  }
  // Without this, connect would block for as long as the system likes; now it returns at once and
  // select applies the stall limit.
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The error is read before closesocket, which may replace it.
    err = LastError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    // Winsock reports a connection under way as WSAEWOULDBLOCK, where POSIX has EINPROGRESS.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      err = LastError();
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    fd_set writable;
    // Winsock reports a failed attempt in the exception set, not the writable one. Without this
    // set a refusal would look like silence and end as ETIMEDOUT.
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Seconds and microseconds: 2500 ms becomes 2 and 500000.
    timeval limit{stallMs / 1000, (stallMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    err = ready == 0 ? ETIMEDOUT : 0;
    if (ready == SOCKET_ERROR) err = LastError();
    if (ready > 0) {
      // A wake-up may mean success or failure, and SO_ERROR tells which: code 0 leaves err at 0
      // and the socket is kept.
      int code = 0;
      int size = sizeof code;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0) code = ::WSAGetLastError();
      if (code != 0) err = fdio::ErrnoOf(static_cast<unsigned long>(code));
    }
    if (err != 0) {
      ::closesocket(s);
      return INVALID_SOCKET;
    }
  }
  return s;
}

// The resolver's words for its failure, kept for the sentence.
const char* ResolverWords(int code) {
  // The words are literals, so the pointer stays good after Connect has returned.
  switch (code) {
    case WSAHOST_NOT_FOUND:
      return "no such host is known";
    case WSATRY_AGAIN:
      return "the name server did not answer";
    case WSANO_DATA:
      return "the host has no address";
    default:
      return "the name cannot be resolved";
  }
}

}  // namespace

Connection Connect(const char* host, const char* service, int stallMs) {
  Connection connection;
  // Winsock must be started before getaddrinfo or any socket call.
  if (!StartWinsock()) {
    connection.err = ENETDOWN;
    return connection;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = ::getaddrinfo(host, service, &hints, &found); code != 0) {
    connection.unknown = ResolverWords(code);
    return connection;
  }
  connection.err = ECONNREFUSED;
  // Addresses are tried in the resolver's order until one connects. Each has the whole stall limit
  // to itself, so two silent ones at 10 s take 20 s. If all fail, err is that of the last; after a
  // success err may still hold an earlier failure, so fd decides.
  for (const addrinfo* address = found; address != nullptr && connection.fd < 0; address = address->ai_next) {
    const SOCKET s = ConnectTo(*address, stallMs, connection.err);
    if (s == INVALID_SOCKET) continue;
    connection.fd = HoldSocket(static_cast<std::uintptr_t>(s));
    // The socket has no descriptor to be closed by, so it is closed here.
    if (connection.fd < 0) {
      ::closesocket(s);
      connection.err = EMFILE;
      break;
    }
  }
  ::freeaddrinfo(found);
  return connection;
}

int ConnectionError(int fd) {
  int code = 0;
  int size = sizeof code;
  const SOCKET s = static_cast<SOCKET>(SocketOf(fd));
  // A failed query also counts as no error, so 0 does not prove that the connection is up.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0 || code == 0) return 0;
  return fdio::ErrnoOf(static_cast<unsigned long>(code));
}

// Windows does not tell what the other side has acknowledged.
unsigned long long AcknowledgedBytes(int, unsigned long long otherwise) { return otherwise; }

void ResetOnClose(int fd) {
  // Linger on with a time of 0: the later closesocket drops unsent bytes and resets the
  // connection. Nothing is closed here.
  const linger reset{1, 0};
  (void)::setsockopt(static_cast<SOCKET>(SocketOf(fd)), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                     sizeof reset);
}

void CloseInOrder(int fd) {
  // Linger off, which also undoes ResetOnClose: closesocket returns at once and the system still
  // sends what is queued.
  const linger orderly{0, 0};
  (void)::setsockopt(static_cast<SOCKET>(SocketOf(fd)), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&orderly),
                     sizeof orderly);
}

void CloseConnection(int fd) {
  if (!IsSocket(fd)) return;
  ::closesocket(static_cast<SOCKET>(SocketOf(fd)));
  // Comes last, since the socket is looked up through fd for the close.
  ForgetSocket(fd);
}

}  // namespace platform::plotsystem
