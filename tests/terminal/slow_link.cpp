// A slow link between a terminal and a program, as ssh over a long distance
// is: the program runs on a pseudo-terminal of its own, and every byte
// between it and the terminal this runs in goes through a TCP connection on
// 127.0.0.1 and is held DELAY_MS on the way, in each direction. The terminal
// is in raw mode meanwhile, as under an ssh client, and gets its modes back
// at the end. Once the program has ended and what was on its way has come,
// the typed bytes it left unread (which a shell after it would read) are
// written to LEFT_FILE. Exit code: the program's, or 128 + its signal.
//
//   slow_link DELAY_MS LEFT_FILE PROGRAM [ARGUMENT...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "left_unread.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
  Clock::time_point due;
  std::string bytes;
};

// Bytes on their way in one direction: read from `from`, held, written to
// the near end of the connection; what comes out of its far end goes on to
// `to`.
struct Direction {
  int from, near, far, to;
  std::deque<Held> held;
};

void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

// Two ends of one TCP connection on 127.0.0.1.
bool Connect(int& near, int& far) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (near < 0 || ::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  const int on = 1;
  ::setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return far >= 0;
}

// Reads what `fd` has now; false at its end.
bool ReadNow(int fd, std::string& bytes) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) bytes.assign(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: slow_link DELAY_MS LEFT_FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const auto delay = std::chrono::milliseconds(std::atoi(argv[1]));
  winsize size{};
  ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 2;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  int upNear = -1, upFar = -1, downNear = -1, downFar = -1;
  if (!Connect(upNear, upFar) || !Connect(downNear, downFar)) return 2;

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  termios before{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    termios raw = before;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  Direction up{STDIN_FILENO, upNear, upFar, master, {}};
  Direction down{master, downNear, downFar, STDOUT_FILENO, {}};
  Direction* const directions[] = {&up, &down};
  int status = 0;
  bool ended = false;
  Clock::time_point last{};  // once the program has ended: when what is on its way has come
  while (!ended || Clock::now() < last || !up.held.empty() || !down.held.empty()) {
    const Clock::time_point now = Clock::now();
    int timeoutMs = 10;
    for (Direction* d : directions) {
      while (!d->held.empty() && d->held.front().due <= now) {
        WriteAll(d->near, d->held.front().bytes.data(), d->held.front().bytes.size());
        d->held.pop_front();
      }
      if (!d->held.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d->held.front().due - now).count();
        timeoutMs = std::min(timeoutMs, static_cast<int>(left) + 1);
      }
    }
    pollfd p[4] = {{up.from, POLLIN, 0}, {up.far, POLLIN, 0}, {down.from, POLLIN, 0}, {down.far, POLLIN, 0}};
    ::poll(p, 4, timeoutMs);
    std::string bytes;
    if ((p[0].revents & POLLIN) != 0 && ReadNow(up.from, bytes) && !bytes.empty()) {
      up.held.push_back({Clock::now() + delay, bytes});
    }
    if ((p[1].revents & POLLIN) != 0 && ReadNow(up.far, bytes) && !bytes.empty())
      WriteAll(up.to, bytes.data(), bytes.size());
    bytes.clear();
    if ((p[2].revents & POLLIN) != 0 && ReadNow(down.from, bytes) && !bytes.empty()) {
      down.held.push_back({Clock::now() + delay, bytes});
    }
    bytes.clear();
    if ((p[3].revents & POLLIN) != 0 && ReadNow(down.far, bytes) && !bytes.empty()) {
      WriteAll(down.to, bytes.data(), bytes.size());
    }
    if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      // What the terminal sent until it had the program's last bytes is on
      // its way for one round trip more.
      last = Clock::now() + 2 * delay + std::chrono::milliseconds(50);
    }
  }

  const std::string left = termtest::LeftUnread(slave);
  if (std::FILE* file = std::fopen(argv[2], "w")) {
    std::fwrite(left.data(), 1, left.size(), file);
    std::fclose(file);
  }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
