#include "fake_plotter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/launch.h"

namespace plottertest {
namespace {

using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

FakePlotter::FakePlotter(FakePlotterSetup setup) : setup_(setup) {
  char name[128] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
  path_ = name;
  // Raw from the start, so that nothing is echoed or translated before the
  // program sets the port up itself.
  termios mode{};
  ::tcgetattr(slave_, &mode);
  ::cfmakeraw(&mode);
  if (setup_.xoffAtStart) mode.c_iflag |= IXON;
  ::tcsetattr(slave_, TCSANOW, &mode);
  if (setup_.xoffAtStart) {
    // The line discipline takes the XOFF from its input queue some time after
    // the write, and a program that flushes the port's input when it sets it
    // up could drop it before then. A marker byte behind it shows when it has
    // been taken: the marker is read on the port side only after the XOFF
    // before it has stopped the output.
    WriteAll(master_, "\x13!");
    pollfd ready{slave_, POLLIN, 0};
    char marker = 0;
    if (::poll(&ready, 1, 5000) == 1) (void)!::read(slave_, &marker, 1);
    held = true;
  }
  ::tcgetattr(slave_, &modesBefore);
  reader_ = std::thread([this] { Serve(); });
}

FakePlotter::~FakePlotter() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void FakePlotter::Finish() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void FakePlotter::NoteModes() {
  if (modesSet) return;
  termios now{};
  if (::tcgetattr(slave_, &now) != 0 || testsupport::SameModes(now, modesBefore)) return;
  modesWhileSending = now;
  modesSet = true;
}

void FakePlotter::Take(char c) {
  // ESC "." and a letter is a device-control command, taken at once and
  // never buffered; any other escape is part of the plot.
  if (escape_ == 1) {
    escape_ = 0;
    if (c == '.') {
      escape_ = 2;
      return;
    }
    Store('\x1b');
  }
  if (escape_ == 3) {
    instructions.back().push_back(c);
    if (c == ':') escape_ = 0;
    return;
  }
  if (escape_ == 2) {
    escape_ = 0;
    if (c == 'B') {
      NoteModes();  // the program waits for the answer: its modes are in place
      ++queries;
      const auto free = static_cast<std::size_t>(static_cast<double>(setup_.buffer) - fill_);
      if (setup_.answer == Answer::Right) WriteAll(master_, std::to_string(free) + "\r");
      if (setup_.answer == Answer::Garbled) WriteAll(master_, "E10x24\r");
      return;
    }
    instructions.push_back(std::string(".") + c);
    // The instructions that take parameters end with a colon.
    if (std::string_view("@HIMN").find(c) != std::string_view::npos) escape_ = 3;
    if (c == 'K') {
      discarded += static_cast<std::size_t>(fill_);
      fill_ = 0;
    }
    return;
  }
  if (c == '\x1b') {
    escape_ = 1;
    return;
  }
  Store(c);
}

void FakePlotter::Store(char c) {
  if (fill_ + 1 > static_cast<double>(setup_.buffer)) {
    ++lost;
    return;
  }
  fill_ += 1;
  stream.push_back(c);
}

bool FakePlotter::HangUpNow() {
  if (setup_.hangUpAfter == 0 || stream.size() < setup_.hangUpAfter || master_ < 0) return false;
  ::close(master_);
  master_ = -1;
  return true;
}

void FakePlotter::Serve() {
  auto last = Clock::now();
  auto lastArrival = last;
  const Clock::time_point heldSince = last;
  bool releasing = false;
  auto lastNoise = last;
  char chunk[4096];
  // While stopping, reading goes on until the line has been quiet for 250 ms.
  while (!stop_ || Clock::now() - lastArrival < std::chrono::milliseconds(250)) {
    NoteModes();
    pollfd wait{master_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 1);
    const auto now = Clock::now();
    const double drawn =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count()) /
        setup_.microsecondsPerByte;
    const bool penStopped = setup_.penStopsAfter != 0 && stream.size() >= setup_.penStopsAfter;
    if (!penStopped) fill_ = fill_ > drawn ? fill_ - drawn : 0;
    last = now;
    if (held && !releasing && setup_.holdMilliseconds >= 0 &&
        now - heldSince >= std::chrono::milliseconds(setup_.holdMilliseconds)) {
      releasing = true;
      WriteAll(master_, "\x11");
    }
    if (setup_.answer == Answer::Chatter && now - lastNoise >= std::chrono::milliseconds(20)) {
      lastNoise = now;
      WriteAll(master_, "~");
    }
    if (ready <= 0 || (wait.revents & POLLIN) == 0) continue;
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) continue;
    lastArrival = now;
    arrived += static_cast<std::size_t>(n);
    if (held && !releasing) arrivedWhileHeld += static_cast<std::size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      Take(chunk[i]);
      if (HangUpNow()) return;
    }
  }
}

}  // namespace plottertest
