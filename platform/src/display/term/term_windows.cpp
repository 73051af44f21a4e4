// The terminal picture's Windows side (term_system.h): the line is the
// console on standard output, or with a plot stream there the console
// itself (CONOUT$).
//
// A console that takes escape sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING,
// Windows 10's console and Windows Terminal) is a terminal as on POSIX: it
// is asked the same queries, and gets the same bytes, as UTF-16 through
// WriteConsoleW whatever its code page. A console that says it takes them
// but shows them as text (wine's) is found out by its cursor, which moves
// over a sequence that should not move it, and counts as one without.
//
// A console without escape sequences gets the picture's cells through its
// own cell calls: the few sequences the adapter writes (colours, clearing,
// the cursor's moves, erasing a line) are read here and applied to the
// console's window, which is read, changed and written back whole with
// ReadConsoleOutputW and WriteConsoleOutputW. The half block is one cell,
// its foreground the upper pixel and its background the lower one, in the
// console's 16 colours, whose numbers are the frame's own. Such a console
// answers no query: the detection then finds none of the picture kinds, and
// a kind asked for by name is drawn in half blocks instead.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_windows.h"
#include "console/end_signals.h"
#include "console/keyboard.h"
#include "display/term/term_graphics.h"
#include "display/term/term_system.h"
#include "io/text_windows.h"
#include "screen/screen.h"

