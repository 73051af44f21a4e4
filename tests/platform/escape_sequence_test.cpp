// The escape-sequence parser on its own: which key a run of bytes reads as,
// how many bytes that key takes, and when the parser asks for more.
#include "console/escape_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/key_codes.h"

using namespace std::literals;
namespace scan = platform::keys::scan;
using platform::escape::Parse;

namespace {

platform::escape::Key ParseText(std::string_view bytes, bool more) {
  return Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), more);
}

struct Row {
  const char* name;
  std::string bytes;  // what has arrived, the ESC first
  std::size_t used;
  char key;
  uint8_t scan;
};

const std::string TooLong = "\x1b[" + std::string(14, '0') + "3~";  // 17 bytes behind the ESC
const std::string Longest = "\x1b[" + std::string(13, '0') + "3~";  // 16 bytes behind the ESC

const Row Rows[] = {
    {"CsiCursor", "\x1b[A", 3, 0, scan::Up},
    {"CsiKeypadCentre", "\x1b[E", 3, 0, scan::KeypadCentre},
    {"Ss3Cursor", "\x1bOD", 3, 0, scan::Left},
    {"Ss3Function", "\x1bOS", 3, 0, scan::F(4)},
    {"ModifiedCursor", "\x1b[1;5C", 6, 0, scan::Right},
    {"ModifierIgnoredInNumber", "\x1b[3;2~", 6, 0, scan::Delete},
    {"TildeEditing", "\x1b[8~", 4, 0, scan::End},
    {"TildeF5", "\x1b[15~", 5, 0, scan::F(5)},
    {"TildeF6AfterGap", "\x1b[17~", 5, 0, scan::F(6)},
    {"TildeF10", "\x1b[21~", 5, 0, scan::F10},
    {"TildeF12", "\x1b[24~", 5, 0, scan::F12},
    {"LinuxConsoleF1", "\x1b[[A", 4, 0, scan::F(1)},
    {"LinuxConsoleF5", "\x1b[[E", 4, 0, scan::F(5)},
    {"LongestSequence", Longest, 17, 0, scan::Delete},
    {"BytesBehindKeyStay", "\x1b[Bxy", 3, 0, scan::Down},
    // A complete sequence of no key is dropped whole.
    {"UnknownFinal", "\x1b[Z", 3, 27, 0},
    {"UnknownNumber", "\x1b[16~", 5, 27, 0},
    {"IntermediateBytes", "\x1b[1 q", 5, 27, 0},
    // Anything else: the ESC alone is the Esc key, the rest stays.
    {"OrdinaryByte", "\x1bx", 1, 27, 0},
    {"EscapeTwice", "\x1b\x1b[A", 1, 27, 0},
    {"ControlInsideCsi", "\x1b[1\x01~", 1, 27, 0},
    {"Ss3NotFinal", "\x1bO1", 1, 27, 0},
    {"LinuxConsoleWrongLetter", "\x1b[[F", 1, 27, 0},
    {"TooLong", TooLong, 1, 27, 0},
};

TEST(EscapeSequence, ReadsAsKeyAndUsesItsBytes) {
  for (const Row& row : Rows) {
    SCOPED_TRACE(row.name);
    for (bool more : {true, false}) {
      const auto k = ParseText(row.bytes, more);
      EXPECT_FALSE(k.needMore);
      EXPECT_EQ(k.used, row.used);
      EXPECT_EQ(k.key, row.key);
      EXPECT_EQ(k.scan, row.scan);
    }
  }
}

// Cut anywhere inside a sequence, the parser waits for the rest; told that
// nothing more comes, the ESC is the Esc key and the bytes behind it stay.
TEST(EscapeSequence, CutSequenceWaitsOrIsTheEscKey) {
  for (const Row& row : Rows) {
    if (row.used < 2) continue;
    SCOPED_TRACE(row.name);
    for (std::size_t n = 1; n < row.used; ++n) {
      SCOPED_TRACE(n);
      const std::string_view cut = std::string_view(row.bytes).substr(0, n);
      EXPECT_TRUE(ParseText(cut, true).needMore);
      const auto k = ParseText(cut, false);
      EXPECT_FALSE(k.needMore);
      EXPECT_EQ(k.used, 1u);
      EXPECT_EQ(k.key, 27);
    }
  }
}

}  // namespace
