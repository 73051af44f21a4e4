// The terminal picture's POSIX side (term_system.h): the line the picture is
// shown on, standard output or the controlling terminal opened for it; its
// window, the locale, the picture's write and the queries' replies.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_posix.h"
#include "console/end_signals.h"
#include "console/keyboard.h"
#include "display/term/term_graphics.h"
#include "display/term/term_system.h"
#include "io/fd_io.h"

namespace platform::termsystem {
namespace {

int line = STDOUT_FILENO;  // where the picture goes: standard output, or the controlling terminal opened for it

// Where the replies were read from a terminal that keys do not come from
// and its last reply has not come: that terminal, kept open until the end
// reads the rest (DrainLateReplies); what was read of a reply cut off; when
// the asking gave up; whether any reply had come.
struct Late {
  int fd = -1;
  std::string cutOff;
  std::chrono::steady_clock::time_point since;
  bool answered = false;
};
Late late;

// The picture's terminal: standard output, unless a plot stream goes there;
// then the controlling terminal, opened here (-1 when there is none).
int OpenOutput(bool controlling) {
  if (!controlling) return STDOUT_FILENO;
  return fdio::MoveAboveStandardStreams(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A descriptor to read the terminal's replies from: standard input when it is
// the same terminal, else the controlling terminal when standard output is
// that; -1 when the replies cannot be read, and then nothing is asked.
int ReplyDescriptor(bool& opened) {
  opened = false;
  const int keys = endsignals::KeyInput();
  if (::isatty(keys) && SameTerminal(keys, line)) return keys;
  // /dev/tty has a device number of its own, so the session tells instead.
  if (::tcgetsid(line) != ::getsid(0)) return -1;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  opened = fd >= 0;
  return fd;
}

// Sends Queries to `out` and reads the replies from `in`, a terminal the
// caller has put in raw mode without echo, until the sentinel's reply has
// come, `budgetMs` has passed or a signal interrupts the wait (which sleeps
// under `mask`). Without the sentinel's reply, more replies may still come:
// `cutOff` then holds the start of one that has come only in part, and the
// caller sees to the rest.
term::Replies Ask(int in, int out, int budgetMs, const endsignals::SleepMask* mask, std::string& heard,
                  std::string& cutOff) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
  std::string got;
  term::Replies replies{};
  if (fdio::WriteAll(out, term::Queries.data(), term::Queries.size()) != 0) return replies;
  while (!replies.sentinel) {
    const timespec limit = endsignals::TimeLeft(deadline);
    if (limit.tv_sec == 0 && limit.tv_nsec == 0) break;
    pollfd p{in, POLLIN, 0};
    // Interrupted means a signal has come that ends the run: no more waiting.
    const int ready = endsignals::SleepPoll(&p, 1, &limit, mask);
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char buffer[512];
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    replies = term::ParseReplies(got);
  }
  cutOff.clear();
  if (!replies.sentinel) cutOff = got.substr(std::min(replies.cutOff, got.size()));
  heard = got.substr(0, got.size() - cutOff.size());
  return replies;
}

// A descriptor of its own for the terminal on standard output, which does
// not block (standard output's own is shared with the shell, whose flags
// stay as they are); -1 when the terminal cannot be opened again.
int OpenTerminalNonBlocking() {
  char name[256];
  if (::ttyname_r(line, name, sizeof name) != 0) return -1;
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int moved = fdio::MoveAboveStandardStreams(fd);
  if (moved >= 0 && !SameTerminal(moved, line)) {
    ::close(moved);
    return -1;
  }
  return moved;
}

}  // namespace

bool LineIsTerminal(bool controlling) {
  if (!controlling) return ::isatty(STDOUT_FILENO);
  const int fd = OpenOutput(controlling);
  const bool terminal = fd >= 0 && ::isatty(fd);
  if (fd >= 0) ::close(fd);
  return terminal;
}

void OpenLine(bool controlling) { line = OpenOutput(controlling); }

void CloseLine() {
  // Keys read from it go back to standard input, its modes put back first.
  if (line >= 0 && endsignals::KeyInput() == line) endsignals::UseKeyInput(STDIN_FILENO);
  if (line != STDOUT_FILENO && line >= 0) ::close(line);
  line = STDOUT_FILENO;
}

void ChooseKeyInput() {
  if (line == STDOUT_FILENO || line < 0) return;
  if (::isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, line)) return;
  endsignals::UseKeyInput(line);
}

bool MeasureWindow(Window& window) {
  winsize size{};
  if (::ioctl(line, TIOCGWINSZ, &size) != 0) return false;
  window = Window{size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
  return true;
}

std::string_view TermRefused() {
  const char* name = std::getenv("TERM");
  if (!name || !*name) return "TERM is not set";
  if (std::string_view(name) == "dumb") return "TERM is dumb";
  return {};
}

// Only where the character set is UTF-8 does the terminal take the half
// block's three bytes as one character (elsewhere two of them are control
// bytes). A locale that is not installed here, as one passed on by ssh may
// be, is judged by its name.
bool LocaleIsUtf8() {
  if (const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const std::string_view codeset = ::nl_langinfo_l(CODESET, named);
    const bool utf8 = codeset == "UTF-8";
    ::freelocale(named);
    return utf8;
  }
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name && *name) break;
  }
  if (!name) return false;
  std::string lower;
  for (const char* c = name; *c; ++c) {
    if (*c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return lower.find(".utf8") != std::string::npos;
}

// A terminal that reads slowly or not at all (Ctrl-S) is waited for in
// SleepPoll, the only place where the signals are let in, on a descriptor
// that does not block: a signal always ends that wait, however long the
// terminal keeps from reading, and so does a watched resize, whose picture
// goes out in place of the rest of this one. Where the terminal cannot be
// opened again, standard output is written as it is; a signal then ends a
// write that waits, but one that comes just before the write is seen only
// once it returns.
std::size_t WritePicture(std::string_view bytes) {
  std::size_t taken = 0;
  endsignals::Catch();
  const int fd = OpenTerminalNonBlocking();
  if (fd < 0) {
    while (taken < bytes.size() && endsignals::Pending() == 0) {
      const ssize_t n = ::write(line, bytes.data() + taken, bytes.size() - taken);
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;  // the terminal has gone; there is no one to tell
      }
    }
  } else {
    const endsignals::SleepMask sleeping;
    while (taken < bytes.size() && endsignals::Pending() == 0 && !endsignals::Resized()) {
      const ssize_t n = ::write(fd, bytes.data() + taken, bytes.size() - taken);
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        endsignals::SleepPoll(&p, 1, nullptr, &sleeping);
      } else if (n == 0 || errno != EINTR) {
        break;  // gone, as above
      }
    }
    ::close(fd);
  }
  endsignals::Release();
  return taken;
}

