// The output files of the adapters that write one: created aside, put in
// place when graphics close, and kept apart from each other and the plot port.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/adapter.h"
#include "io/fd_io.h"
#include "platform/plot_port.h"

namespace platform::adapters {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path the file goes to: what a symbolic link points to, so that the
// link stays and its target gets the new content.
std::string PlaceOf(const std::string& file) {
  struct stat link {};
  if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return file;
  char* real = ::realpath(file.c_str(), nullptr);
  if (!real) return file;
  std::string place(real);
  std::free(real);
  return place;
}

// A name in dir that nothing has, for a file that is to become `place`.
std::string FreshName(const std::string& place, unsigned attempt) {
  const std::string dir = DirectoryOf(place);
  const std::size_t slash = place.rfind('/');
  const std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  return dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
}

int OpenTemporary(Slot& slot, const struct stat* existing) {
  const std::string dir = DirectoryOf(slot.place);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR)) {
    // No unnamed files here: a named one, removed again unless it is placed.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      slot.temporary = FreshName(slot.place, attempt);
      fd = ::open(slot.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) slot.temporary.clear();
  }
  // The new content keeps the permissions of the file it replaces.
  if (fd >= 0 && existing) (void)::fchmod(fd, existing->st_mode & 07777);
  return fd;
}

}  // namespace

bool CreateFile(Slot& slot) {
  slot.place = PlaceOf(slot.file);
  slot.temporary.clear();
  slot.failed = false;
  struct stat existing {};
  const bool exists = ::stat(slot.place.c_str(), &existing) == 0;
  slot.direct = exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode);
  int fd = -1;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
  } else if (slot.direct) {
    // A device or FIFO has no content to keep.
    do {
      fd = ::open(slot.place.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
  } else if (exists && ::access(slot.place.c_str(), W_OK) != 0) {
    // A file the user may not write is not replaced either.
  } else {
    fd = OpenTemporary(slot, exists ? &existing : nullptr);
  }
  // A closed standard stream must not be taken over by a picture: the
  // console would then write its reports into it.
  if (fd >= 0) fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) {
    ComplainErrno("cannot create ", slot.file);
    if (!slot.temporary.empty()) ::unlink(slot.temporary.c_str());
    slot.temporary.clear();
    return false;
  }
  slot.fd = fd;
  slot.open = true;
  return true;
}

bool PlaceFile(Slot& slot) {
  bool placed = true;
  int err = 0;
  if (slot.direct) {
    // Nothing to move.
  } else if (!slot.temporary.empty()) {
    placed = ::rename(slot.temporary.c_str(), slot.place.c_str()) == 0;
    err = errno;
  } else {
    // An unnamed file gets a fresh name first (a link cannot replace a
    // file), which rename then moves over the file in one step.
    const std::string self = "/proc/self/fd/" + std::to_string(slot.fd);
    placed = false;
    for (unsigned attempt = 0; attempt < 100 && !placed; ++attempt) {
      slot.temporary = FreshName(slot.place, attempt);
      placed = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, slot.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
               ::linkat(slot.fd, "", AT_FDCWD, slot.temporary.c_str(), AT_EMPTY_PATH) == 0;
      err = errno;
      if (!placed && err != EEXIST) break;
    }
    if (!placed) {
      slot.temporary.clear();
    } else if (::rename(slot.temporary.c_str(), slot.place.c_str()) != 0) {
      err = errno;
      placed = false;
    } else {
      slot.temporary.clear();
    }
  }
  if (placed) slot.temporary.clear();
  // Closed whatever happened; a network file system may report a lost
  // write only here.
  if (::close(slot.fd) != 0 && placed && errno != EINTR) {
    err = errno;
    placed = false;
  }
  slot.fd = -1;
  slot.open = false;
  if (!slot.temporary.empty()) ::unlink(slot.temporary.c_str());
  slot.temporary.clear();
  errno = err;
  return placed;
}

void CloseFile(Slot& slot) {
  if (slot.fd >= 0) ::close(slot.fd);
  if (!slot.temporary.empty()) ::unlink(slot.temporary.c_str());
  slot.temporary.clear();
  slot.fd = -1;
  slot.open = false;
}

namespace {

// What makes two names one file: the file's device and inode when it
// exists, else its directory's and its last name.
struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& file) {
  FileId id;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    id = {true, st.st_dev, st.st_ino, {}};
  } else {
    const std::string place = PlaceOf(file);
    const std::size_t slash = place.rfind('/');
    if (::stat(DirectoryOf(place).c_str(), &st) == 0)
      id = {true, st.st_dev, st.st_ino, slash == std::string::npos ? place : place.substr(slash + 1)};
  }
  return id;
}

bool Shareable(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool FilesApart(const Slot* const* slots, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& file = slots[i]->file;
    // Devices (/dev/null) take any number of writers.
    if (file.empty() || Shareable(file)) continue;
    if (PlotPortWritesTo(file.c_str())) {
      Complain("refusing to draw into ", file, ": it is the plot file");
      return false;
    }
    const FileId id = IdOf(file);
    for (std::size_t j = 0; j < i && id.known; ++j) {
      if (slots[j]->file.empty() || !(IdOf(slots[j]->file) == id)) continue;
      Complain("refusing to write two outputs into one file: ", slots[j]->file,
               file == slots[j]->file ? std::string() : " and " + file);
      return false;
    }
  }
  return true;
}

}  // namespace platform::adapters
