#include "launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace faults {

Outcome Run(const Launch& launch, int seconds) {
  // Standard input, output and error live outside the working directory, so
  // that a listing of it shows only what the program made.
  const std::string io = testsupport::MakeTempDir();
  const std::string inPath = io + "/stdin", outPath = io + "/stdout", errPath = io + "/stderr";
  {
    const int fd = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, launch.bytes.data(), launch.bytes.size());
      ::close(fd);
    }
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(err, 2);
    const int out = launch.stdoutFd >= 0 ? launch.stdoutFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    if (launch.input == Input::Closed) {
      ::close(0);
    } else {
      const std::string& from = launch.input == Input::File ? launch.inputPath : inPath;
      ::dup2(::open(launch.input == Input::Null ? "/dev/null" : from.c_str(), O_RDONLY), 0);
    }
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& name : launch.unset) ::unsetenv(name.c_str());
    for (const auto& entry : launch.set) {
      const auto eq = entry.find('=');
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    if (launch.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(125);
    }
    // As from a shell: the program itself must keep a gone reader or the
    // file size limit from ending it by signal.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(launch.exe.c_str())};
    for (const auto& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(launch.exe.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  outcome.out = testsupport::ReadFile(outPath);
  outcome.err = testsupport::ReadFile(errPath);
  std::filesystem::remove_all(io);
  return outcome;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectCompletePng(const std::string& path) {
  const std::string png = testsupport::ReadFile(path);
  ASSERT_GT(png.size(), 16u) << path;
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

bool Root() { return ::geteuid() == 0; }

}  // namespace faults
