// The program's name on Windows: its file's, without the directory and the
// .exe; and the command line as the program's arguments in UTF-8.
// clang-format off
#include <windows.h>  // first: shellapi.h needs its types
#include <shellapi.h>
// clang-format on
#include <stdlib.h>

#include <cstring>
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

// The C runtime hands main the command line in the system's ANSI code page,
// where a name outside it is lost. Before main runs (the runtime's start-up
// calls the constructors from main's first instruction, before the
// arguments are used), its arguments are replaced by the command line's
// own UTF-16 words in UTF-8, when the two split the line alike.
struct Utf8Arguments {
  Utf8Arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return;
    if (count == __argc && __argv != nullptr) {
      for (int i = 0; i < count; ++i) {
        const std::string narrow = Narrow(wide[i]);
        if (__argv[i] != nullptr && narrow == __argv[i]) continue;
        char* copy = static_cast<char*>(std::malloc(narrow.size() + 1));  // kept for the whole run
        if (copy == nullptr) continue;
        std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
        __argv[i] = copy;
      }
    }
    ::LocalFree(wide);
  }
} utf8Arguments;

}  // namespace

const char* ProgramName() {
  static const std::string name = MakeName();
  return name.c_str();
}

}  // namespace platform::fdio
