// The sleeping wait every key wait of the platform sleeps in (SleepPoll),
// against real pipes and signals: ppoll where the system has it, else
// pselect, which must give the same answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "support/test_support.h"

namespace {

using platform::endsignals::SleepMask;
using platform::endsignals::SleepPoll;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// What a descriptor is ready for, each in one wait of at most 100 ms.
TEST(SleepPoll, TellsWhatADescriptorIsReadyFor) {
  struct Row {
    const char* name;
    std::function<int(Pipe&)> prepare;  // the descriptor to wait on
    short events;
    int ready;     // the wait's result
    short wanted;  // one of these is in revents
  } rows[] = {
      {"BytesToRead", [](Pipe& p) { return ::write(p.write, "k", 1) == 1 ? p.read : -1; }, POLLIN, 1, POLLIN},
      {"NothingToRead", [](Pipe& p) { return p.read; }, POLLIN, 0, 0},
      {"WriterGone",
       [](Pipe& p) {
         ::close(p.write);
         p.write = -1;
         return p.read;
       },
       POLLIN, 1, POLLIN | POLLHUP},
      {"RoomToWrite", [](Pipe& p) { return p.write; }, POLLOUT, 1, POLLOUT},
      {"NotOpen",
       [](Pipe& p) {
         const int fd = p.read;
         ::close(p.read);
         p.read = -1;
         return fd;
       },
       POLLIN, 1, POLLNVAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    pollfd p{row.prepare(pipe), row.events, 0};
    ASSERT_GE(p.fd, 0);
    const timespec limit{0, 100'000'000};
    EXPECT_EQ(SleepPoll(&p, 1, &limit, nullptr), row.ready);
    if (row.wanted == 0) {
      EXPECT_EQ(p.revents, 0);
    } else {
      EXPECT_NE(p.revents & row.wanted, 0) << "revents " << p.revents;
    }
  }
}

volatile sig_atomic_t caught = 0;
void Note(int signal) { caught = signal; }

// An ending signal or a window size change that comes while the mask holds
// it back comes in inside the sleep, which it ends at once: it is neither
// taken before the sleep nor slept through.
TEST(SleepPoll, ASignalHeldBackBeforeTheSleepEndsIt) {
  for (int signal : {SIGUSR1, SIGTERM, SIGWINCH}) {
    SCOPED_TRACE(signal);
    struct sigaction ours {};
    struct sigaction before {};
    ours.sa_handler = Note;
    sigemptyset(&ours.sa_mask);
    ASSERT_EQ(::sigaction(signal, &ours, &before), 0);
    caught = 0;
    Pipe pipe;
    {
      const SleepMask sleeping;
      ::raise(signal);
      EXPECT_EQ(caught, 0) << "let in outside the sleep";
      pollfd p{pipe.read, POLLIN, 0};
      const timespec limit{10, 0};
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(SleepPoll(&p, 1, &limit, &sleeping), -1);
      EXPECT_EQ(errno, EINTR);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "slept through it";
      EXPECT_EQ(caught, signal);
    }
    ::sigaction(signal, &before, nullptr);
  }
}

}  // namespace
