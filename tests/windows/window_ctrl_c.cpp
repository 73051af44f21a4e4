// Ctrl-C in the console while the program's window waits for its key: the
// wait wakes for the console's ending event and the run ends as an
// interrupted one (exit code 130), its PNG written first. A console of its
// own runs the program with GRAPH_DISPLAY=window,png:FILE until the window's
// title asks for the key; then Ctrl-C is sent to the console.
//
//   window_ctrl_c.exe PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "window_ctrl_c: no console\n");
    return 1;
  }
  wchar_t folder[MAX_PATH], png[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"wcc", 0, png);
  DeleteFileW(png);
  SetEnvironmentVariableW(L"GRAPH_DISPLAY", (std::wstring(L"window,png:") + png).c_str());
  std::wstring command = L"\"";
  for (const char* c = argv[1]; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  command += L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child)) {
    std::fprintf(stderr, "window_ctrl_c: cannot start the program\n");
    return 1;
  }
  // This process shares the console and would end with it.
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool waiting = false;
  for (int tries = 0; tries < 600 && !waiting; ++tries) {
    if (WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) break;
    waiting = FindWindowW(nullptr, L"ovalboth: press a key to end") != nullptr;
  }
  if (!waiting) {
    TerminateProcess(child.hProcess, 1);
    std::fprintf(stderr, "window_ctrl_c: the window never asked for its key\n");
    return 1;
  }
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    std::fprintf(stderr, "window_ctrl_c: Ctrl-C did not end the key wait\n");
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  const DWORD attributes = GetFileAttributesW(png);
  DeleteFileW(png);
  if (code != 130) {
    std::fprintf(stderr, "window_ctrl_c: exit code %lu, not 130\n", static_cast<unsigned long>(code));
    return 1;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "window_ctrl_c: the PNG was not written before the end\n");
    return 1;
  }
  std::printf("window_ctrl_c: Ctrl-C ended the window's key wait with 130, the PNG written\n");
  return 0;
}
