// The reader of the plot stream: PCL escape sequences around HP-GL/2
// commands, interpreted as a pen plotter does, into strokes, pen-up moves and
// labels.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "fp_state.h"
#include "preview/preview.h"

namespace preview {

namespace {

// Box::Add for the preview's own loops, which hold a DefaultFpState already.
void AddPoint(Box& box, Point p) {
  if (box.Empty()) {
    box.Xmin = box.Xmax = p.X;
    box.Ymin = box.Ymax = p.Y;
    return;
  }
  box.Xmin = std::min(box.Xmin, p.X);
  box.Xmax = std::max(box.Xmax, p.X);
  box.Ymin = std::min(box.Ymin, p.Y);
  box.Ymax = std::max(box.Ymax, p.Y);
}

}  // namespace

// The comparisons read subnormals as zero where the caller has set MXCSR so.
void Box::Add(Point p) {
  const DefaultFpState state;
  AddPoint(*this, p);
}

bool Box::Holds(const Box& inner) const {
  const DefaultFpState state;
  return inner.Empty() || (inner.Xmin >= Xmin && inner.Xmax <= Xmax && inner.Ymin >= Ymin && inner.Ymax <= Ymax);
}

namespace {

// What IN sets: 0.35 mm for every pen, characters 0.19 cm wide and 0.27 cm
// high, text along the x axis.
constexpr double DefaultWidthMm = 0.35;
constexpr double DefaultCharWidth = 0.19 * 10 * UnitsPerMm;
constexpr double DefaultCharHeight = 0.27 * 10 * UnitsPerMm;
constexpr char LabelEnd = '\x03';
// The largest magnitude of a parameter: a plotter's integers run to 2^30. A
// number beyond it, and the NaN and the infinities from_chars also reads, is
// noted and not used, so that every value the reader keeps is finite, fits
// an int where a pen or an angle is meant, and stays finite when added up.
constexpr double NumberReach = 1 << 30;

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) { Initialize(); }

