#include "in_turn.h"

#include <algorithm>
#include <cmath>

namespace benchsupport {

bool RunInTurn(const std::vector<Contender>& contenders, int warmUp, int rounds, Samples& samples) {
  samples.assign(contenders.size(), {});
  for (auto& s : samples) s.reserve(static_cast<std::size_t>(rounds));
  for (int round = -warmUp; round < rounds; ++round) {
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      const double seconds = contenders[c]();
      if (seconds < 0) return false;
      if (round >= 0) samples[c].push_back(seconds);
    }
  }
  return true;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double part = at - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * part;
}

std::vector<double> PerRound(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios(std::min(a.size(), b.size()));
  for (std::size_t r = 0; r < ratios.size(); ++r) ratios[r] = a[r] / b[r];
  return ratios;
}

void ReportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  state.counters[name] = Quantile(values, 0.5);
  state.counters[name + "_q1"] = Quantile(values, 0.25);
  state.counters[name + "_q3"] = Quantile(values, 0.75);
}

void ReportMilliseconds(benchmark::State& state, const std::string& name, const std::vector<double>& seconds) {
  std::vector<double> ms(seconds);
  for (double& x : ms) x *= 1e3;
  ReportSpread(state, name, ms);
}

}  // namespace benchsupport
