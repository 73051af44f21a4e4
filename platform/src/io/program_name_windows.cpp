// The program's name on Windows: its file's, without the directory and the
// .exe. (The programs' manifest makes the process's code page UTF-8, so that
// their arguments come in UTF-8.)
#include <windows.h>

#include <string>

#include "io/program_name.h"
#include "io/text_windows.h"

namespace platform::fdio {
namespace {

std::string MakeName() {
  wchar_t file[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, file, MAX_PATH);
  std::wstring name(file, n);
  if (const std::size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name = name.substr(slash + 1);
  if (name.size() > 4) {
    std::wstring end = name.substr(name.size() - 4);
    for (wchar_t& c : end) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    if (end == L".exe") name.resize(name.size() - 4);
  }
  return Narrow(name);
}

}  // namespace

const char* ProgramName() {
  static const std::string name = MakeName();
  return name.c_str();
}

}  // namespace platform::fdio
