#include "fake_plotter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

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
  if (setup_.lineBytesPerSecond > 0) {
    // The line lets the port go on once it is looked at: nothing is handed
    // over before the plotter reads.
    ::tcflow(slave_, TCOOFF);
    lineOpen_ = false;
  }
  lineStart_ = Clock::now();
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
    if (c == ':') {
      escape_ = 0;
      NoteHandshake(instructions.back());
    }
    return;
  }
  if (escape_ == 2) {
    escape_ = 0;
    if (c == 'B') {
      NoteModes();  // the program waits for the answer: its modes are in place
      ++queries;
      const auto free = static_cast<std::size_t>(static_cast<double>(setup_.buffer) - fill_);
      std::string answer;
      if (setup_.answer == Answer::Right) answer = std::to_string(free) + "\r";
      if (setup_.answer == Answer::Garbled) answer = "E10x24\r";
      if (setup_.answer == Answer::Huge) answer = "99999999999\r";
      if (setup_.answerMilliseconds > 0) {
        answer_ = answer;
        answerAt_ = Clock::now() + std::chrono::milliseconds(setup_.answerMilliseconds);
      } else {
        WriteAll(master_, answer);
      }
      return;
    }
    if (c == 'L') {
      // The buffer's size when empty, answered as the free room is.
      ++sizeQueries;
      if (setup_.answer == Answer::Right) WriteAll(master_, std::to_string(setup_.buffer) + "\r");
      return;
    }
    instructions.push_back(std::string(".") + c);
    // The instructions that take parameters end with a colon.
    if (std::string_view("@HIMN").find(c) != std::string_view::npos) escape_ = 3;
    if (c == 'K') {
      // A byte the pen has begun is still in the buffer, as its answer to
      // ESC ".B" counts it.
      discarded += static_cast<std::size_t>(std::ceil(fill_));
      fill_ = 0;
      if (!aborted_) lostBeforeAbort = lost;
      aborted_ = true;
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
  Handshake();
}

void FakePlotter::NoteHandshake(const std::string& instruction) {
  // ".I" THRESHOLD ";" ENQUIRY ";" XON ":" and ".N" DELAY ";" XOFF ":", any
  // parameter left out.
  std::vector<std::string> parameters(1);
  for (char c : instruction.substr(2, instruction.size() - 3)) {
    if (c == ';') {
      parameters.emplace_back();
    } else {
      parameters.back().push_back(c);
    }
  }
  const auto number = [&](std::size_t i) { return i < parameters.size() ? std::atoi(parameters[i].c_str()) : 0; };
  if (instruction[1] == 'I') {
    threshold_ = number(0) > 0 ? static_cast<std::size_t>(number(0)) : 80;
    xonChar_ = static_cast<char>(number(2));
  } else if (instruction[1] == 'N') {
    xoffChar_ = static_cast<char>(number(1));
  }
}

void FakePlotter::Handshake() {
  if (setup_.lineBytesPerSecond <= 0 || xonChar_ == 0 || xoffChar_ == 0 || master_ < 0) return;
  const double free = static_cast<double>(setup_.buffer) - fill_;
  if (!xoffOut_ && free < static_cast<double>(threshold_)) {
    xoffOut_ = true;
    ++xoffsSent;
    // The port stops on it only with the kernel's flow control on (IXON),
    // which the program sets for the handshake. A pseudo-terminal shows the
    // program no output queue, so its drain cannot wait for what is still on
    // the line, and its modes may go back before that has arrived: the flow
    // control it set holds for the rest of the line, as the drain of a real
    // port would have waited under it.
    NoteFlowControl();
    xoffHonoured_ = ixonSet_;
    fifoLeft_ = 16;
    WriteAll(master_, std::string(1, xoffChar_));
  } else if (xoffOut_ && free >= static_cast<double>(setup_.buffer) / 2) {
    xoffOut_ = false;
    WriteAll(master_, std::string(1, xonChar_));
  }
}

bool FakePlotter::ServeLine(Clock::time_point now, Clock::time_point& lastArrival) {
  // The port's output goes on only while the line can carry more and the
  // plotter's XOFF does not hold it: then the kernel hands over the next
  // write, and no more than that is on the line.
  // What the kernel has handed over shows on this side only some time after
  // the write: the port is let go on only after two looks in a row find the
  // line empty, and is stopped at the first byte on it.
  // The flow control the program set is looked at on every turn, so that a
  // run that ends while its bytes are still on the line is not missed.
  NoteFlowControl();
  if (xoffOut_) xoffHonoured_ = ixonSet_;
  int waiting = 0;
  if (::ioctl(master_, FIONREAD, &waiting) != 0) waiting = 0;
  std::size_t room = Room(now);
  // What is on the line is the port's queue: a held port sends no more than
  // its UART's FIFO after the XOFF, and keeps the rest until XON.
  if (xoffOut_ && xoffHonoured_) room = std::min(room, fifoLeft_);
  emptyLooks_ = waiting == 0 ? emptyLooks_ + 1 : 0;
  const bool open = emptyLooks_ >= 2 && !(xoffOut_ && xoffHonoured_);
  if (open != lineOpen_) {
    lineOpen_ = open;
    ::tcflow(slave_, open ? TCOON : TCOOFF);
  }
  if (waiting == 0 || room == 0) return true;
  char chunk[4096];
  const ssize_t n = ::read(master_, chunk, std::min({room, sizeof chunk, static_cast<std::size_t>(waiting)}));
  if (n <= 0) return true;
  lastArrival = now;
  carried_ += static_cast<std::size_t>(n);
  arrived += static_cast<std::size_t>(n);
  if (xoffOut_ && xoffHonoured_) fifoLeft_ -= static_cast<std::size_t>(n);
  for (ssize_t i = 0; i < n; ++i) {
    Take(chunk[i]);
    if (HangUpNow()) return false;
  }
  return true;
}

std::size_t FakePlotter::Room(Clock::time_point now) {
  // What the line could have carried since it started, less what it has; a
  // line that was idle or held gains no more than a UART's FIFO of 16 bytes.
  const double seconds = std::chrono::duration<double>(now - lineStart_).count();
  const auto could = static_cast<std::size_t>(seconds * setup_.lineBytesPerSecond);
  if (could > carried_ + 16) carried_ = could - 16;
  return could - carried_;
}

void FakePlotter::NoteFlowControl() {
  // The modes from before the program came back at its end: the flow control
  // it set holds for what it left on the line.
  termios now{};
  if (::tcgetattr(slave_, &now) != 0 || testsupport::SameModes(now, modesBefore)) return;
  ixonSet_ = (now.c_iflag & IXON) != 0;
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
    // A modelled line is read by ServeLine at its pace: here it waits, while
    // the port's output goes on, for the first byte of a write, so that the
    // port is stopped again at once.
    const bool line = setup_.lineBytesPerSecond > 0;
    const int ready = line && !lineOpen_ ? ::poll(nullptr, 0, 1) : ::poll(&wait, 1, 1);
    const auto now = Clock::now();
    const double drawn =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count()) /
        setup_.microsecondsPerByte;
    const bool penStopped = setup_.penStopsAfter != 0 && stream.size() >= setup_.penStopsAfter;
    if (!penStopped) fill_ = fill_ > drawn ? fill_ - drawn : 0;
    if (penStopped) penHasStopped = true;
    last = now;
    if (held && !releasing && setup_.holdMilliseconds >= 0 &&
        now - heldSince >= std::chrono::milliseconds(setup_.holdMilliseconds)) {
      releasing = true;
      WriteAll(master_, "\x11");
    }
    if (!answer_.empty() && now >= answerAt_) {
      WriteAll(master_, answer_);
      answer_.clear();
    }
    if (setup_.answer == Answer::Chatter && now - lastNoise >= std::chrono::milliseconds(20)) {
      lastNoise = now;
      WriteAll(master_, "~");
    }
    Handshake();
    if (setup_.lineBytesPerSecond > 0) {
      if (!ServeLine(now, lastArrival)) return;
      continue;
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
    if (setup_.xoffAfter != 0 && !xoffOut && arrived >= setup_.xoffAfter) {
      WriteAll(master_, "\x13");
      xoffOut = true;
    }
  }
}

}  // namespace plottertest
