// The plot room's files, devices and standard streams on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/end_signals.h"
#include "io/fd_io.h"
#include "plot/plot_system.h"
#include "posix_features.h"

namespace platform::plotsystem {
namespace {

// O_NONBLOCK only keeps the open itself from waiting (for a modem line or the
// reader of a FIFO); the room clears it again before the first write, but for
// a command-line target, whose writes have a stall limit.
constexpr int OpenFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

int StandardOutputHandle() { return STDOUT_FILENO; }
int StandardErrorHandle() { return STDERR_FILENO; }

NodeKind KindOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return NodeKind::Unknown;
  if (S_ISREG(st.st_mode)) return NodeKind::File;
  if (S_ISCHR(st.st_mode)) return NodeKind::CharacterDevice;
  return NodeKind::Other;
}

int OpenForWriting(const char* path, bool create) {
  return ::open(path, create ? OpenFlags | O_CREAT | O_TRUNC : OpenFlags, 0666);
}

bool IsFifo(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

int OpenFifoWaiting(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && endsignals::Pending() == 0);
  if (fd >= 0) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void Close(int fd) { ::close(fd); }

int HoldPlaceIn(const char* directory) {
  // Checked the way creating a file would be: the directory must take writes
  // and be searched. The place is held by the directory's own descriptor,
  // opened without reading it where the system can; else opened for reading,
  // and where that is refused (a directory one may write and search, not
  // list), the null device holds the place.
  if (::faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) != 0) return -1;
#if WORLDPLOT_HAVE_O_PATH
  return ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
  return ::open(directory, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
}

int MoveOnto(int made, int fd) {
  int err = 0;
#if WORLDPLOT_HAVE_DUP3
  if (::dup3(made, fd, O_CLOEXEC) < 0) err = errno;
#else
  if (::dup2(made, fd) < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) err = errno;
#endif
  ::close(made);
  return err;
}

int OpenTerminalDevice(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (!::isatty(fd)) {
    ::close(fd);
    return -1;
  }
  fd = fdio::MoveAboveStandardStreams(fd);
  return fd;
}

std::vector<std::string> NamesStartingWith(const char* directory, std::string_view start) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(directory);
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name.starts_with(start)) names.emplace_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool OwningGroup(const char* path, std::string& name) {
  struct stat st {};
  const group* owner = ::stat(path, &st) == 0 ? ::getgrgid(st.st_gid) : nullptr;
  if (owner == nullptr || st.st_gid == 0) return false;
  name = owner->gr_name;
  return true;
}

}  // namespace platform::plotsystem
