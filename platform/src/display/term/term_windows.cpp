// The terminal picture's Windows side (term_system.h), in its first form: no
// console is taken for a terminal yet, so the adapter is never chosen by
// itself and GRAPH_DISPLAY=term says there is no terminal. Every call is
// safe to make all the same.
#include <io.h>

#include <string>
#include <string_view>

#include "display/term/term_graphics.h"
#include "display/term/term_system.h"
#include "io/fd_io.h"

namespace platform::termsystem {

bool LineIsTerminal(bool) { return false; }

void OpenLine(bool) {}

void CloseLine() {}

void ChooseKeyInput() {}

bool MeasureWindow(Window&) { return false; }

bool LocaleIsUtf8() { return true; }

std::size_t WritePicture(std::string_view bytes) {
  return fdio::WriteAll(1, bytes.data(), bytes.size()) == 0 ? bytes.size() : 0;
}

int WriteText(std::string_view bytes) { return fdio::WriteAll(1, bytes.data(), bytes.size()); }

term::Replies AskTerminal(int, std::string& heard) {
  heard.clear();
  return {};
}

}  // namespace platform::termsystem
