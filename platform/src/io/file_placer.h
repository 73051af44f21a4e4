// The output files' operating-system side, the file placer: what stands at
// a name, and the opening, naming, emptying and removing of the files a run
// writes (pictures, records, the preview, a plot file). Descriptors are plain
// ints and failures errno numbers; a call that fails says so and does nothing
// else. file_placer_posix.cpp implements it; display/output_files.cpp and the
// plot port, which decide what is done with each file and say why it failed,
// and output_set.cpp, which puts a run's files in place together, call the
// system only through here. Not installed.
#pragma once

#include <cstdint>
#include <string>

namespace platform::fileplacer {

enum class Kind : uint8_t {
  Missing,    // nothing is there, or it cannot be looked at
  Directory,  // a directory
  File,       // a regular file
  Fifo,       // a named pipe
  Device,     // anything else: a device node, a socket
};
// What stands at a path (through its symbolic links), and its permissions.
struct Node {
  Kind kind = Kind::Missing;
  unsigned permissions = 0;
};
Node LookAt(const std::string& path);

// The user may write the file at path; false with errno set when not.
bool MayWrite(const std::string& path);

// A new file in place's directory that is to become place: an unnamed file
// where the file system has them, else one under a fresh name, which is set
// in temporary (empty for an unnamed file). With permissions, it gets them.
// The descriptor, or -1 with errno set and temporary empty.
int OpenTemporary(const std::string& place, const unsigned* permissions, std::string& temporary);

// The unnamed file fd gets a fresh name beside place, set in temporary (a
// name is what a file needs to replace another). 0, or the errno of the
// last try with temporary empty.
int NameTemporary(int fd, const std::string& place, std::string& temporary);

// A FIFO at path, opened for writing when it has a reader; -1 with errno set
// otherwise, ENXIO when it has none yet.
int OpenFifoWithReader(const std::string& path);
// The file at path opened for writing as it is, once. The descriptor, or -1
// with errno set.
int OpenForWriting(const std::string& path);
// The same, waited for as long as it takes (a FIFO's reader), through signals
// that interrupt the wait.
int OpenWaiting(const std::string& path);

// An unnamed file outside the user's directories, for content that is to
// be copied into a file in place at the end (a directory that takes no new
// file): the descriptor, or -1 with errno set.
int OpenScratch();
// The whole content of `from` (from its start) made the content of `into`,
// which is emptied first and keeps its inode. 0 or the errno.
int CopyInto(int from, int into);
// The file named temporary put in place of place's in one step: 0 or the errno.
int Replace(const std::string& temporary, const std::string& place);
void Remove(const std::string& path);  // the name removed; nothing is said when that fails
void Close(int fd);                    // without a report
int Duplicate(int fd);                 // a close-on-exec copy of fd above the standard streams, or -1

// The temporary files that runs killed before they could put their files in
// place left beside place: ".NAME.PID.N.tmp" of place's last name NAME,
// regular files of this user, whose process PID is gone. Removed; nothing
// else is touched, and nothing is said.
void SweepLeftovers(const std::string& place);

}  // namespace platform::fileplacer
