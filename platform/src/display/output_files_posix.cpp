// The file placer on POSIX: unnamed files (O_TMPFILE, Linux's) named
// through /proc/self/fd when they are put in place, and named temporary
// files where the system or the file system has no unnamed ones.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "display/file_placer.h"
#include "io/file_names.h"
#include "posix_features.h"

namespace platform::fileplacer {

namespace {

// A name in dir that nothing has, for a file that is to become `place`.
std::string FreshName(const std::string& place, unsigned attempt) {
  const std::string dir = fdio::DirectoryOf(place);
  const std::size_t slash = place.rfind('/');
  const std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  return dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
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

int OpenTemporary(const std::string& place, const unsigned* permissions, std::string& temporary) {
  temporary.clear();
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

bool Empty(int fd) { return ::ftruncate(fd, 0) == 0; }

int Replace(const std::string& temporary, const std::string& place) {
  return ::rename(temporary.c_str(), place.c_str()) == 0 ? 0 : errno;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

void Close(int fd) { ::close(fd); }

}  // namespace platform::fileplacer
