// What a file name stands for, as every room that writes a named file sees
// it: where a write lands through symbolic links, and when two names are one
// file. Not installed.
#pragma once

#include <cstdint>
#include <string>

namespace platform::fdio {

// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// Where a write to path lands, in place: path itself, or what the chain of
// symbolic links it starts ends in, whether that exists or not (a shell's >
// creates a dangling link's target and keeps the link). 0, or ELOOP for a
// chain that does not end; a link that cannot be read is left as the place.
int FollowLinks(const std::string& path, std::string& place);

// What makes two names one file: the file's device and inode when it exists,
// else its directory's and its last name (after FollowLinks). Not known when
// neither can be looked at.
struct FileId {
  bool known = false;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::string name;
  bool operator==(const FileId&) const = default;
};
FileId IdOf(const std::string& path);
FileId IdOfDescriptor(int fd);  // of an open file

// A relative path whose working directory has been removed: nothing can be
// created in it, whatever the system's error number says.
bool WorkingDirectoryGone(const std::string& path);

}  // namespace platform::fdio
