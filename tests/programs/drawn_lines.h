// What a plot stream draws, as the preview's reader reads it: each pen-down
// line with its pen and width and each label, in the order they are drawn.
// A stroke that a resume splits in two gives the same lines, so the parts of
// a job that stopped and went on can be compared with the whole job.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "preview/preview.h"

namespace drawnlines {

struct Drawing {
  std::vector<std::tuple<int, double, double, double, double, double>> lines;
  std::vector<std::tuple<int, double, double, std::string>> labels;
  std::size_t problems = 0;
};

inline Drawing Drawn(const std::string& stream) {
  const preview::Plot plot = preview::ReadPlotStream(stream);
  Drawing drawing;
  for (const preview::Stroke& stroke : plot.Strokes) {
    for (std::size_t i = 1; i < stroke.Points.size(); ++i) {
      const preview::Point a = stroke.Points[i - 1];
      const preview::Point b = stroke.Points[i];
      drawing.lines.emplace_back(stroke.Pen, stroke.WidthMm, a.X, a.Y, b.X, b.Y);
    }
  }
  for (const preview::Label& label : plot.Labels) {
    drawing.labels.emplace_back(label.Pen, label.Origin.X, label.Origin.Y, label.Text);
  }
  drawing.problems = plot.Problems.size();
  return drawing;
}

// The two parts drawn one after the other.
inline Drawing Joined(Drawing first, const Drawing& second) {
  first.lines.insert(first.lines.end(), second.lines.begin(), second.lines.end());
  first.labels.insert(first.labels.end(), second.labels.begin(), second.labels.end());
  first.problems += second.problems;
  return first;
}

}  // namespace drawnlines
