// The parser of a terminal's replies on any bytes: it never reads past what
// it is given, and a reply once read stays read when more bytes follow, so
// the detection may stop at the first sentinel without losing anything.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "display/term/term_graphics.h"

namespace term = platform::term;

namespace {

[[noreturn]] void Fail(const char* why, std::size_t size) {
  std::fprintf(stderr, "term::ParseReplies on %zu bytes: %s\n", size, why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const term::Replies whole = term::ParseReplies(bytes);
  const term::Replies front = term::ParseReplies(bytes.substr(0, size / 2));
  if (front.sentinel && !whole.sentinel) Fail("the sentinel's reply is lost when more bytes follow", size);
  if (front.kittyOk && !whole.kittyOk) Fail("the kitty reply is lost when more bytes follow", size);
  if (front.sixelAttribute && !whole.sixelAttribute) Fail("the sixel attribute is lost when more bytes follow", size);
  if (whole.areaWidth < 0 || whole.areaHeight < 0 || whole.cellHeight < 0 || whole.sixelWidth < 0)
    Fail("a negative size", size);
  const term::Protocol chosen = term::Choose(whole, false);
  if (chosen != term::Protocol::Blocks && chosen != term::Protocol::Sixel && chosen != term::Protocol::Kitty)
    Fail("no protocol chosen", size);
  if (term::Choose(whole, true) != term::Protocol::Blocks) Fail("not blocks inside tmux", size);
  return 0;
}
