// The SVG picture of a read plot. Everything on the page is in plotter
// units: the picture's viewBox counts them, so the stream's coordinates are
// written as they are, under one transform that turns y upwards.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "fp_state.h"
#include "preview/preview.h"
#include "stroke_font.h"

namespace preview {

namespace {

// Pen colours on white paper: the screen's sixteen colours, with the ones
// too light for paper darkened (white is drawn black).
// clang-format off
constexpr std::string_view PenColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#7a7a7a",
    "#505050", "#4040ff", "#22aa22", "#109090", "#e03030", "#d030d0", "#b09000", "#000000",
};
// clang-format on

constexpr int Margin = 400;   // 10 mm of desk around the sheet
constexpr int PenBand = 560;  // below the sheet
constexpr int TextSize = 150;
constexpr int LineStep = 190;  // between the lines of the title above the sheet

class Svg {
 public:
  std::string out;

  Svg& Text(std::string_view text) {
    out.append(text);
    return *this;
  }
  // A number with at most one decimal, without a trailing ".0". From 2^52 on
  // a double holds whole numbers only, and it is written whole; a NaN or an
  // infinity, which no read plot holds, is written 0, so that the picture
  // stays one.
  Svg& Num(double value) {
    if (!std::isfinite(value)) value = 0;
    if (std::fabs(value) >= 0x1p52) {
      char text[400];
      const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
      out.append(text, error == std::errc{} ? end : text);
      return *this;
    }
    const long long tenths = std::llround(value * 10);
    if (tenths < 0) out.push_back('-');
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    out.append(std::to_string(magnitude / 10));
    if (magnitude % 10 != 0) {
      out.push_back('.');
      out.push_back(static_cast<char>('0' + magnitude % 10));
    }
    return *this;
  }
  // A number in a list: a space before it unless its sign separates it (the
  // test is Num's rounding, made without a conversion that could overflow).
  Svg& ListNum(double value) {
    if (!std::isfinite(value) || !(value * 10 <= -0.5)) out.push_back(' ');
    return Num(value);
  }
  // Text for an element's content or an attribute: markup characters as
  // entities, control bytes as '?'; the rest (UTF-8) as it is.
  Svg& Escaped(std::string_view text) {
    for (char c : text) {
      const auto code = static_cast<unsigned char>(c);
      if (c == '&') {
        out.append("&amp;");
      } else if (c == '<') {
        out.append("&lt;");
      } else if (c == '>') {
        out.append("&gt;");
      } else if (c == '"') {
        out.append("&quot;");
      } else if (code < 0x20 || code == 0x7F) {
        out.push_back('?');
      } else {
        out.push_back(c);
      }
    }
    return *this;
  }
};

// The value rounded to `decimals` decimals, as "%.*f" writes it in the default
// rounding mode: printf would round in whatever mode the caller has set,
// to_chars always to nearest, ties to even.
std::string Fixed(double value, int decimals) {
  char text[400];  // the largest double has 309 digits before the point
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return {text, error == std::errc{} ? end : text};
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string Mm(double units) { return Fixed(units / UnitsPerMm, 2); }

// The strokes of one pen at one width, as one path: each stroke a move and
// relative lines.
void StrokePath(Svg& svg, const std::vector<const Stroke*>& strokes) {
  const Stroke& first = *strokes.front();
  svg.Text("<path stroke=\"").Text(PenColour(first.Pen)).Text("\" stroke-width=\"");
  svg.Num(first.WidthMm * UnitsPerMm).Text("\" d=\"");
  for (const Stroke* stroke : strokes) {
    Point at = stroke->Points.front();
    svg.Text("M").Num(at.X).ListNum(at.Y).Text("l");
    bool firstPair = true;
    for (std::size_t i = 1; i < stroke->Points.size(); ++i) {
      const Point to = stroke->Points[i];
      const double dx = std::round((to.X - at.X) * 10) / 10;
      const double dy = std::round((to.Y - at.Y) * 10) / 10;
      if (firstPair) {
        svg.Num(dx);
        firstPair = false;
      } else {
        svg.ListNum(dx);
      }
      svg.ListNum(dy);
      at = {at.X + dx, at.Y + dy};
    }
  }
  svg.Text("\"/>\n");
}

// A glyph as path data in plotter units, for characters of the given size.
void GlyphPath(Svg& svg, std::string_view glyph, double sx, double sy) {
  bool startOfStroke = true;
  bool lineStarted = false;
  for (std::size_t k = 0; k < glyph.size(); ++k) {
    if (glyph[k] == ' ') {
      startOfStroke = true;
      continue;
    }
    const double x = (glyph[k] - '0') * sx;
    const double y = (glyph[k + 1] - '0' - font::Baseline) * sy;
    ++k;
    if (startOfStroke) {
      svg.Text("M").Num(x).ListNum(y);
      startOfStroke = false;
      lineStarted = false;
    } else {
      if (!lineStarted) {
        svg.Text("L").Num(x);
        lineStarted = true;
      } else {
        svg.ListNum(x);
      }
      svg.ListNum(y);
    }
  }
}

struct LabelSize {
  double width, height;
  auto operator<=>(const LabelSize&) const = default;
};

}  // namespace

std::string_view PenColour(int pen) { return PenColours[static_cast<std::size_t>(((pen % 16) + 16) % 16)]; }

std::string WriteSvg(const Plot& plot, const SvgOptions& options) {
  const DefaultFpState state;
  const Sheet& paper = options.Paper;
  const bool landscape = plot.Rotation == 90 || plot.Rotation == 270;
  const int sheetW = landscape ? paper.Long : paper.Short;
  const int sheetH = landscape ? paper.Short : paper.Long;
  const Box clip = HardClip(paper, plot.Rotation);
  const int clipW = static_cast<int>(clip.Xmax);
  const int clipH = static_cast<int>(clip.Ymax);
  const int width = sheetW + 2 * Margin;
  const int clipLeft = Margin + (sheetW - clipW) / 2;

  // Labels by size: each size has its own glyph definitions.
  std::map<LabelSize, std::pair<int, std::string>> sizes;  // id and the characters used
  for (const Label& label : plot.Labels) {
    auto [it, added] =
        sizes.try_emplace({label.CharWidth, label.CharHeight}, static_cast<int>(sizes.size()), std::string());
    for (char c : label.Text) {
      const char shown = font::Glyph(c) == font::Glyph('?') ? '?' : c;
      if (shown != ' ' && it->second.second.find(shown) == std::string::npos) it->second.second.push_back(shown);
    }
  }

  const Box extent = Extent(plot);
  const bool cut = !clip.Holds(extent);
  const std::string orientation =
      Join({landscape ? "landscape" : "portrait", plot.Rotation == 0 ? " (unrotated)" : " (RO",
            plot.Rotation == 0 ? "" : std::to_string(plot.Rotation), plot.Rotation == 0 ? "" : ")"});

  std::vector<std::string> lines;
  lines.push_back(Join({options.Program, " \u2014 ", paper.Name, " ", orientation}));
  if (!options.Note.empty()) lines.back().append(Join({" \u2014 ", options.Note}));
  lines.push_back(
      Join({std::to_string(plot.Strokes.size()), " strokes (", std::to_string(plot.Segments), " lines), ",
            std::to_string(plot.PenChanges), " pen changes, ", std::to_string(plot.Labels.size()), " labels"}));
  if (extent.Empty()) {
    lines.push_back("nothing drawn");
  } else {
    lines.push_back(Join({"extent ", Mm(extent.Xmax - extent.Xmin), " \u00d7 ", Mm(extent.Ymax - extent.Ymin),
                          " mm from (", Mm(extent.Xmin), ", ", Mm(extent.Ymin),
                          ") mm: ", cut ? "the plotter cuts what lies outside the hard-clip area" : "nothing cut"}));
  }
  lines.push_back(Join({"hard-clip area ", Mm(clipW), " \u00d7 ", Mm(clipH), " mm on the ", Mm(sheetW), " \u00d7 ",
                        Mm(sheetH), " mm sheet"}));
  if (!plot.Problems.empty()) {
    lines.push_back(Join({std::to_string(plot.Problems.size()), " not read, the first: ", plot.Problems.front()}));
  }
  const std::string title = Join({lines[0], " \u2014 ", lines[1]});
  const int titleBand = Margin + static_cast<int>(lines.size()) * LineStep;
  const int height = titleBand + sheetH + PenBand;
  const int clipTop = titleBand + (sheetH - clipH) / 2;

  Svg svg;
  svg.out.reserve(32768);
  svg.Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.Text(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
      "width=\"");
  svg.Text(Mm(width)).Text("mm\" height=\"").Text(Mm(height)).Text("mm\" viewBox=\"0 0 ");
  svg.Num(width).ListNum(height).Text("\">\n<title>").Escaped(title).Text("</title>\n<defs>\n");
  // The hard clip stops the pen's centre: a line along its edge keeps the
  // whole width of its ink.
  double widest = 0;
  for (const Stroke& stroke : plot.Strokes) widest = std::max(widest, stroke.WidthMm);
  const double pad = widest * UnitsPerMm / 2;
  svg.Text("<clipPath id=\"hardclip\"><rect x=\"").Num(-pad).Text("\" y=\"").Num(-pad).Text("\" width=\"");
  svg.Num(clipW + 2 * pad).Text("\" height=\"").Num(clipH + 2 * pad).Text("\"/></clipPath>\n");
  for (const auto& [size, entry] : sizes) {
    const double sx = size.width / font::GridWidth;
    const double sy = size.height / font::CapHeight;
    for (char c : entry.second) {
      svg.Text("<path id=\"f").Num(entry.first).Text("c").Num(static_cast<unsigned char>(c)).Text("\" d=\"");
      GlyphPath(svg, font::Glyph(c), sx, sy);
      svg.Text("\"/>\n");
    }
  }
  svg.Text("</defs>\n");

  // The desk, the sheet (its unprintable border tinted) and the hard-clip area.
  svg.Text("<rect width=\"").Num(width).Text("\" height=\"").Num(height).Text("\" fill=\"#d4d4d4\"/>\n");
  svg.Text("<rect x=\"").Num(Margin).Text("\" y=\"").Num(titleBand).Text("\" width=\"").Num(sheetW);
  svg.Text("\" height=\"").Num(sheetH).Text("\" fill=\"#f0f0f0\" stroke=\"#9a9a9a\" stroke-width=\"4\"/>\n");
  svg.Text("<rect x=\"").Num(clipLeft).Text("\" y=\"").Num(clipTop).Text("\" width=\"").Num(clipW);
  svg.Text("\" height=\"").Num(clipH).Text("\" fill=\"#ffffff\"/>\n");

  svg.Text("<g transform=\"matrix(1 0 0 -1 ").Num(clipLeft).ListNum(clipTop + clipH);
  svg.Text(")\" clip-path=\"url(#hardclip)\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
  if (options.Moves && !plot.Moves.empty()) {
    svg.Text("<path stroke=\"#2f78d0\" stroke-width=\"3\" stroke-dasharray=\"24 24\" opacity=\"0.45\" d=\"");
    for (const Move& move : plot.Moves) {
      svg.Text("M").Num(move.From.X).ListNum(move.From.Y).Text("L").Num(move.To.X).ListNum(move.To.Y);
    }
    svg.Text("\"/>\n");
  }
  // One path per pen and width, in the order they first draw.
  std::vector<std::pair<std::pair<int, double>, std::vector<const Stroke*>>> groups;
  std::map<std::pair<int, double>, std::size_t> groupOf;  // looked up, not searched: pens may be many
  for (const Stroke& stroke : plot.Strokes) {
    const auto [at, added] = groupOf.try_emplace({stroke.Pen, stroke.WidthMm}, groups.size());
    if (added) groups.push_back({at->first, {}});
    groups[at->second].second.push_back(&stroke);
  }
  for (const auto& group : groups) StrokePath(svg, group.second);

  for (const Label& label : plot.Labels) {
    const int id = sizes.at({label.CharWidth, label.CharHeight}).first;
    svg.Text("<g stroke=\"").Text(PenColour(label.Pen)).Text("\" stroke-width=\"");
    svg.Num(label.WidthMm * UnitsPerMm).Text("\" transform=\"translate(").Num(label.Origin.X);
    svg.ListNum(label.Origin.Y).Text(")");
    if (label.DirX != 1 || label.DirY != 0) {
      svg.Text(" rotate(").Text(Fixed(std::atan2(label.DirY, label.DirX) * 180 / 3.14159265358979323846, 3));
      svg.Text(")");
    }
    svg.Text("\">");
    for (std::size_t i = 0; i < label.Text.size(); ++i) {
      const char c = font::Glyph(label.Text[i]) == font::Glyph('?') ? '?' : label.Text[i];
      if (c == ' ') continue;
      svg.Text("<use xlink:href=\"#f").Num(id).Text("c").Num(static_cast<unsigned char>(c)).Text("\" x=\"");
      svg.Num(1.5 * label.CharWidth * static_cast<double>(i)).Text("\"/>");
    }
    svg.Text("</g>\n");
  }
  svg.Text("</g>\n");

  // The title above the sheet; what was not read, in red.
  svg.Text("<g font-family=\"sans-serif\" font-size=\"").Num(TextSize).Text("\" fill=\"#202020\">\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    svg.Text("<text x=\"").Num(Margin).Text("\" y=\"").Num(Margin / 2 + TextSize + LineStep * static_cast<double>(i));
    svg.Text(i == 4 ? "\" fill=\"#c00000\">" : "\">").Escaped(lines[i]).Text("</text>\n");
  }

  // The pen table below the sheet: each pen that drew, its colour and widths.
  std::map<int, std::vector<double>> widths;
  std::set<std::pair<int, double>> noted;
  const auto noteWidth = [&](int pen, double mm) {
    if (noted.insert({pen, mm}).second) widths[pen].push_back(mm);
  };
  for (const auto& group : groups) noteWidth(group.first.first, group.first.second);
  for (const Label& label : plot.Labels) noteWidth(label.Pen, label.WidthMm);
  const double rowY = titleBand + sheetH + PenBand / 2.0;
  svg.Text("<text x=\"").Num(Margin).Text("\" y=\"").Num(rowY + TextSize / 3.0).Text("\">pens</text>\n");
  double x = Margin + 3.5 * TextSize;
  for (int pen : plot.PensUsed) {
    std::string entry = Join({std::to_string(pen), " ", PenColour(pen)});
    for (double mm : widths[pen]) entry.append(Join({" ", Fixed(mm, 2), " mm"}));
    svg.Text("<path stroke=\"").Text(PenColour(pen)).Text("\" stroke-width=\"12\" d=\"M").Num(x).ListNum(rowY);
    svg.Text("h320\"/>\n<text x=\"").Num(x + 400).Text("\" y=\"").Num(rowY + TextSize / 3.0).Text("\">");
    svg.Escaped(entry).Text("</text>\n");
    x += 400 + TextSize * 0.6 * static_cast<double>(entry.size()) + 300;
  }
  svg.Text("</g>\n</svg>\n");
  return std::move(svg.out);
}

}  // namespace preview