namespace platform::termsystem {
namespace {

HANDLE line = INVALID_HANDLE_VALUE;  // the console the picture goes to
bool opened = false;                 // line is CONOUT$, opened for it
bool escapes = false;                // line takes escape sequences
DWORD keptModes = 0;                 // its modes before escape sequences were switched on
WORD plain = 0x07;                   // its colours when it was opened: what a reset goes back to
HANDLE keysOpened = nullptr;         // CONIN$, opened where keys come from the console itself

bool IsConsole(HANDLE handle) {
  DWORD modes = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &modes);
}

HANDLE StandardOutput() { return reinterpret_cast<HANDLE>(::_get_osfhandle(1)); }

HANDLE OpenConsole(const wchar_t* name) {
  const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The picture's console: standard output's, or the process's own when a
// plot stream goes to standard output (null when it has none).
HANDLE OpenOutput(bool controlling) { return controlling ? OpenConsole(L"CONOUT$") : StandardOutput(); }

bool WriteWide(std::string_view bytes) {
  const std::wstring wide = fdio::Widen(bytes);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (!::WriteConsoleW(line, wide.data() + done, count, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// Switches escape sequences on and looks whether the console follows them.
bool SwitchOnEscapes() {
  DWORD modes = 0;
  if (!::GetConsoleMode(line, &modes)) return false;
  if (!::SetConsoleMode(line, modes | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!::GetConsoleScreenBufferInfo(line, &before)) {
    ::SetConsoleMode(line, modes);
    return false;
  }
  // The cells the probe may cover, to be put back where it shows as text.
  CHAR_INFO kept[4];
  const COORD at = before.dwCursorPosition;
  SMALL_RECT area{at.X, at.Y, static_cast<SHORT>(std::min<int>(at.X + 3, before.dwSize.X - 1)), at.Y};
  const bool read = ::ReadConsoleOutputW(line, kept, COORD{4, 1}, COORD{0, 0}, &area);
  DWORD written = 0;
  ::WriteConsoleW(line, L"\x1b[0m", 4, &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ::GetConsoleScreenBufferInfo(line, &after);
  if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) {
    keptModes = modes;
    return true;
  }
  if (read) {
    SMALL_RECT back{at.X, at.Y, area.Right, at.Y};
    ::WriteConsoleOutputW(line, kept, COORD{4, 1}, COORD{0, 0}, &back);
  }
  ::SetConsoleCursorPosition(line, at);
  ::SetConsoleMode(line, modes);
  return false;
}

// ---------------------------------------------------------------------------
// The cells of a console without escape sequences.

// Palette number of the terminal's colour n (black, red, green, yellow,
// blue, magenta, cyan, white), the bright ones 8 on.
constexpr WORD FromTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The palette's colour nearest to r, g, b (a 24-bit colour of the frame is one of them).
WORD Nearest(int r, int g, int b) {
  WORD best = 0;
  long bestDistance = -1;
  for (WORD i = 0; i < 16; ++i) {
    const screen::Rgb& c = screen::Palette[i];
    const long dr = r - c.r, dg = g - c.g, db = b - c.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

struct Cells {
  SMALL_RECT window{};
  int width = 0, height = 0;
  std::vector<CHAR_INFO> cells;
  int x = 0, y = 0;
  WORD colours = 0x07;
  enum class Mode : uint8_t { Text, Escape, Control, String, StringEscape } mode = Mode::Text;
  std::string parameters;
  unsigned code = 0;  // a UTF-8 character being read
  int more = 0;       // its bytes still to come
};
Cells screenCells;

void Blank(int from, int to) {
  for (int i = std::max(from, 0); i < std::min(to, screenCells.width * screenCells.height); ++i) {
    screenCells.cells[static_cast<std::size_t>(i)].Char.UnicodeChar = L' ';
    screenCells.cells[static_cast<std::size_t>(i)].Attributes = screenCells.colours;
  }
}

void LineFeed() {
  Cells& s = screenCells;
  if (++s.y < s.height) return;
  // Below the window's last row: its rows move up by one.
  s.y = s.height - 1;
  std::copy(s.cells.begin() + s.width, s.cells.end(), s.cells.begin());
  Blank(s.y * s.width, s.height * s.width);
}

void Put(wchar_t c) {
  Cells& s = screenCells;
  if (s.x >= s.width) {
    s.x = 0;
    LineFeed();
  }
  CHAR_INFO& cell = s.cells[static_cast<std::size_t>(s.y * s.width + s.x)];
  cell.Char.UnicodeChar = c;
  cell.Attributes = s.colours;
  ++s.x;
}

// The numbers of a control sequence's parameters; an empty one is 0.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 100000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

void SetColours(const std::vector<int>& n) {
  Cells& s = screenCells;
  WORD fg = s.colours & 0x0F, bg = (s.colours >> 4) & 0x0F;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const int p = n[i];
    if (p == 0) {
      fg = plain & 0x0F;
      bg = (plain >> 4) & 0x0F;
    } else if (p >= 30 && p <= 37) {
      fg = FromTerminal[p - 30];
    } else if (p >= 90 && p <= 97) {
      fg = static_cast<WORD>(FromTerminal[p - 90] + 8);
    } else if (p >= 40 && p <= 47) {
      bg = FromTerminal[p - 40];
    } else if (p >= 100 && p <= 107) {
      bg = static_cast<WORD>(FromTerminal[p - 100] + 8);
    } else if (p == 39) {
      fg = plain & 0x0F;
    } else if (p == 49) {
      bg = (plain >> 4) & 0x0F;
    } else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
      (p == 38 ? fg : bg) = Nearest(n[i + 2], n[i + 3], n[i + 4]);
      i += 4;
    } else if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5) {
      const int c = n[i + 2];
      if (c < 16) (p == 38 ? fg : bg) = static_cast<WORD>(FromTerminal[c % 8] + (c >= 8 ? 8 : 0));
      i += 2;
    }
  }
  s.colours = static_cast<WORD>(fg | bg << 4);
}

void Control(char final) {
  Cells& s = screenCells;
  if (!s.parameters.empty() && (s.parameters[0] < '0' || s.parameters[0] > ';')) return;  // private: ?25h
  const std::vector<int> n = Numbers(s.parameters);
  const int first = n[0];
  const int steps = std::max(first, 1);
  switch (final) {
    case 'm':
      SetColours(n);
      break;
    case 'H':
    case 'f':
      s.y = std::clamp(steps - 1, 0, s.height - 1);
      s.x = std::clamp((n.size() > 1 ? std::max(n[1], 1) : 1) - 1, 0, s.width - 1);
      break;
    case 'J':
      if (first == 0) Blank(s.y * s.width + s.x, s.width * s.height);
      if (first == 1) Blank(0, s.y * s.width + s.x + 1);
      if (first >= 2) Blank(0, s.width * s.height);
      break;
    case 'K':
      if (first == 0) Blank(s.y * s.width + s.x, (s.y + 1) * s.width);
      if (first == 1) Blank(s.y * s.width, s.y * s.width + s.x + 1);
      if (first == 2) Blank(s.y * s.width, (s.y + 1) * s.width);
      break;
    case 'A':
      s.y = std::max(s.y - steps, 0);
      break;
    case 'B':
      s.y = std::min(s.y + steps, s.height - 1);
      break;
    case 'C':
      s.x = std::min(s.x + steps, s.width - 1);
      break;
    case 'D':
      s.x = std::max(s.x - steps, 0);
      break;
    case 'G':
      s.x = std::clamp(steps - 1, 0, s.width - 1);
      break;
    default:
      break;
  }
}

void Feed(unsigned char c) {
  Cells& s = screenCells;
  switch (s.mode) {
    case Cells::Mode::Escape:
      s.parameters.clear();
      s.mode = c == '['                                                     ? Cells::Mode::Control
               : (c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X') ? Cells::Mode::String
                                                                            : Cells::Mode::Text;
      return;
    case Cells::Mode::Control:
      if (c >= 0x40 && c <= 0x7E) {
        Control(static_cast<char>(c));
        s.mode = Cells::Mode::Text;
      } else if (c >= 0x30 && c <= 0x3F) {
        s.parameters += static_cast<char>(c);
      }
      return;
    case Cells::Mode::String:
      // A picture of another kind, an APC or DCS string: not shown here.
      if (c == 0x1b) s.mode = Cells::Mode::StringEscape;
      if (c == 0x07) s.mode = Cells::Mode::Text;
      return;
    case Cells::Mode::StringEscape:
      s.mode = c == '\\' ? Cells::Mode::Text : Cells::Mode::String;
      return;
    case Cells::Mode::Text:
      break;
  }
  if (s.more > 0 && (c & 0xC0) == 0x80) {
    s.code = s.code << 6 | (c & 0x3Fu);
    if (--s.more == 0) Put(s.code < 0x10000 ? static_cast<wchar_t>(s.code) : L'?');
    return;
  }
  s.more = 0;
  if (c >= 0xC0) {
    s.more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    s.code = c & (0x3Fu >> s.more);
  } else if (c >= 0x80) {
    Put(L'?');
  } else if (c == 0x1b) {
    s.mode = Cells::Mode::Escape;
  } else if (c == '\r') {
    s.x = 0;
  } else if (c == '\n') {
    LineFeed();
  } else if (c == '\b') {
    s.x = std::max(s.x - 1, 0);
  } else if (c >= 0x20) {
    Put(static_cast<wchar_t>(c));
  }
}

// The bytes applied to the console's window, which is read first and
// written back whole, the cursor left where they leave it.
bool WriteCells(std::string_view bytes) {
  Cells& s = screenCells;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(line, &info)) return false;
  s.window = info.srWindow;
  s.width = s.window.Right - s.window.Left + 1;
  s.height = s.window.Bottom - s.window.Top + 1;
  if (s.width <= 0 || s.height <= 0) return false;
  s.cells.assign(static_cast<std::size_t>(s.width * s.height), CHAR_INFO{});
  const COORD size{static_cast<SHORT>(s.width), static_cast<SHORT>(s.height)};
  SMALL_RECT area = s.window;
  if (!::ReadConsoleOutputW(line, s.cells.data(), size, COORD{0, 0}, &area)) return false;
  s.x = std::clamp(info.dwCursorPosition.X - s.window.Left, 0, s.width - 1);
  s.y = std::clamp(info.dwCursorPosition.Y - s.window.Top, 0, s.height - 1);
  for (unsigned char c : bytes) Feed(c);
  area = s.window;
  if (!::WriteConsoleOutputW(line, s.cells.data(), size, COORD{0, 0}, &area)) return false;
  ::SetConsoleCursorPosition(line, COORD{static_cast<SHORT>(s.window.Left + std::min(s.x, s.width - 1)),
                                         static_cast<SHORT>(s.window.Top + s.y)});
  return true;
}

bool Write(std::string_view bytes) {
  if (line == nullptr || line == INVALID_HANDLE_VALUE) return false;
  return escapes ? WriteWide(bytes) : WriteCells(bytes);
}

// The replies of a console with escape sequences, read from its input as
// the characters of key events while the input takes them as a terminal's
// (ENABLE_VIRTUAL_TERMINAL_INPUT), until the sentinel's reply has come,
// `budgetMs` has passed or an ending event has come.
term::Replies Ask(HANDLE in, int budgetMs, std::string& heard, std::string& cutOff) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
  std::string got;
  term::Replies replies{};
  if (!WriteWide(term::Queries)) return replies;
  const HANDLE handles[2] = {in, static_cast<HANDLE>(endsignals::EndEvent())};
  while (!replies.sentinel && endsignals::Pending() == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (::WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(left)) != WAIT_OBJECT_0) break;
    INPUT_RECORD events[64];
    DWORD count = 0;
    if (!::ReadConsoleInputW(in, events, 64, &count)) break;
    std::wstring text;
    for (DWORD i = 0; i < count; ++i) {
      const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
      if (events[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.UnicodeChar != 0)
        text.append(std::max<WORD>(key.wRepeatCount, 1), key.uChar.UnicodeChar);
    }
    got += fdio::Narrow(text);
    replies = term::ParseReplies(got);
  }
  cutOff.clear();
  if (!replies.sentinel) cutOff = got.substr(std::min(replies.cutOff, got.size()));
  heard = got.substr(0, got.size() - cutOff.size());
  return replies;
}

}  // namespace

bool LineIsTerminal(bool controlling) {
  const HANDLE h = OpenOutput(controlling);
  const bool console = IsConsole(h);
  if (controlling && h) ::CloseHandle(h);
  return console;
}

void OpenLine(bool controlling) {
  line = OpenOutput(controlling);
  opened = controlling && line != nullptr;
  if (!IsConsole(line)) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(line, &info)) plain = info.wAttributes;
  screenCells.colours = plain;
  screenCells.mode = Cells::Mode::Text;
  escapes = SwitchOnEscapes();
}

void CloseLine() {
  if (escapes) ::SetConsoleMode(line, keptModes);
  escapes = false;
  if (keysOpened) {
    if (endsignals::KeyInput() == keysOpened) endsignals::UseKeyInput(nullptr);
    ::CloseHandle(keysOpened);
    keysOpened = nullptr;
  }
  if (opened) ::CloseHandle(line);
  opened = false;
  line = INVALID_HANDLE_VALUE;
}

// Standard input elsewhere (a pipe, a file) while the picture is on the
// process's console: keys come from that console's input.
void ChooseKeyInput() {
  if (!opened || IsConsole(static_cast<HANDLE>(endsignals::KeyInput()))) return;
  keysOpened = OpenConsole(L"CONIN$");
  if (keysOpened) endsignals::UseKeyInput(keysOpened);
}

bool MeasureWindow(Window& window) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (line == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(line, &info)) return false;
  window = Window{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1, 0, 0};
  return true;
}

std::string_view TermRefused() {
  const char* name = std::getenv("TERM");
  return name && std::string_view(name) == "dumb" ? "TERM is dumb" : std::string_view();
}

// The console is written in UTF-16 (escape sequences) or cell by cell: the
// half block is one character either way, whatever the code page.
bool LocaleIsUtf8() { return true; }

// The console takes what it is given at once; an ending event that has come
// already keeps the picture from going out.
std::size_t WritePicture(std::string_view bytes) {
  if (endsignals::Pending() != 0) return 0;
  return Write(bytes) ? bytes.size() : 0;
}

int WriteText(std::string_view bytes) { return Write(bytes) ? 0 : EIO; }

term::Replies AskTerminal(int budgetMs, std::string& heard) {
  heard.clear();
  term::Replies replies{};
  if (line == INVALID_HANDLE_VALUE) return replies;
  if (!escapes) {
    // The console's cells show no picture kind but half blocks, and it
    // answers nothing: as a terminal that has answered without any.
    replies.sentinel = true;
    replies.answered = true;
    return replies;
  }
  const HANDLE in = static_cast<HANDLE>(endsignals::KeyInput());
  if (!IsConsole(in)) return replies;
  std::string cutOff;
  endsignals::Catch();
  endsignals::EnterRawMode();
  DWORD modes = 0;
  const bool terminalInput =
      ::GetConsoleMode(in, &modes) && ::SetConsoleMode(in, modes | ENABLE_VIRTUAL_TERMINAL_INPUT);
  replies = Ask(in, budgetMs, heard, cutOff);
  if (terminalInput) ::SetConsoleMode(in, modes);
  endsignals::RestoreModes();
  // Replies still on their way are read with the keys, and dropped there.
  if (!replies.sentinel) keyboard::AwaitReplies(cutOff, replies.answered);
  endsignals::EndIfSignalled();
  endsignals::Release();
  return replies;
}

// Replies are read only from the key input here, whose late ones the key
// reads drop: none are left to read elsewhere.
void DrainLateReplies(int, int) {}

}  // namespace platform::termsystem
