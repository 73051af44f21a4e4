// The output files of the adapters that write one: created aside, put in
// place when graphics close, and kept apart from each other and the plot port.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/adapter.h"
#include "io/fd_io.h"
#include "io/file_names.h"
#include "platform/plot_port.h"

namespace platform::adapters {

namespace {

// A name in dir that nothing has, for a file that is to become `place`.
std::string FreshName(const std::string& place, unsigned attempt) {
  const std::string dir = fdio::DirectoryOf(place);
  const std::size_t slash = place.rfind('/');
  const std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  return dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
}

int OpenTemporary(Slot& slot, const struct stat* existing) {
  const std::string dir = fdio::DirectoryOf(slot.place);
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

// A device or FIFO, which has no content to keep, opened as it is. A FIFO
// that nobody reads yet is waited for, and the wait is said once.
int OpenDirect(const Slot& slot, const struct stat& existing) {
  int fd = -1;
  if (S_ISFIFO(existing.st_mode)) {
    fd = ::open(slot.place.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    Complain("", slot.file, " is a FIFO: waiting for a reader");
  }
  do {
    fd = ::open(slot.place.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool DirectoryThere(const std::string& place) {
  struct stat st {};
  return ::stat(fdio::DirectoryOf(place).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CreateFile(Slot& slot) {
  slot.temporary.clear();
  slot.failed = false;
  slot.direct = false;
  slot.inPlace = false;
  int fd = -1;
  std::string_view what = "cannot create ";
  struct stat existing {};
  bool exists = false;
  if (const int err = fdio::FollowLinks(slot.file, slot.place); err != 0) {
    errno = err;
  } else if (fdio::WorkingDirectoryGone(slot.place)) {
    Complain("cannot create ", slot.file, ": the working directory has been deleted");
    return false;
  } else if (exists = ::stat(slot.place.c_str(), &existing) == 0; exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
  } else if (exists && !S_ISREG(existing.st_mode)) {
    slot.direct = true;
    fd = OpenDirect(slot, existing);
  } else if (exists && ::access(slot.place.c_str(), W_OK) != 0) {
    // A file the user may not write is not replaced either.
  } else {
    fd = OpenTemporary(slot, exists ? &existing : nullptr);
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
      // The directory takes no new file, but the user may write the file
      // itself: that is the one way left, and BeginFile empties it once
      // every output has opened.
      fd = ::open(slot.place.c_str(), O_WRONLY | O_CLOEXEC);
      slot.direct = slot.inPlace = fd >= 0;
    } else if (fd < 0 && exists && DirectoryThere(slot.place)) {
      what = "cannot make a temporary file beside ";
    }
  }
  // A closed standard stream must not be taken over by a picture: the
  // console would then write its reports into it.
  if (fd >= 0) fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) {
    ComplainErrno(what, slot.file);
    if (!slot.temporary.empty()) ::unlink(slot.temporary.c_str());
    slot.temporary.clear();
    return false;
  }
  slot.fd = fd;
  slot.open = true;
  return true;
}

bool BeginFile(Slot& slot) { return !slot.inPlace || ::ftruncate(slot.fd, 0) == 0; }

namespace {

// An unnamed file gets a fresh name beside its place first (a link cannot
// replace a file), which rename then moves over the file in one step. 0, or
// the errno of the last try.
int NameTemporary(Slot& slot) {
  const std::string self = "/proc/self/fd/" + std::to_string(slot.fd);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    slot.temporary = FreshName(slot.place, attempt);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, slot.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(slot.fd, "", AT_FDCWD, slot.temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  slot.temporary.clear();
  return err;
}

}  // namespace

bool PlaceFile(Slot& slot) {
  int err = 0;
  if (!slot.direct && slot.temporary.empty()) err = NameTemporary(slot);
  // Closed before it replaces anything: a network file system or a quota
  // may report a lost write only here, and the old file then stays. After
  // EINTR the descriptor is gone all the same, and nothing is known lost.
  if (fdio::CloseWritten(slot.fd) != 0 && errno != EINTR && err == 0) err = errno;
  slot.fd = -1;
  slot.open = false;
  if (err == 0 && !slot.direct && ::rename(slot.temporary.c_str(), slot.place.c_str()) != 0) err = errno;
  if (err != 0 && !slot.temporary.empty()) ::unlink(slot.temporary.c_str());
  slot.temporary.clear();
  errno = err;
  return err == 0;
}

void CloseFile(Slot& slot) {
  if (slot.fd >= 0) ::close(slot.fd);
  if (!slot.temporary.empty()) ::unlink(slot.temporary.c_str());
  slot.temporary.clear();
  slot.fd = -1;
  slot.open = false;
}

namespace {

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
    const fdio::FileId id = fdio::IdOf(file);
    for (std::size_t j = 0; j < i && id.known; ++j) {
      if (slots[j]->file.empty() || !(fdio::IdOf(slots[j]->file) == id)) continue;
      Complain("refusing to write two outputs into one file: ", slots[j]->file,
               file == slots[j]->file ? std::string() : " and " + file);
      return false;
    }
  }
  return true;
}

}  // namespace platform::adapters
