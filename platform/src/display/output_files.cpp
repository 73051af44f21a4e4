// The output files of the adapters that write one, and the run's files
// beside them (run_files.cpp): created aside, put in place together with the
// run's other files once all are complete, and kept apart from each other
// and the plot port. What is done with each file, and the words that say why
// it failed, are here; the calls into the system are the file placer's
// (io/file_placer.h), the placing together the output set's (io/output_set.h).
#include <cerrno>
#include <cstring>
#include <string>

#include "display/adapter.h"
#include "io/fd_io.h"
#include "io/file_names.h"
#include "io/file_placer.h"
#include "io/output_set.h"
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

// The line that says why slot's file cannot be made, or its reason into
// `reason` when the caller says it in its own words.
void SayWhy(std::string_view what, const Slot& slot, std::string* reason, const char* why) {
  if (reason == nullptr) {
    Complain(what, slot.file, std::string(": ") + why);
  } else {
    *reason = what == "cannot create " ? std::string(why) : std::string(what) + "it: " + why;
  }
}

}  // namespace

bool CreateFile(Slot& slot, std::string* reason) {
  slot.temporary.clear();
  slot.failed = false;
  slot.direct = false;
  slot.inPlace = false;
  slot.member = -1;
  slot.into = -1;
  int fd = -1;
  std::string_view what = "cannot create ";
  fileplacer::Node existing;
  if (const int err = fdio::FollowLinks(slot.file, slot.place); err != 0) {
    errno = err;
  } else if (fdio::WorkingDirectoryGone(slot.place)) {
    SayWhy("cannot create ", slot, reason, "the working directory has been deleted");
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
    if (fd < 0 && exists && slot.onlyAside && (errno == EACCES || errno == EPERM)) {
      // Never written in place: the directory must take the new file.
    } else if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
      // The directory takes no new file, but the user may write the file
      // itself: that is the one way left. The content goes to a scratch
      // file meanwhile, and is copied into the file only when the run's
      // other files are put in place.
      slot.into = fileplacer::OpenForWriting(slot.place);
      if (slot.into >= 0) slot.into = fdio::MoveAboveStandardStreams(slot.into);
      fd = slot.into >= 0 ? fileplacer::OpenScratch() : -1;
      if (fd < 0 && slot.into >= 0) {
        const int failed = errno;
        fileplacer::Close(slot.into);
        slot.into = -1;
        errno = failed;
      }
      slot.inPlace = fd >= 0;
    } else if (const int failed = errno; fd < 0 && (exists || failed == ENAMETOOLONG) && DirectoryThere(slot.place)) {
      // The file could be written, or its name is one the directory takes:
      // what failed is the temporary file.
      what = "cannot make a temporary file beside ";
      errno = failed;
    }
  }
  // A closed standard stream must not be taken over by a picture: the
  // console would then write its reports into it.
  if (fd >= 0) fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) {
    SayWhy(what, slot, reason, std::strerror(errno));
    if (!slot.temporary.empty()) fileplacer::Remove(slot.temporary);
    slot.temporary.clear();
    return false;
  }
  slot.fd = fd;
  slot.open = true;
  // A device or FIFO joins the set too: the run's files go in place only
  // once it has been written whole (a picture written at the end into a
  // full device fails after the plot file is complete).
  slot.member = outputset::Join(slot.file, slot.temporary);
  if (!slot.direct) fileplacer::SweepLeftovers(slot.place);
  return true;
}

bool ReadyFile(Slot& slot) {
  const int fd = slot.fd;
  slot.fd = -1;
  slot.open = false;
  if (!slot.direct) {
    outputset::Ready(slot.member, fd, slot.place, slot.temporary, slot.into);
    slot.temporary.clear();
    slot.member = -1;
    slot.into = -1;
    return true;
  }
  // A device or a FIFO has its content where it goes already; its close may
  // still report a lost write. After EINTR the descriptor is gone all the
  // same, and nothing is known lost.
  const int member = slot.member;
  slot.member = -1;
  if (fdio::CloseWritten(fd) == 0 || errno == EINTR) {
    outputset::Done(member);
    return true;
  }
  const int err = errno;
  outputset::Drop(member);
  errno = err;
  return false;
}

void CloseFile(Slot& slot) {
  if (slot.fd >= 0) fileplacer::Close(slot.fd);
  if (slot.into >= 0) fileplacer::Close(slot.into);
  slot.into = -1;
  if (!slot.temporary.empty()) fileplacer::Remove(slot.temporary);
  slot.temporary.clear();
  slot.fd = -1;
  slot.open = false;
  // Whatever the run's other files are, none of them is put in place now.
  outputset::Drop(slot.member);
  slot.member = -1;
}

namespace {

// A device (/dev/null, a terminal) takes any number of writers; a pipe or
// a FIFO does not: two outputs would be mixed in it.
bool Shareable(const std::string& file) { return fileplacer::LookAt(file).kind == Kind::Device; }

// Standard output is named by the empty name of a run file; /dev/stdout is
// where the system shows it.
constexpr const char* StandardOutputPath = "/dev/stdout";

std::string Shown(const Slot& slot, bool standardOutput) { return standardOutput ? "standard output" : slot.file; }

}  // namespace

bool FilesApart(const Slot* const* slots, std::size_t count, std::size_t runFiles) {
  for (std::size_t i = 0; i < count; ++i) {
    const bool runFile = i >= count - runFiles;
    const bool toOutput = runFile && slots[i]->file.empty();
    const std::string file = toOutput ? StandardOutputPath : slots[i]->file;
    if (file.empty() || Shareable(file)) continue;
    if (toOutput ? PlotPortWritesToStandardOutput() || PlotPortWritesTo(file.c_str())
                 : PlotPortWritesTo(file.c_str())) {
      Complain(runFile ? "refusing to write " + slots[i]->what + " into " : "refusing to draw into ",
               Shown(*slots[i], toOutput), ": it is the plot file");
      return false;
    }
    const fdio::FileId id = fdio::IdOf(file);
    for (std::size_t j = 0; j < i && id.known; ++j) {
      const bool otherToOutput = j >= count - runFiles && slots[j]->file.empty();
      const std::string other = otherToOutput ? StandardOutputPath : slots[j]->file;
      if (other.empty() || !(fdio::IdOf(other) == id)) continue;
      const std::string first = Shown(*slots[j], otherToOutput);
      const std::string second = Shown(*slots[i], toOutput);
      Complain("refusing to write two outputs into one file: ", first, first == second ? "" : " and " + second);
      return false;
    }
  }
  return true;
}

}  // namespace platform::adapters
