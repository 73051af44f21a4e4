// The escape-sequence parser on any bytes behind an ESC: it never reads past
// what it is given, never asks for more when told nothing more comes, takes
// at least the ESC and at most the longest sequence, gives the Esc key or a
// 0 with a known scan code, and never changes its answer when more bytes
// arrive after it has given one.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/escape_sequence.h"
#include "console/key_codes.h"

namespace escape = platform::escape;
namespace scan = platform::keys::scan;

namespace {

[[noreturn]] void Fail(const char* why, std::size_t size) {
  std::fprintf(stderr, "escape::Parse on %zu bytes: %s\n", size, why);
  std::abort();
}

bool KnownScan(uint8_t code) {
  if (code >= scan::F1 && code <= scan::F10) return true;
  switch (code) {
    case scan::Home:
    case scan::Up:
    case scan::PageUp:
    case scan::Left:
    case scan::KeypadCentre:
    case scan::Right:
    case scan::End:
    case scan::Down:
    case scan::PageDown:
    case scan::Insert:
    case scan::Delete:
    case scan::F11:
    case scan::F12:
      return true;
    default:
      return false;
  }
}

bool Same(const escape::Key& a, const escape::Key& b) {
  return a.needMore == b.needMore && a.used == b.used && a.key == b.key && a.scan == b.scan;
}

void Check(const escape::Key& k, std::size_t size, bool more) {
  if (k.needMore) {
    if (!more) Fail("asks for more when nothing more comes", size);
    return;
  }
  if (k.used < 1 || k.used > size || k.used > escape::SequenceMax + 1) Fail("bytes used", size);
  if (k.key == platform::keys::Esc) {
    if (k.scan != 0) Fail("Esc key with a scan code", size);
  } else if (k.key != 0 || !KnownScan(k.scan)) {
    Fail("neither the Esc key nor a 0 with a known scan code", size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Nothing behind the longest sequence is ever looked at.
  const std::size_t n = size < 2 * escape::SequenceMax ? size : 2 * escape::SequenceMax;
  // An exact-size copy, so that the address sanitizer sees any read past it.
  std::vector<unsigned char> bytes(n + 1);
  bytes[0] = platform::keys::Esc;
  for (std::size_t i = 0; i < n; ++i) bytes[i + 1] = data[i];

  const escape::Key waiting = escape::Parse(bytes.data(), bytes.size(), true);
  const escape::Key ended = escape::Parse(bytes.data(), bytes.size(), false);
  Check(waiting, bytes.size(), true);
  Check(ended, bytes.size(), false);
  if (!waiting.needMore && !Same(waiting, ended)) Fail("answer depends on whether more may come", bytes.size());
  if (waiting.needMore && !(ended.used == 1 && ended.key == platform::keys::Esc))
    Fail("a cut sequence is not the Esc key alone", bytes.size());

  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    const escape::Key early = escape::Parse(prefix.data(), prefix.size(), true);
    Check(early, prefix.size(), true);
    if (!early.needMore && !Same(early, waiting)) Fail("answer changed when more bytes came", cut);
  }
  return 0;
}
