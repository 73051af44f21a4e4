// The other ends of the programs' plot targets, for the tests that run them:
// a pipe read to its end by a thread of its own, a network printer's raw
// port on the loopback that reads the job (or part of it) and one that
// stalls, and the byte offset a failed live send's line gives.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace plottertest {

// The read end of a pipe, read to its end by a thread of its own; the write
// end is for the program's standard output.
class PipeReader {
 public:
  PipeReader() {
    EXPECT_EQ(::pipe(fds_), 0);
    thread_ = std::thread([this] {
      char chunk[4096];
      for (ssize_t n; (n = ::read(fds_[0], chunk, sizeof chunk)) > 0;) {
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(chunk, static_cast<std::size_t>(n));
      }
    });
  }
  ~PipeReader() { Bytes(); }
  int WriteEnd() const { return fds_[1]; }
  // What has come so far, while the program runs.
  std::string Peek() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  // Everything, once the program has ended.
  const std::string& Bytes() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
    if (thread_.joinable()) thread_.join();
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
    return bytes_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::string bytes_;
};

// The byte offset a failed live send's line gives ("stopped after N bytes",
// "took at least N bytes"); -1 when it gives none.
inline long long OffsetReached(const std::string& err) {
  for (const char* lead : {"stopped after ", "took at least "}) {
    const std::size_t at = err.find(lead);
    if (at == std::string::npos) continue;
    std::size_t end = at + std::strlen(lead);
    long long n = -1;
    while (end < err.size() && err[end] >= '0' && err[end] <= '9') n = (n < 0 ? 0 : n * 10) + (err[end++] - '0');
    if (n >= 0 && err.compare(end, 6, " bytes") == 0) return n;
  }
  return -1;
}

// A listening socket on a free loopback port, with the receive buffer of its
// connections when receiveBuffer is set; -1 when it cannot be bound or
// cannot listen.
inline int ListenOnLoopback(uint16_t& port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// A printer's raw port on the loopback that reads at most `limit` bytes and
// then closes the connection. It gives up after 30 s without a connection or
// a byte, so that a sender that never comes cannot hold a test up.
class Listener {
 public:
  explicit Listener(std::size_t limit = SIZE_MAX) {
    socket_ = ListenOnLoopback(port_);
    thread_ = std::thread([this, limit] {
      const auto ready = [](int fd) {
        pollfd wait{fd, POLLIN, 0};
        return ::poll(&wait, 1, 30000) == 1;
      };
      if (!ready(socket_)) return;
      const int peer = ::accept(socket_, nullptr, nullptr);
      if (peer < 0) return;
      char chunk[500];
      while (received_.size() < limit && ready(peer)) {
        const std::size_t want = std::min(sizeof chunk, limit - received_.size());
        const ssize_t n = ::read(peer, chunk, want);
        if (n <= 0) break;
        received_.append(chunk, static_cast<std::size_t>(n));
      }
      ::close(peer);
    });
  }
  ~Listener() {
    ::shutdown(socket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
  }
  std::string Target() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  const std::string& Received() {
    thread_.join();
    return received_;
  }

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

// A network printer that takes a little of the job and then stops reading
// (busy, out of paper) until the program has given up; then it reads on, and
// tells whether the job ended in a reset (dropped) or in an orderly end
// (which it would print).
class StalledPrinter {
 public:
  StalledPrinter() { socket_ = ListenOnLoopback(port_, 4096); }
  ~StalledPrinter() {
    if (peer_ >= 0) ::close(peer_);
    ::close(socket_);
  }
  std::string Target() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  // While the program runs: the bytes that wait in the printer's buffer
  // (the connection taken, not read), once it has come.
  std::size_t Waiting() {
    pollfd wait{socket_, POLLIN, 0};
    if (peer_ < 0 && ::poll(&wait, 1, 0) == 1) peer_ = ::accept(socket_, nullptr, nullptr);
    int queued = 0;
    return peer_ >= 0 && ::ioctl(peer_, FIONREAD, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
  }
  // After the program has ended: reads what the connection still holds
  // (into held).
  bool EndedInAReset() {
    const int peer = peer_ >= 0 ? peer_ : ::accept(socket_, nullptr, nullptr);
    peer_ = -1;
    if (peer < 0) return false;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(peer, chunk, sizeof chunk)) > 0) held += static_cast<std::size_t>(n);
    const bool reset = n < 0 && errno == ECONNRESET;
    ::close(peer);
    return reset;
  }
  std::size_t held = 0;

 private:
  int socket_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

}  // namespace plottertest
