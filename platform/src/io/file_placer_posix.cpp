// The file placer on POSIX: unnamed files (O_TMPFILE, Linux's) named
// through /proc/self/fd when they are put in place, and named temporary
// files where the system or the file system has no unnamed ones.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "io/fd_io.h"
#include "io/file_names.h"
#include "io/file_placer.h"
#include "posix_features.h"

namespace platform::fileplacer {

namespace {

std::string LastName(const std::string& place) {
  const std::size_t slash = place.rfind('/');
  return slash == std::string::npos ? place : place.substr(slash + 1);
}

// A name in dir that nothing has, for a file that is to become `place`.
std::string FreshName(const std::string& place, unsigned attempt) {
  const std::string dir = fdio::DirectoryOf(place);
  return dir + "/." + LastName(place) + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
}

// The digits at the start of text, taken off it; false when there are none,
// more than a process number has, or a leading zero, which FreshName never
// writes: such a name is not one of ours.
bool TakeNumber(std::string_view& text, long& number) {
  std::size_t n = 0;
  number = 0;
  while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') number = number * 10 + (text[n++] - '0');
  if (n == 0 || (n > 1 && text[0] == '0') || (n < text.size() && text[n] >= '0' && text[n] <= '9')) return false;
  text.remove_prefix(n);
  return true;
}

// The process number of a leftover of base ".BASE.PID.N.tmp", or 0 when name
// is none.
pid_t LeftoverOwner(std::string_view name, std::string_view base) {
  if (!name.starts_with('.') || name.substr(1, base.size()) != base) return 0;
  name.remove_prefix(1 + base.size());
  long pid = 0;
  long attempt = 0;
  if (!name.starts_with('.')) return 0;
  name.remove_prefix(1);
  if (!TakeNumber(name, pid) || !name.starts_with('.')) return 0;
  name.remove_prefix(1);
  if (!TakeNumber(name, attempt) || name != ".tmp") return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

Node LookAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const Kind kind = S_ISDIR(st.st_mode)    ? Kind::Directory
                    : S_ISREG(st.st_mode)  ? Kind::File
                    : S_ISFIFO(st.st_mode) ? Kind::Fifo
                                           : Kind::Device;
  return {kind, static_cast<unsigned>(st.st_mode & 07777)};
}

bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

namespace {

// The fresh names beside place fit in its directory: an unnamed file gets
// its name only at the end, and a name too long is known now.
bool FreshNamesFit(const std::string& place) {
  const long most = ::pathconf(fdio::DirectoryOf(place).c_str(), _PC_NAME_MAX);
  const std::string fresh = FreshName(place, 99);
  return most <= 0 || fresh.size() - fresh.rfind('/') - 1 <= static_cast<std::size_t>(most);
}

}  // namespace

int OpenTemporary(const std::string& place, const unsigned* permissions, std::string& temporary) {
  temporary.clear();
  if (!FreshNamesFit(place)) {
    errno = ENAMETOOLONG;
    return -1;
  }
#if WORLDPLOT_HAVE_O_TMPFILE
  const std::string dir = fdio::DirectoryOf(place);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool named = fd < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR);
#else
  int fd = -1;
  constexpr bool named = true;
#endif
  if (named) {
    // No unnamed files here: a named one, removed again unless it is placed.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      temporary = FreshName(place, attempt);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) temporary.clear();
  }
  // The new content keeps the permissions of the file it replaces.
  if (fd >= 0 && permissions) (void)::fchmod(fd, static_cast<mode_t>(*permissions));
  return fd;
}

// A link cannot replace a file: the fresh name is what rename then moves
// over the file in one step. Without unnamed files every temporary file
// has its name from the start, and nothing comes here.
int NameTemporary(int fd, const std::string& place, std::string& temporary) {
#if WORLDPLOT_HAVE_O_TMPFILE
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = FreshName(place, attempt);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != EEXIST) break;
  }
  const int err = errno;
#else
  (void)fd;
  (void)place;
  const int err = EOPNOTSUPP;
#endif
  temporary.clear();
  return err;
}

int OpenFifoWithReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int OpenWaiting(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenScratch() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  std::fclose(file);
  errno = err;
  return fd;
}

int CopyInto(int from, int into) {
  if (::lseek(from, 0, SEEK_SET) != 0 || ::ftruncate(into, 0) != 0 || ::lseek(into, 0, SEEK_SET) != 0) return errno;
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(from, block, sizeof block);
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (const int err = fdio::WriteAll(into, block, static_cast<std::size_t>(n)); err != 0) return err;
  }
}

int Replace(const std::string& temporary, const std::string& place) {
  return ::rename(temporary.c_str(), place.c_str()) == 0 ? 0 : errno;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

void Close(int fd) { ::close(fd); }

int Duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void SweepLeftovers(const std::string& place) {
  const std::string dir = fdio::DirectoryOf(place);
  const std::string base = LastName(place);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t pid = LeftoverOwner(entry->d_name, base);
    // Only a process that is gone: one that runs (or that this user may not
    // signal) may still put its file in place.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = dir + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    (void)::unlink(path.c_str());
  }
  ::closedir(listing);
}

}  // namespace platform::fileplacer
