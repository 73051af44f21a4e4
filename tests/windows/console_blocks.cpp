// The terminal picture in a console without escape sequences, read back
// from the console's own cells: a console of its own, COLUMNS x ROWS, runs the
// program with GRAPH_DISPLAY=term,png:FILE until the line below the picture
// asks for the key; its cells are then read (ReadConsoleOutputW) and a
// space is typed into its input. Every cell of the picture is to be the
// half block with the upper pixel of the frame scaled down to the window as
// its foreground and the lower one as its background, in the console's
// colours of the same numbers; the frame is the PNG of the same run, read
// through the Imaging Component. With `truecolor`, COLORTERM says so and
// the picture's 24-bit colours are to come out as the same 16.
//
//   console_blocks.exe PROGRAM.exe COLUMNS ROWS [truecolor]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/term/term_graphics.h"
#include "read_png.h"
#include "screen/screen.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "console_blocks: %s\n", what);
  return 1;
}

std::vector<CHAR_INFO> ReadWindow(HANDLE out, SMALL_RECT& window) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return {};
  window = info.srWindow;
  const SHORT width = static_cast<SHORT>(window.Right - window.Left + 1);
  const SHORT height = static_cast<SHORT>(window.Bottom - window.Top + 1);
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width * height));
  SMALL_RECT area = window;
  if (!ReadConsoleOutputW(out, cells.data(), COORD{width, height}, COORD{0, 0}, &area)) return {};
  return cells;
}

bool RowHas(const std::vector<CHAR_INFO>& cells, int width, const wchar_t* text) {
  const std::size_t rows = cells.size() / static_cast<std::size_t>(width);
  for (std::size_t r = 0; r < rows; ++r) {
    std::wstring row;
    for (int c = 0; c < width; ++c)
      row += cells[r * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)].Char.UnicodeChar;
    if (row.find(text) != std::wstring::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return Fail("usage: console_blocks.exe PROGRAM.exe COLUMNS ROWS [truecolor]");
  const auto columns = static_cast<SHORT>(std::atoi(argv[2]));
  const auto rows = static_cast<SHORT>(std::atoi(argv[3]));
  // A console of this test's own, of a known size.
  FreeConsole();
  if (!AllocConsole()) return Fail("no console");
  // Inherited by the program as its standard streams.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return Fail("cannot open the console");
  SetConsoleScreenBufferSize(out, COORD{columns, 300});
  const SMALL_RECT wanted{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(out, TRUE, &wanted);

  wchar_t folder[MAX_PATH], png[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"cbk", 0, png);
  const std::wstring display = std::wstring(L"term,png:") + png;
  SetEnvironmentVariableW(L"GRAPH_DISPLAY", display.c_str());
  SetEnvironmentVariableW(L"TERM", nullptr);
  SetEnvironmentVariableW(L"COLORTERM", argc == 5 ? L"truecolor" : nullptr);

  std::wstring command = L"\"";
  for (const char* c = argv[1]; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  command += L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = out;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
    return Fail("cannot start the program");

  // The picture is complete once the line below it asks for the key.
  SMALL_RECT window{};
  std::vector<CHAR_INFO> cells;
  bool waiting = false;
  for (int tries = 0; tries < 600 && !waiting; ++tries) {
    const bool ended = WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0;
    cells = ReadWindow(out, window);
    if (ended) break;
    waiting = !cells.empty() && RowHas(cells, window.Right - window.Left + 1, L"press a key to end");
  }
  if (!waiting) {
    TerminateProcess(child.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    std::fprintf(stderr, "console_blocks: exit code %lu; the console shows:\n", static_cast<unsigned long>(code));
    const int width = window.Right - window.Left + 1;
    for (std::size_t r = 0; width > 0 && r < cells.size() / static_cast<std::size_t>(width); ++r) {
      std::string row;
      for (int c = 0; c < width; ++c) {
        const wchar_t ch = cells[r * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)].Char.UnicodeChar;
        row += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0x2580 ? '#' : '.';
      }
      std::fprintf(stderr, "%s\n", row.c_str());
    }
    return Fail("the program never asked for its key in the console");
  }
  INPUT_RECORD key[2]{};
  for (int i = 0; i < 2; ++i) {
    key[i].EventType = KEY_EVENT;
    key[i].Event.KeyEvent.bKeyDown = i == 0;
    key[i].Event.KeyEvent.wRepeatCount = 1;
    key[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
    key[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
  }
  DWORD written = 0;
  WriteConsoleInputW(in, key, 2, &written);
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    return Fail("a key did not end the program");
  }
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  if (code != 0) return Fail("the program did not end with exit code 0");

  static uint8_t frame[platform::screen::Height][platform::screen::Width];
  const bool read = testsupport::ReadPng(png, frame);
  DeleteFileW(png);
  if (!read) return Fail("the run's PNG cannot be read as a 640 x 480 4-bit palette picture");
  const int width = window.Right - window.Left + 1, height = window.Bottom - window.Top + 1;
  const platform::term::BlockSize size = platform::term::FitBlocks(width, height);
  const std::string pixels = platform::term::Downscale(frame, size);
  const auto at = [&](int x, int y) -> int {
    return y < size.height ? pixels[static_cast<std::size_t>(y * size.width + x)] : 0;
  };
  int checked = 0;
  for (int row = 0; row < (size.height + 1) / 2; ++row) {
    for (int column = 0; column < size.width; ++column) {
      const CHAR_INFO& cell = cells[static_cast<std::size_t>(row * width + column)];
      const int upper = at(column, 2 * row), lower = at(column, 2 * row + 1);
      if (cell.Char.UnicodeChar != 0x2580 || (cell.Attributes & 0xFF) != (upper | lower << 4)) {
        std::fprintf(stderr,
                     "console_blocks: in a %dx%d console the cell at row %d, column %d is U+%04X in colours %02X, "
                     "not the half block in %02X\n",
                     width, height, row, column, static_cast<unsigned>(cell.Char.UnicodeChar),
                     static_cast<unsigned>(cell.Attributes & 0xFF), static_cast<unsigned>(upper | lower << 4));
        return 1;
      }
      ++checked;
    }
  }
  std::printf("console_blocks: %d cells of a %dx%d console are the frame's half blocks\n", checked, width, height);
  return 0;
}
