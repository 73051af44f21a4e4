// Starting a program the way a fault needs it: its own working directory,
// variables set and removed, standard input closed, at its end or given
// bytes, standard output on a descriptor of the test's, a file size limit,
// an unprivileged user; and a bounded wait for its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace faults {

enum class Input {
  Closed,  // no standard input at all (<&-)
  Null,    // /dev/null: at its end from the start
  Bytes,   // the given bytes, then the end
  File,    // the file or device `inputPath` (/dev/zero: input that never ends)
};

struct Launch {
  Launch(std::string program, std::string dir) : exe(std::move(program)), cwd(std::move(dir)) {}
  std::string exe;
  std::string cwd;
  std::vector<std::string> args;    // the arguments after the program's name
  std::vector<std::string> set;     // "NAME=value"
  std::vector<std::string> unset;   // names removed from the environment
  Input input = Input::Null;
  std::string bytes;                // for Input::Bytes
  std::string inputPath;            // for Input::File
  int stdoutFd = -1;                // standard output on this descriptor; else a file the test reads
  long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, when not negative
  bool unprivileged = false;        // run as user and group 65534 when started as root
};

struct Outcome {
  bool exited = false;   // ended by exit (else by a signal, or it hung)
  int code = -1;         // exit code, or the signal number when !exited
  bool hung = false;     // killed after the time limit
  std::string out, err;  // standard output (unless stdoutFd) and standard error
};

// Runs the program to its end, at most `seconds` long (then it is killed and
// the outcome says hung).
Outcome Run(const Launch& launch, int seconds = 30);

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir);

// A complete PNG at path: its signature first and its end chunk last.
void ExpectCompletePng(const std::string& path);

// True when the test runs as root, for which permissions do not hold.
bool Root();

}  // namespace faults
