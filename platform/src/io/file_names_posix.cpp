#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "io/file_names.h"

namespace platform::fdio {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {
// As many links as the kernel follows in one path.
constexpr int MaxLinks = 40;
}  // namespace

int FollowLinks(const std::string& path, std::string& place) {
  place = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // The chain ends in something: the system's own reading of it, which
    // also knows the links of /proc that name no path (a pipe on /dev/stdout).
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        place = real;
        std::free(real);
      }
    }
    return 0;
  }
  if (errno == ELOOP) return ELOOP;
  // A dangling chain is followed link by link to the name it ends in.
  for (int links = 0;; ++links) {
    if (::lstat(place.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (links == MaxLinks) return ELOOP;
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
    const ssize_t n = ::readlink(place.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return 0;
    target.resize(static_cast<std::size_t>(n));
    // A relative link is read from the directory the link is in (a bare
    // name's is the working directory, which a relative target names too).
    const bool here = place.find('/') == std::string::npos;
    place = target[0] == '/' || here ? target : DirectoryOf(place) + "/" + target;
  }
}

FileId IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
  std::string place;
  if (FollowLinks(path, place) != 0) return {};
  if (::stat(DirectoryOf(place).c_str(), &st) != 0) return {};
  const std::size_t slash = place.rfind('/');
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          slash == std::string::npos ? place : place.substr(slash + 1)};
}

FileId IdOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
}

bool WorkingDirectoryGone(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] != '/' && ::stat(".", &st) == 0 && st.st_nlink == 0;
}

}  // namespace platform::fdio
