// The glyphs of the single-stroke font, and the strokes of a label.
#include "stroke_font.h"

#include "fp_state.h"
#include "preview/preview.h"

namespace preview::font {

namespace {

// clang-format off
// Printable ASCII from the space (0x20) to the tilde (0x7E).
constexpr std::string_view Glyphs[95] = {
    "",                                    // space
    "2824 2222",                           // !
    "1817 3837",                           // "
    "1812 3832 0646 0444",                 // #
    "473818070615354443321203 2921",       // $
    "0248 1717 3333",                      // %
    "4206071827260403122244",              // &
    "2827",                                // '
    "38262432",                            // (
    "18262412",                            // )
    "2723 0644 0446",                      // *
    "2622 0444",                           // +
    "232211",                              // ,
    "0444",                                // -
    "2222",                                // .
    "0248",                                // /
    "180703123243473818 0347",             // 0
    "172822 1232",                         // 1
    "07183847460242",                      // 2
    "07183847463515 354443321203",         // 3
    "32380444",                            // 4
    "4808053544433202",                    // 5
    "38180703123243443505",                // 6
    "084812",                              // 7
    "15060718384746351504031232434435",    // 8
    "45150607183847433212",                // 9
    "2525 2222",                           // :
    "2525 232211",                         // ;
    "460442",                              // <
    "0545 0343",                           // =
    "064402",                              // >
    "07183847462423 2222",                 // ?
    "333515134347381807031242",            // @
    "0206284642 0545",                     // A
    "02083847463505 3544433202",           // B
    "4738180703123243",                    // C
    "02082846442202",                      // D
    "48080242 0535",                       // E
    "480802 0535",                         // F
    "47381807031232434525",                // G
    "0208 4842 0545",                      // H
    "1838 2822 1232",                      // I
    "4843321203",                          // J
    "0208 4804 1542",                      // K
    "080242",                              // L
    "0208244842",                          // M
    "02084248",                            // N
    "180703123243473818",                  // O
    "02083847463505",                      // P
    "180703123243473818 2442",             // Q
    "02083847463505 2542",                 // R
    "473818070615354443321203",            // S
    "0848 2822",                           // T
    "080312324348",                        // U
    "082248",                              // V
    "0812253248",                          // W
    "0842 0248",                           // X
    "082548 2522",                         // Y
    "08480242",                            // Z
    "38282232",                            // [
    "0842",                                // backslash
    "18282212",                            // ]
    "062846",                              // ^
    "0141",                                // _
    "1827",                                // `
    "16364542 441403123243",               // a
    "0802 0516364543321203",               // b
    "4536160503123243",                    // c
    "4842 4536160503123243",               // d
    "04444536160503123242",                // e
    "48382722 1636",                       // f
    "4641301001 4536160504133344",         // g
    "0802 0516364542",                     // h
    "2622 2828",                           // i
    "3631201001 3838",                     // j
    "0802 3603 1442",                      // k
    "182822 1232",                         // l
    "0206 05162522 25364542",              // m
    "0206 0516364542",                     // n
    "160503123243453616",                  // o
    "0600 0516364543321203",               // p
    "4640 4536160503123243",               // q
    "0602 042646",                         // r
    "45361605143443321203",                // s
    "28233242 1636",                       // t
    "0603123243 4642",                     // u
    "062246",                              // v
    "0612243246",                          // w
    "0642 0246",                           // x
    "0622 4610",                           // y
    "06460242",                            // z
    "38272615242332",                      // {
    "2921",                                // |
    "18272635242312",                      // }
    "05163445",                            // ~
};
// clang-format on

}  // namespace

// The result is a view into the static table, so it stays valid for the whole run and callers may
// keep it without copying. WriteSvg compares two such results to tell which characters fall back
// to the question mark.
std::string_view Glyph(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative; as unsigned char it is 233 and
  // fails the range test below instead of indexing before the table.
  const auto code = static_cast<unsigned char>(c);
  // Control characters and bytes above the tilde end here, so a UTF-8 character of two bytes
  // yields two question marks.
  if (code < 0x20 || code > 0x7E) return Glyphs['?' - 0x20];
  // The table starts at the space: 'A' (0x41) is entry 33, the tilde entry 94, the last.
  return Glyphs[code - 0x20];
}

}  // namespace preview::font

namespace preview {

// Gives the label as polylines in the plot's own coordinates, in text order. WriteSvg places the
// same glyphs through SVG transforms, so scale, spacing and rotation must agree in both.
std::vector<std::vector<Point>> LabelStrokes(const Label& label) {
  const DefaultFpState state;
  std::vector<std::vector<Point>> lines;
  const double sx = label.CharWidth / font::GridWidth;
  // CharHeight spans baseline to capitals' top, six grid steps, so a descender reaches a further
  // third of it below the baseline.
  const double sy = label.CharHeight / font::CapHeight;
  // Six grid steps per character: four of glyph and two of gap. WriteSvg repeats this 1.5 for its
  // x offsets.
  const double advance = 1.5 * label.CharWidth;
  for (std::size_t i = 0; i < label.Text.size(); ++i) {
    const std::string_view glyph = font::Glyph(label.Text[i]);
    // Taken from the index, so a space still takes up its cell though it adds no strokes.
    const double cellX = advance * static_cast<double>(i);
    std::vector<Point> line;
    // Runs one step past the last digit, since a stroke is stored only at a separator or at the
    // end; the end test comes first so that glyph[k] is never read there.
    for (std::size_t k = 0; k <= glyph.size(); ++k) {
      if (k == glyph.size() || glyph[k] == ' ') {
        // The space's empty glyph arrives here with no points and must not add an empty polyline.
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from vector has unspecified contents; clearing it makes it usable for the next
        // stroke.
        line.clear();
        continue;
      }
      const double gx = cellX + (glyph[k] - '0') * sx;
      // Puts the baseline at zero: at 30 units per step, digit 8 becomes 180 and digit 0 becomes
      // -60. Reading k + 1 relies on every stroke having an even number of digits.
      const double gy = (glyph[k + 1] - '0' - font::Baseline) * sy;
      // Rotates the point by the direction, then shifts it to the origin. With direction (0, 1),
      // the point (120, 0) lands 120 above the origin. The direction must have length 1, or the
      // text would be scaled too.
      line.push_back(
          {label.Origin.X + gx * label.DirX - gy * label.DirY, label.Origin.Y + gx * label.DirY + gy * label.DirX});
      // Skips the y digit; the loop's own step then reaches the next pair or the separator.
      ++k;
    }
  }
  return lines;
}

}  // namespace preview
