// The output files of the adapters that write one: created aside, put in
// place when graphics close, and kept apart from each other and the plot port.
// What is done with each file, and the words that say why it failed, are
// here; the calls into the system are the file placer's (file_placer.h).
#include <cerrno>
#include <string>

#include "display/adapter.h"
#include "display/file_placer.h"
#include "io/fd_io.h"
#include "io/file_names.h"
#include "platform/plot_port.h"

namespace platform::adapters {

namespace {

using fileplacer::Kind;

// A device or FIFO, which has no content to keep, opened as it is. A FIFO
// that nobody reads yet is waited for, and the wait is said once.
int OpenDirect(const Slot& slot, Kind kind) {
  if (kind == Kind::Fifo) {
    const int fd = fileplacer::OpenFifoWithReader(slot.place);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    Complain("", slot.file, " is a FIFO: waiting for a reader");
  }
  return fileplacer::OpenWaiting(slot.place);
}

bool DirectoryThere(const std::string& place) {
  return fileplacer::LookAt(fdio::DirectoryOf(place)).kind == Kind::Directory;
}

}  // namespace

bool CreateFile(Slot& slot) {
  slot.temporary.clear();
  slot.failed = false;
  slot.direct = false;
  slot.inPlace = false;
  int fd = -1;
  std::string_view what = "cannot create ";
  fileplacer::Node existing;
  if (const int err = fdio::FollowLinks(slot.file, slot.place); err != 0) {
    errno = err;
  } else if (fdio::WorkingDirectoryGone(slot.place)) {
    Complain("cannot create ", slot.file, ": the working directory has been deleted");
    return false;
  } else if (existing = fileplacer::LookAt(slot.place); existing.kind == Kind::Directory) {
    errno = EISDIR;
  } else if (existing.kind == Kind::Fifo || existing.kind == Kind::Device) {
    slot.direct = true;
    fd = OpenDirect(slot, existing.kind);
  } else if (existing.kind == Kind::File && !fileplacer::MayWrite(slot.place)) {
    // A file the user may not write is not replaced either.
  } else {
    const bool exists = existing.kind == Kind::File;
    fd = fileplacer::OpenTemporary(slot.place, exists ? &existing.permissions : nullptr, slot.temporary);
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
      // The directory takes no new file, but the user may write the file
      // itself: that is the one way left, and BeginFile empties it once
      // every output has opened.
      fd = fileplacer::OpenForWriting(slot.place);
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
    if (!slot.temporary.empty()) fileplacer::Remove(slot.temporary);
    slot.temporary.clear();
    return false;
  }
  slot.fd = fd;
  slot.open = true;
  return true;
}

bool BeginFile(Slot& slot) { return !slot.inPlace || fileplacer::Empty(slot.fd); }

bool PlaceFile(Slot& slot) {
  int err = 0;
  // An unnamed file gets a fresh name beside its place first, which then
  // replaces the file.
  if (!slot.direct && slot.temporary.empty()) err = fileplacer::NameTemporary(slot.fd, slot.place, slot.temporary);
  // Closed before it replaces anything: a network file system or a quota
  // may report a lost write only here, and the old file then stays. After
  // EINTR the descriptor is gone all the same, and nothing is known lost.
  if (fdio::CloseWritten(slot.fd) != 0 && errno != EINTR && err == 0) err = errno;
  slot.fd = -1;
  slot.open = false;
  if (err == 0 && !slot.direct) err = fileplacer::Replace(slot.temporary, slot.place);
  if (err != 0 && !slot.temporary.empty()) fileplacer::Remove(slot.temporary);
  slot.temporary.clear();
  errno = err;
  return err == 0;
}

void CloseFile(Slot& slot) {
  if (slot.fd >= 0) fileplacer::Close(slot.fd);
  if (!slot.temporary.empty()) fileplacer::Remove(slot.temporary);
  slot.temporary.clear();
  slot.fd = -1;
  slot.open = false;
}

namespace {

bool Shareable(const std::string& file) {
  const Kind kind = fileplacer::LookAt(file).kind;
  return kind == Kind::Fifo || kind == Kind::Device;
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
