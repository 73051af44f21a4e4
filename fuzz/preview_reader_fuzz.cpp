// The preview's reader and SVG writer on any bytes, on each of the programs'
// sheets, with and without the pen-up moves. What must hold for every input:
//   - every problem the reader notes names a byte of the input;
//   - the plot agrees with itself: every stroke has two or more points and a
//     pen that draws, one segment per point after a stroke's first, a known
//     rotation, each pen that drew listed once;
//   - its strokes, written back as the programs write them, read again with
//     no problem into the same strokes;
//   - the SVG is UTF-8 text with no control byte but the line feed, its
//     markup well formed (one root, elements balanced, attributes quoted,
//     entities known), no number in it NaN or infinite, and its size linear
//     in the input's.
// The corpus holds both programs' streams in both orientations, most of the
// oval's lines cut out (a whole stream costs the fuzzer tenfold), and edge
// cases, the inputs the fuzzer found among them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "preview/preview.h"
#include "worldplot/worldplot.h"

namespace {

[[noreturn]] void Fail(const char* why, std::string_view detail, std::size_t size) {
  std::fprintf(stderr, "preview on %zu bytes: %s: %.*s\n", size, why,
               static_cast<int>(std::min<std::size_t>(detail.size(), 200)), detail.data());
  std::abort();
}

// The offset a problem ends with: "... at byte N".
bool ProblemOffset(std::string_view problem, std::size_t& offset) {
  constexpr std::string_view Marker = " at byte ";
  const std::size_t at = problem.rfind(Marker);
  if (at == std::string_view::npos) return false;
  const char* begin = problem.data() + at + Marker.size();
  const char* end = problem.data() + problem.size();
  const auto [stop, error] = std::from_chars(begin, end, offset);
  return error == std::errc{} && stop == end && begin != end;
}

void CheckPlot(const preview::Plot& plot, std::size_t size) {
  for (const std::string& problem : plot.Problems) {
    std::size_t offset = 0;
    if (!ProblemOffset(problem, offset)) Fail("a problem without its offset", problem, size);
    if (offset >= size) Fail("a problem beyond the input", problem, size);
  }
  if (plot.Rotation != 0 && plot.Rotation != 90 && plot.Rotation != 180 && plot.Rotation != 270)
    Fail("a rotation that is no quarter turn", std::to_string(plot.Rotation), size);
  std::size_t segments = 0;
  const auto used = [&](int pen) {
    return std::find(plot.PensUsed.begin(), plot.PensUsed.end(), pen) != plot.PensUsed.end();
  };
  for (const preview::Stroke& stroke : plot.Strokes) {
    if (stroke.Points.size() < 2) Fail("a stroke of fewer than two points", "", size);
    if (stroke.Pen <= 0 || !used(stroke.Pen)) Fail("a stroke's pen not among the pens used", "", size);
    segments += stroke.Points.size() - 1;
  }
  if (segments != plot.Segments) Fail("segments and strokes disagree", std::to_string(plot.Segments), size);
  for (const preview::Label& label : plot.Labels) {
    if (label.Text.empty() || label.Pen <= 0 || !used(label.Pen)) Fail("a label without text or pen", "", size);
  }
  for (std::size_t i = 0; i < plot.PensUsed.size(); ++i) {
    if (std::find(plot.PensUsed.begin() + static_cast<std::ptrdiff_t>(i) + 1, plot.PensUsed.end(), plot.PensUsed[i]) !=
        plot.PensUsed.end())
      Fail("a pen listed twice", std::to_string(plot.PensUsed[i]), size);
  }
}

// The plotter's coordinate range: the programs write nothing beyond it.
constexpr double Reach = 1 << 30;

void AppendNumber(std::string& out, double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc{}) std::abort();
  out.append(text, end);
}