  Plot Read() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '\x1b') {
        Escape();
      } else if (!hpgl_) {
        Problem("a byte outside HP-GL/2 mode", at_);
        ++at_;
      } else if (c == ';' || c == ' ' || c == '\r' || c == '\n' || c == '\t') {
        ++at_;
      } else if (IsLetter(c) && at_ + 1 < s_.size() && IsLetter(s_[at_ + 1])) {
        Command();
      } else {
        // Appended, not "..." + string: GCC 12 warns falsely on the latter.
        std::string what = "the byte ";
        Problem(what.append(ByteName(c)), at_);
        ++at_;
      }
    }
    return std::move(plot_);
  }

 private:
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static char Upper(char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; }

  // A byte as the reader's notes show it: printable ASCII quoted, else in hex.
  static std::string ByteName(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) return std::string("'") + c + "'";
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[code >> 4] + digits[code & 15];
  }

  void Problem(const std::string& what, std::size_t offset) {
    plot_.Problems.push_back(what + " at byte " + std::to_string(offset));
  }

  void Initialize() {
    position_ = {0, 0};
    down_ = false;
    relative_ = false;
    std::fill(std::begin(widths_), std::end(widths_), DefaultWidthMm);
    charWidth_ = DefaultCharWidth;
    charHeight_ = DefaultCharHeight;
    dirX_ = 1;
    dirY_ = 0;
    // A reset after drawing leaves the plot's rotation as it was drawn in.
    if (plot_.Strokes.empty() && plot_.Labels.empty()) plot_.Rotation = 0;
    open_ = false;
  }

  // ESC "E" (reset), ESC "%0B" (HP-GL/2 mode); ESC "%0A" and ESC "%1A" back to PCL.
  void Escape() {
    const std::size_t start = at_;
    ++at_;
    if (at_ < s_.size() && s_[at_] == 'E') {
      ++at_;
      hpgl_ = false;
      Initialize();
      return;
    }
    if (at_ + 2 < s_.size() && s_[at_] == '%') {
      const std::string_view code = s_.substr(at_ + 1, 2);
      if (code == "0B" || code == "1B") {
        at_ += 3;
        hpgl_ = true;
        return;
      }
      if (code == "0A" || code == "1A") {
        at_ += 3;
        hpgl_ = false;
        return;
      }
    }
    Problem("an unknown escape sequence", start);
  }

  // Numbers behind a mnemonic, separated by commas or spaces, up to the
  // terminator ";" or the next mnemonic.
  std::vector<double> Parameters() {
    std::vector<double> values;
    for (;;) {
      while (at_ < s_.size() && (s_[at_] == ',' || s_[at_] == ' ')) ++at_;
      if (at_ == s_.size()) break;
      const char c = s_[at_];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) break;
      const char* begin = s_.data() + at_ + (c == '+' ? 1 : 0);
      double value = 0;
      const auto [end, error] = std::from_chars(begin, s_.data() + s_.size(), value);
      // Past the number's text; a sign or a point that begins none is one byte.
      const std::size_t next = std::max(static_cast<std::size_t>(end - s_.data()), at_ + 1);
      const char* refused = nullptr;
      if ((error != std::errc{} && error != std::errc::result_out_of_range) || std::isnan(value)) {
        refused = "a bad number";
      } else if (error != std::errc{} || !(std::fabs(value) <= NumberReach)) {
        refused = "a number out of range";
      }
      if (refused != nullptr) {
        Problem(refused, at_);
        at_ = next;
        break;
      }
      at_ = next;
      values.push_back(value);
    }
    if (at_ < s_.size() && s_[at_] == ';') ++at_;
    return values;
  }

  void Command() {
    const std::size_t start = at_;
    const std::string name{Upper(s_[at_]), Upper(s_[at_ + 1])};
    at_ += 2;
    if (name == "LB") {
      LabelCommand(start);
      return;
    }
    const std::vector<double> p = Parameters();
    const auto count = [&](std::size_t low, std::size_t high) {
      if (p.size() >= low && p.size() <= high) return true;
      Problem(name + " with " + std::to_string(p.size()) + " parameters", start);
      return false;
    };
    if (name == "IN") {
      if (count(0, 1)) Initialize();
    } else if (name == "IP" || name == "IW") {
      // Only the defaults: P1 and P2 at the hard-clip corners, the window all of it.
      count(0, 0);
    } else if (name == "VS" || name == "FS") {
      // Speed and force change how the pen draws, not what.
      count(0, 2);
    } else if (name == "SP") {
      if (count(0, 1)) SelectPen(p.empty() ? 0 : static_cast<int>(p[0]));
    } else if (name == "RO") {
      if (!count(0, 1)) return;
      const int angle = p.empty() ? 0 : static_cast<int>(p[0]);
      if (angle % 90 != 0 || angle < 0 || angle > 270) {
        Problem("RO " + std::to_string(angle), start);
      } else if (!plot_.Strokes.empty() || !plot_.Labels.empty()) {
        Problem("RO after drawing", start);
      } else {
        plot_.Rotation = angle;
      }
    } else if (name == "PW") {
      if (!count(0, 2)) return;
      const double width = p.empty() ? DefaultWidthMm : p[0];
      if (p.size() == 2) {
        widths_[PenSlot(static_cast<int>(p[1]))] = width;
      } else {
        std::fill(std::begin(widths_), std::end(widths_), width);
      }
    } else if (name == "PU" || name == "PD") {
      down_ = name == "PD";
      if (!down_) open_ = false;
      MoveThrough(p, start);
    } else if (name == "PA" || name == "PR") {
      relative_ = name == "PR";
      MoveThrough(p, start);
    } else if (name == "SI") {
      if (!count(0, 2) || p.size() == 1) return;
      charWidth_ = p.empty() ? DefaultCharWidth : p[0] * 10 * UnitsPerMm;
      charHeight_ = p.empty() ? DefaultCharHeight : p[1] * 10 * UnitsPerMm;
    } else if (name == "DI") {
      if (!count(0, 2) || p.size() == 1) return;
      const double run = p.empty() ? 1 : p[0];
      const double rise = p.empty() ? 0 : p[1];
      const double length = std::hypot(run, rise);
      if (length == 0) {
        Problem("DI 0,0", start);
        return;
      }
      dirX_ = run / length;
      dirY_ = rise / length;
    } else {
      Problem("the unknown command " + name, start);
    }
  }

  static std::size_t PenSlot(int pen) { return static_cast<std::size_t>(std::clamp(pen, 0, 255)); }

  void SelectPen(int pen) {
    if (pen != pen_) ++plot_.PenChanges;
    pen_ = pen;
  }

  void MoveThrough(const std::vector<double>& p, std::size_t start) {
    if (p.size() % 2 != 0) Problem("an odd number of coordinates", start);
    for (std::size_t k = 0; k + 1 < p.size(); k += 2) {
      const Point to = relative_ ? Point{position_.X + p[k], position_.Y + p[k + 1]} : Point{p[k], p[k + 1]};
      MoveTo(to);
    }
  }

  void MoveTo(Point to) {
    const Point from = position_;
    position_ = to;
    if (!down_ || pen_ <= 0) {
      open_ = false;
      if (from.X != to.X || from.Y != to.Y) plot_.Moves.push_back({from, to});
      return;
    }
    ++plot_.Segments;
    NotePen(pen_);
    const double width = widths_[PenSlot(pen_)];
    if (open_) {
      Stroke& last = plot_.Strokes.back();
      if (last.Pen == pen_ && last.WidthMm == width) {
        last.Points.push_back(to);
        return;
      }
    }
    plot_.Strokes.push_back({pen_, width, {from, to}});
    open_ = true;
  }

  // A set beside the list: a stream may draw with as many pens as it has
  // commands, and a search of the list on each line would take quadratic time.
  void NotePen(int pen) {
    if (pensNoted_.insert(pen).second) plot_.PensUsed.push_back(pen);
  }

  // The text up to ETX, drawn from the pen's position; the pen ends behind
  // the last character cell, up.
  void LabelCommand(std::size_t start) {
    const std::size_t end = s_.find(LabelEnd, at_);
    if (end == std::string_view::npos) {
      Problem("a label without its end", start);
      at_ = s_.size();
      return;
    }
    const std::string_view text = s_.substr(at_, end - at_);
    at_ = end + 1;
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) Problem("a control byte in a label", start);
    }
    open_ = false;
    if (pen_ > 0 && !text.empty()) {
      NotePen(pen_);
      plot_.Labels.push_back(
          {pen_, widths_[PenSlot(pen_)], position_, charWidth_, charHeight_, dirX_, dirY_, std::string(text)});
    }
    const double advance = 1.5 * charWidth_ * static_cast<double>(text.size());
    position_ = {position_.X + advance * dirX_, position_.Y + advance * dirY_};
  }

  std::string_view s_;
  std::size_t at_ = 0;
  Plot plot_;
  bool hpgl_ = false;
  Point position_{};
  bool down_ = false;
  bool relative_ = false;
  bool open_ = false;  // the last stroke may go on
  int pen_ = -1;       // none in hand before the first "SP"
  double widths_[256] = {};
  double charWidth_ = 0;
  double charHeight_ = 0;
  double dirX_ = 1;
  double dirY_ = 0;
  std::set<int> pensNoted_;
};

}  // namespace

Plot ReadPlotStream(std::string_view stream) {
  const DefaultFpState state;
  return Reader(stream).Read();
}

Box Extent(const Plot& plot) {
  const DefaultFpState state;
  Box box;
  for (const Stroke& stroke : plot.Strokes) {
    for (const Point& p : stroke.Points) AddPoint(box, p);
  }
  for (const Label& label : plot.Labels) {
    for (const auto& line : LabelStrokes(label)) {
      for (const Point& p : line) AddPoint(box, p);
    }
  }
  return box;
}

Box HardClip(const Sheet& sheet, int rotation) {
  const bool across = rotation == 90 || rotation == 270;
  return {0, 0, static_cast<double>(across ? sheet.ClipLong : sheet.ClipShort),
          static_cast<double>(across ? sheet.ClipShort : sheet.ClipLong)};
}

}  // namespace preview