int WriteText(std::string_view bytes) { return fdio::WriteAll(line, bytes.data(), bytes.size()); }

term::Replies AskTerminal(int budgetMs, std::string& heard) {
  heard.clear();
  bool opened = false;
  const int in = ReplyDescriptor(opened);
  if (in < 0) return {};
  term::Replies replies{};
  std::string cutOff;
  endsignals::Catch();
  {
    const endsignals::SleepMask sleeping;
    if (in == endsignals::KeyInput()) {
      endsignals::EnterRawMode();
      replies = Ask(in, line, budgetMs, &sleeping, heard, cutOff);
      endsignals::RestoreModes();
      // Replies still on their way are read with the keys, and dropped there.
      if (!replies.sentinel) keyboard::AwaitReplies(cutOff, replies.answered);
    } else {
      // The controlling terminal, when standard input is elsewhere: its modes
      // are put back here, as the signal handler knows only standard input's.
      termios cooked{};
      if (::tcgetattr(in, &cooked) == 0) {
        termios raw = cooked;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(in, TCSANOW, &raw);
        replies = Ask(in, line, budgetMs, &sleeping, heard, cutOff);
        ::tcsetattr(in, TCSANOW, &cooked);
        // No key is read from here: what may still come is read to the last
        // reply at the end, and dropped, before anyone else reads it.
        if (!replies.sentinel && opened) {
          late = Late{in, cutOff, std::chrono::steady_clock::now(), replies.answered};
          opened = false;
        }
      }
    }
  }
  if (opened) ::close(in);
  endsignals::EndIfSignalled();
  endsignals::Release();
  return replies;
}

void DrainLateReplies(int answeringMs, int silentMs) {
  if (late.fd < 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      std::max(late.since + std::chrono::milliseconds(silentMs),
               late.answered ? Clock::now() + std::chrono::milliseconds(answeringMs) : Clock::time_point{});
  endsignals::Catch();
  termios cooked{};
  if (::tcgetattr(late.fd, &cooked) == 0) {
    // Raw and without echo while it reads; its modes are put back here, as
    // the signal handler knows only the key input's.
    termios raw = cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(late.fd, TCSANOW, &raw);
    const endsignals::SleepMask sleeping;
    std::string got = late.cutOff;
    while (!term::ParseReplies(got).sentinel) {
      const timespec limit = endsignals::TimeLeft(deadline);
      if (limit.tv_sec == 0 && limit.tv_nsec == 0) break;
      pollfd p{late.fd, POLLIN, 0};
      // Interrupted: a signal that ends the run.
      if (endsignals::SleepPoll(&p, 1, &limit, &sleeping) <= 0 || (p.revents & POLLIN) == 0) break;
      char buffer[512];
      const ssize_t n = ::read(late.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::tcsetattr(late.fd, TCSANOW, &cooked);
  }
  ::close(late.fd);
  late = Late{};
  endsignals::Release();
}

}  // namespace platform::termsystem