// The strokes that lie in the plotter's range, rounded to whole units and
// written in the programs' commands, are read back as they were.
void CheckRoundTrip(const preview::Plot& plot, std::size_t size) {
  std::string stream =
      "\x1b"
      "E\x1b%0BIN;IP;IW;";
  if (plot.Rotation != 0) stream.append("RO").append(std::to_string(plot.Rotation)).append(";");
  std::vector<preview::Stroke> written;
  for (const preview::Stroke& stroke : plot.Strokes) {
    preview::Stroke rounded{stroke.Pen, stroke.WidthMm, {}};
    bool inside = true;
    for (const preview::Point& p : stroke.Points) {
      inside = inside && std::fabs(p.X) <= Reach && std::fabs(p.Y) <= Reach;
      rounded.Points.push_back({std::round(p.X), std::round(p.Y)});
    }
    if (!inside) continue;
    stream.append("SP").append(std::to_string(stroke.Pen)).append(";PW");
    AppendNumber(stream, stroke.WidthMm);
    stream.append(",").append(std::to_string(stroke.Pen)).append(";PU;PA");
    for (std::size_t i = 0; i < rounded.Points.size(); ++i) {
      stream.append(i == 1 ? ";PD;PA" : i == 0 ? "" : ",");
      AppendNumber(stream, rounded.Points[i].X);
      stream.append(",");
      AppendNumber(stream, rounded.Points[i].Y);
    }
    stream.append(";");
    written.push_back(std::move(rounded));
  }
  stream.append(
      "SP0;\x1b"
      "E");
  const preview::Plot again = preview::ReadPlotStream(stream);
  if (!again.Problems.empty()) Fail("a stream in the programs' commands not read whole", again.Problems.front(), size);
  if (again.Strokes.size() != written.size()) Fail("strokes lost or split on reading them back", "", size);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const preview::Stroke& a = written[i];
    const preview::Stroke& b = again.Strokes[i];
    if (a.Pen != b.Pen || a.WidthMm != b.WidthMm || a.Points.size() != b.Points.size())
      Fail("a stroke read back with another pen, width or length", "", size);
    for (std::size_t k = 0; k < a.Points.size(); ++k) {
      if (a.Points[k].X != b.Points[k].X || a.Points[k].Y != b.Points[k].Y)
        Fail("a stroke read back through other points", "", size);
    }
  }
}

// The checks of the SVG walk tens of kilobytes an input: they run on raw
// bytes and without coverage instrumentation (their branches say nothing of
// the code under test), or they would cost more than the writer.
#define UNTRACED __attribute__((no_sanitize("coverage")))

// The length of the UTF-8 sequence at `at`, or 0 when it is none.
UNTRACED std::size_t Utf8Length(const unsigned char* s, std::size_t size, std::size_t at) {
  const unsigned char lead = s[at];
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > size) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((s[at + k] & 0xC0) != 0x80) return 0;
  }
  return n;
}

UNTRACED bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_' || c == '.';
}

// Markup as the writer produces it: a declaration, then one element.
class SvgChecker {
 public:
  SvgChecker(std::string_view svg, std::size_t size) : d_(svg.data()), n_(svg.size()), size_(size) {}

