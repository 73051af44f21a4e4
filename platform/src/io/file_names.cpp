/*
 * Finds a path's directory from its text alone.
 */
#include "io/file_names.h"

namespace platform::fdio {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A trailing slash counts too: "a/b/" gives "a/b".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform::fdio
