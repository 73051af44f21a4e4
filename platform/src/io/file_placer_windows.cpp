// The file placer on Windows: named temporary files beside the place, put
// in place by ReplaceFile (which keeps the replaced file's attributes and
// security) or, where nothing is there yet, MoveFileEx. Names are UTF-8,
// opened as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "io/fd_io.h"
#include "io/file_names.h"
#include "io/file_placer.h"
#include "io/text_windows.h"

namespace platform::fileplacer {
namespace {

constexpr int WriteFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;

// A name in place's directory that nothing has, for a file that is to become place.
std::string FreshName(const std::string& place, unsigned attempt) {
  const std::string dir = fdio::DirectoryOf(place);
  const std::size_t slash = place.find_last_of("/\\");
  std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  if (slash == std::string::npos && base.size() >= 2 && base[1] == ':') base = base.substr(2);
  return dir + "\\." + base + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(attempt) + ".tmp";
}

// The last name of place, without a drive.
std::string LastName(const std::string& place) {
  const std::size_t slash = place.find_last_of("/\\");
  std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  if (slash == std::string::npos && base.size() >= 2 && base[1] == ':') base = base.substr(2);
  return base;
}

// The process number of a leftover ".BASE.PID.N.tmp" of base, or 0 when name
// is none.
DWORD LeftoverOwner(std::string_view name, std::string_view base) {
  if (!name.starts_with('.') || name.substr(1, base.size()) != base) return 0;
  name.remove_prefix(1 + base.size());
  // Each number as FreshName writes it: no leading zero, and no more than a
  // DWORD holds (ten digits could wrap round to another process's number).
  unsigned long long numbers[2] = {0, 0};
  for (unsigned long long& number : numbers) {
    if (!name.starts_with('.')) return 0;
    name.remove_prefix(1);
    std::size_t n = 0;
    while (n < name.size() && n < 10 && name[n] >= '0' && name[n] <= '9') number = number * 10 + (name[n++] - '0');
    if (n == 0 || (n > 1 && name[0] == '0') || (n < name.size() && name[n] >= '0' && name[n] <= '9')) return 0;
    if (number > 0xFFFFFFFFull) return 0;
    name.remove_prefix(n);
  }
  return name == ".tmp" ? static_cast<DWORD>(numbers[0]) : 0;
}

// No process runs with the number: one that cannot be opened for another
// reason (another user's) counts as running.
bool ProcessGone(DWORD pid) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

}  // namespace

Node LookAt(const std::string& path) {
  std::wstring device;
  if (fdio::DeviceName(path, device)) return {Kind::Device, 0666};
  const DWORD attributes = ::GetFileAttributesW(fdio::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  const unsigned permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::File, permissions};
}

bool MayWrite(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(fdio::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

int OpenTemporary(const std::string& place, const unsigned* permissions, std::string& temporary) {
  int fd = -1;
  // A name too long for the file system is known before anything is written.
  if (FreshName(place, 99).size() - fdio::DirectoryOf(place).size() - 1 > 255) {
    errno = ENAMETOOLONG;
    temporary.clear();
    return -1;
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = FreshName(place, attempt);
    const HANDLE handle =
        ::CreateFileW(fdio::Widen(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    // Through CreateFile, so that the temporary file may be renamed while
    // it is open elsewhere, as POSIX allows.
    fd = fdio::Descriptor(handle, _O_WRONLY | _O_BINARY);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) temporary.clear();
  // A read-only file stays read-only (ReplaceFile keeps its attributes;
  // the permissions are the only ones Windows has of POSIX's).
  (void)permissions;
  return fd;
}

// Every temporary file has its name from the start.
int NameTemporary(int, const std::string&, std::string& temporary) {
  temporary.clear();
  return EOPNOTSUPP;
}

// Windows has no named pipes in its file system's names.
int OpenFifoWithReader(const std::string&) {
  errno = ENXIO;
  return -1;
}

int OpenForWriting(const std::string& path) { return ::_wopen(fdio::SystemPath(path).c_str(), WriteFlags); }

int OpenWaiting(const std::string& path) { return OpenForWriting(path); }

int OpenScratch() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH) {
    errno = ENOENT;
    return -1;
  }
  static unsigned count = 0;
  const std::wstring name = std::wstring(dir) + L".worldplot." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                            std::to_wstring(count++) + L".tmp";
  // Gone when it is closed, whatever ends the process.
  const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return fdio::Descriptor(handle, _O_RDWR | _O_BINARY);
}

int CopyInto(int from, int into) {
  if (::_lseek(from, 0, SEEK_SET) != 0 || ::_chsize(into, 0) != 0 || ::_lseek(into, 0, SEEK_SET) != 0) return errno;
  char block[16384];
  for (;;) {
    const int n = ::_read(from, block, sizeof block);
    if (n == 0) return 0;
    if (n < 0) return errno;
    if (const int err = fdio::WriteAll(into, block, static_cast<std::size_t>(n)); err != 0) return err;
  }
}

int Replace(const std::string& temporary, const std::string& place) {
  const std::wstring from = fdio::Widen(temporary);
  const std::wstring to = fdio::Widen(place);
  // The new file is no longer hidden once it has the user's name.
  (void)::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return fdio::ErrnoOf(::GetLastError());
}

void Remove(const std::string& path) { (void)::DeleteFileW(fdio::Widen(path).c_str()); }

void Close(int fd) { ::_close(fd); }

int Duplicate(int fd) { return ::_dup(fd); }

void SweepLeftovers(const std::string& place) {
  const std::string dir = fdio::DirectoryOf(place);
  const std::string base = LastName(place);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(fdio::Widen(dir + "\\.*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string name = fdio::Narrow(found.cFileName);
    const DWORD pid = LeftoverOwner(name, base);
    if (pid == 0 || pid == ::GetCurrentProcessId() || !ProcessGone(pid)) continue;
    (void)::DeleteFileW(fdio::Widen(dir + "\\" + name).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace platform::fileplacer
