// What a file name stands for on Windows: either slash parts a name, a drive
// ("C:") starts one, and a file is known by its volume and file index.
#include <io.h>
#include <windows.h>

#include "io/file_names.h"
#include "io/text_windows.h"

namespace platform::fdio {
namespace {

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The file's volume and index, from an open handle.
FileId IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return {};
  const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {true, info.dwVolumeSerialNumber, index, {}};
}

FileId IdOfName(const std::string& path) {
  // A directory opens only with backup semantics; nothing is read or written.
  const HANDLE handle = ::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  FileId id = IdOfHandle(handle);
  ::CloseHandle(handle);
  return id;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos || slash < drive) return drive != 0 ? path.substr(0, 2) + "." : ".";
  return slash == drive ? path.substr(0, drive + 1) : path.substr(0, slash);
}

// Windows programs do not see symbolic links in their names as POSIX ones
// do: the system follows them in every call, and a write lands where the
// name leads.
int FollowLinks(const std::string& path, std::string& place) {
  place = path;
  return 0;
}

FileId IdOf(const std::string& path) {
  if (FileId id = IdOfName(path); id.known) return id;
  std::wstring device;
  if (DeviceName(path, device)) return {true, 0, 0, "\\\\.\\" + path};
  FileId directory = IdOfName(DirectoryOf(path));
  if (!directory.known) return {};
  const std::size_t slash = LastSeparator(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Names that differ only in case are one file.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name.size() >= 2 && name[1] == ':' && slash == std::string::npos) name = name.substr(2);
  directory.name = name;
  return directory;
}

FileId IdOfDescriptor(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (::GetFileType(handle) != FILE_TYPE_DISK) return {};
  return IdOfHandle(handle);
}

// A working directory in use cannot be removed on Windows.
bool WorkingDirectoryGone(const std::string&) { return false; }

}  // namespace platform::fdio
