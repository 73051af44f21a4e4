// Measurements taken in turn: every round runs each contender once, always
// in the same order, so that a slow spell of a shared machine falls on all of
// them alike instead of on whichever happened to run during it. A ratio is
// then taken round by round, of two runs a few milliseconds apart.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

// One run of a contender: the seconds it took, or a negative value when it
// failed.
using Contender = std::function<double()>;

// samples[c][r]: the seconds of contender c in round r.
using Samples = std::vector<std::vector<double>>;

// Runs `warmUp` rounds that are thrown away, then `rounds` that are kept.
// On the first failure it stops and returns false, with the samples so far.
bool RunInTurn(const std::vector<Contender>& contenders, int warmUp, int rounds, Samples& samples);

// The value below which the fraction `q` of the values lie (0.5: the median),
// interpolated between the two nearest.
double Quantile(std::vector<double> values, double q);

// a[r] / b[r] for every round r.
std::vector<double> PerRound(const std::vector<double>& a, const std::vector<double>& b);

// Counters `<name>` (the median), `<name>_q1` and `<name>_q3` (the quartiles).
void ReportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values);

// The same for samples in seconds, reported in milliseconds.
void ReportMilliseconds(benchmark::State& state, const std::string& name, const std::vector<double>& seconds);

}  // namespace benchsupport
