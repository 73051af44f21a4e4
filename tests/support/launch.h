// Starting a child process the way a test needs it: a program exec'd or a
// function run in a forked child; its own working directory; variables set
// and removed; standard input closed, at its end, given bytes, a descriptor
// of the test's or a pseudo-terminal; standard output and error captured or
// on descriptors of the test's; further descriptors passed on; a file size
// limit; an unprivileged user; and a bounded wait for its end.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

enum class Input {
  Closed,      // no standard input at all (<&-)
  Null,        // /dev/null: at its end from the start
  Bytes,       // Launch::bytes, then the end
  Descriptor,  // Launch::inputFd of the test's
  File,        // the file or device Launch::inputPath (/dev/zero: input that never ends)
  Terminal,    // a new pseudo-terminal, the child's controlling terminal, on
               // standard input, and on standard output and error unless
               // those are given descriptors
};

struct Launch {
  // A program to exec with `args` after its name (a bare name is looked up
  // on PATH; it starts with SIGPIPE and SIGXFSZ at their defaults, as from a
  // shell), or (when `body` is set) a function run in the forked child, which
  // keeps the test process's signal dispositions and then ends with
  // std::exit(0), so that its exit handlers run as at a normal program end.
  std::string exe{};
  std::vector<std::string> args{};
  std::function<void()> body{};

  std::string cwd{};                 // working directory; empty: the test's
  std::vector<std::string> set{};    // "NAME=value", after `unset`
  std::vector<std::string> unset{};  // names removed from the environment
  Input input = Input::Null;
  std::string bytes{};                     // for Input::Bytes
  int inputFd = -1;                        // for Input::Descriptor
  std::string inputPath{};                 // for Input::File
  bool controlling = false;                // the terminal on standard input (else output, else error) becomes the
                                           // controlling terminal, in a session of the child's own
  int stdoutFd = -1;                       // standard output on this descriptor; else captured
  bool outputClosed = false;               // no standard output at all (>&-)
  int stderrFd = -1;                       // standard error on this descriptor; else captured
  std::vector<std::pair<int, int>> fds{};  // {descriptor in the child, descriptor of the test's}
  long fileSizeLimit = -1;                 // RLIMIT_FSIZE in bytes, when not negative (no child
                                           // leaves a core file: RLIMIT_CORE is always 0)
  bool unprivileged = false;               // user and group 65534 when started as root; a program
                                           // is first copied to a fresh 0755 directory under /tmp
  bool ownGroup = false;                   // a process group of its own in the test's session, as a shell
                                           // starts a job: SIGTSTP then stops it (the system drops it in a
                                           // group with no parent in the session outside it)
  int seconds = 30;                        // then the child is killed and counts as hung
};

struct Outcome {
  bool exited = false;   // ended by exit (else by a signal, or it hung)
  int code = -1;         // exit code, or the signal number when !exited
  bool hung = false;     // killed after the time limit
  std::string out, err;  // captured standard output and standard error
};

// A started child. Every descriptor except those named in the launch is
// closed in it, so a pipe's end reads as its end. The pseudo-terminal stays
// open until the Child is destroyed, so its modes can be read after the end.
struct Child {
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;  // what this held is waited for and closed
  ~Child();
  pid_t pid = -1;
  int terminal = -1;       // master side of the pseudo-terminal (Input::Terminal)
  int terminalSlave = -1;  // its slave side, for reading the terminal's modes
  termios modesAtStart{};  // the terminal's modes before the child ran, to compare with after it
  std::string io;          // directory of the captured streams
  std::string copy;        // directory of the copied program, if any
  int seconds = 30;
  void RemoveDirectories();  // of the captured streams and the copied program
};

Child Start(const Launch& launch);
// Waits for the child's end (at most its time limit), collects its streams
// and closes what Start opened.
Outcome Wait(Child& child);
// Start and Wait.
Outcome Run(const Launch& launch);

// The two programs, as the tests that run them go through both.
inline const char* const Programs[] = {OVALBOTH_EXE, OVALONE_EXE};

// A fresh working directory for each test that runs a program, open to
// every user (so that an unprivileged run reaches it), removed after it.
class RunDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string cwd_;
};

// A pseudo-terminal for a run's stream (stderrFd = Slave()), of `rows` x
// `columns` when they are given: what the run shows there is read by a
// thread of its own until the terminal's last user has closed it.
class TerminalReader {
 public:
  explicit TerminalReader(unsigned short rows = 0, unsigned short columns = 0);
  ~TerminalReader() { Shown(); }
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;
  bool Opened() const { return master_ >= 0; }
  int Slave() const { return slave_; }
  // Everything shown, once the run has ended: the slave is closed, and the
  // read ends at the terminal's EIO.
  const std::string& Shown();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::string shown_;
};

// Whether a terminal's modes are the same (flags and control characters).
bool SameModes(const termios& a, const termios& b);

// Passes when the child ended by exit with `code`; the failure shows how it
// ended instead and its standard error.
::testing::AssertionResult ExitedWith(const Outcome& outcome, int code);
// Passes when the child was ended by `signal`.
::testing::AssertionResult EndedBySignal(const Outcome& outcome, int signal);

}  // namespace testsupport