  UNTRACED void Check() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(d_);
    for (std::size_t at = 0; at < n_;) {
      if ((bytes[at] < 0x20 && bytes[at] != '\n') || bytes[at] == 0x7F)
        Fail("a control byte in the SVG", Around(at), size_);
      const std::size_t length = Utf8Length(bytes, n_, at);
      if (length == 0) Fail("the SVG is no UTF-8", Around(at), size_);
      at += length;
    }
    if (!At("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) Fail("the SVG's declaration", Around(0), size_);
    at_ = sizeof "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" - 1;
    // The open elements' names; the writer nests a few deep.
    std::string_view open[16];
    std::size_t depth = 0;
    bool rootSeen = false;
    while (at_ < n_) {
      if (d_[at_] != '<') {
        if (depth == 0 && d_[at_] != '\n') Fail("text outside the root element", Around(at_), size_);
        if (d_[at_] == '&') Entity();
        ++at_;
        continue;
      }
      ++at_;
      if (at_ < n_ && d_[at_] == '/') {
        ++at_;
        const std::string_view name = Name();
        Expect('>');
        if (depth == 0 || open[depth - 1] != name) Fail("an end tag that closes no open element", Around(at_), size_);
        --depth;
        continue;
      }
      const std::string_view name = Name();
      if (depth == 0) {
        if (rootSeen || name != "svg") Fail("a second root, or a root that is no svg", Around(at_), size_);
        rootSeen = true;
      }
      if (!Attributes()) {
        if (depth == sizeof open / sizeof open[0]) Fail("elements nested deeper than the writer nests", name, size_);
        open[depth++] = name;
      }
    }
    if (!rootSeen || depth != 0) Fail("the SVG's root not closed", depth == 0 ? "" : open[depth - 1], size_);
  }

 private:
  std::string Around(std::size_t at) const {
    return std::string(d_ + (at < 40 ? 0 : at - 40), d_ + std::min(n_, at + 40));
  }

  UNTRACED bool At(std::string_view text) const {
    if (n_ - at_ < text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (d_[at_ + k] != text[k]) return false;
    }
    return true;
  }

  UNTRACED void Expect(char c) {
    if (at_ >= n_ || d_[at_] != c) Fail("broken markup", Around(at_), size_);
    ++at_;
  }

  UNTRACED std::string_view Name() {
    const std::size_t start = at_;
    while (at_ < n_ && IsNameChar(d_[at_])) ++at_;
    if (at_ == start) Fail("a tag without a name", Around(at_), size_);
    return {d_ + start, at_ - start};
  }

  UNTRACED void Entity() {
    for (std::string_view known : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
      if (At(known)) {
        at_ += known.size() - 1;
        return;
      }
    }
    Fail("an unknown entity or a bare '&'", Around(at_), size_);
  }

  // The attributes up to the end of a start tag; true when it closes itself.
  UNTRACED bool Attributes() {
    std::string_view names[16];
    std::size_t count = 0;
    for (;;) {
      if (at_ < n_ && d_[at_] == '>') {
        ++at_;
        return false;
      }
      if (At("/>")) {
        at_ += 2;
        return true;
      }
      Expect(' ');
      const std::string_view name = Name();
      for (std::size_t k = 0; k < count; ++k) {
        if (names[k] == name) Fail("an attribute given twice", Around(at_), size_);
      }
      if (count == sizeof names / sizeof names[0]) Fail("more attributes than the writer gives", Around(at_), size_);
      names[count++] = name;
      Expect('=');
      Expect('"');
      const std::size_t start = at_;
      bool letters = false;  // "nan" or "inf", as printf spells the values that are no number
      while (at_ < n_ && d_[at_] != '"') {
        if (d_[at_] == '<' || d_[at_] == '\n') Fail("markup in an attribute", Around(at_), size_);
        if (d_[at_] == '&') Entity();
        letters = letters || At("nan") || At("inf");
        ++at_;
      }
      if (letters) Fail("a number that is NaN or infinite", {d_ + start, at_ - start}, size_);
      Expect('"');
    }
  }

  const char* d_;
  std::size_t n_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const preview::Plot plot = preview::ReadPlotStream(bytes);
  CheckPlot(plot, size);
  CheckRoundTrip(plot, size);
  // The sheet and the moves from the input's length: the same bytes always
  // give the same picture, and every sheet is met.
  constexpr std::size_t sheets = sizeof worldplot::PaperSheets / sizeof worldplot::PaperSheets[0];
  const worldplot::PaperSheet& paper = worldplot::PaperSheets[size % sheets];
  const preview::SvgOptions options{
      .Program = "ovalboth",
      .Paper = {paper.Title, paper.Short, paper.Long, paper.ExtentShort, paper.ExtentLong},
      .Moves = size / sheets % 2 == 1};
  const std::string svg = preview::WriteSvg(plot, options);
  // A label's character is a reference of some 40 bytes; a glyph's
  // definition, once per size and character, some 100.
  if (svg.size() > 65536 + 128 * size) Fail("an SVG out of proportion to its stream", std::to_string(svg.size()), size);
  SvgChecker(svg, size).Check();
  return 0;
}
