// Drawing through the whole path: WorldLineTo maps and clamps each point and
// rasterizes the segment into the frame. Beside it the same segments stroked
// by cairo on a 640 x 480 image surface (no antialiasing, width 1, one stroke
// per segment), as the yardstick of a general-purpose rasterizer.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_support.h"
#include "in_turn.h"
#include "internal.h"
#include "platform/graphics.h"
#include "screen/screen.h"
#include "worldplot/worldplot.h"

namespace {

using worldplot::DevicePoint;
using worldplot::WorldPoint;

constexpr std::size_t RandomCount = 1 << 14;  // a power of two: the index wraps by a mask

// The mapping alone, to tell its share from the rasterizer's.
void BM_WorldToDevice(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  const std::vector<WorldPoint> points = benchsupport::RandomWorldPoints(RandomCount);
  std::size_t i = 0;
  DevicePoint screen{};
  DevicePoint plotter{};
  for (auto _ : state) {
    worldplot::WorldToDevice(points[i], screen, plotter);
    benchmark::DoNotOptimize(screen);
    i = (i + 1) & (RandomCount - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  benchsupport::ClosePlotQuietly();
}
BENCHMARK(BM_WorldToDevice);

// The cheapest call, SetScreenPort (one assignment), for what holding the
// library costs a call: inside an open plot (argument 1) the thread's own
// test and a count; with no plot open (0) the call takes the library and
// frees it again.
void BM_SmallestCall(benchmark::State& state) {
  if (state.range(0) == 1) benchsupport::OpenOvalbothPlot();
  for (auto _ : state) {
    worldplot::SetScreenPort();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  benchsupport::ClosePlotQuietly();
}
BENCHMARK(BM_SmallestCall)->Arg(1)->Arg(0);

// The device points of the same segments, mapped once.
std::vector<DevicePoint> ToDevice(const std::vector<WorldPoint>& points) {
  std::vector<DevicePoint> device(points.size());
  DevicePoint plotter{};
  for (std::size_t i = 0; i < points.size(); ++i) worldplot::WorldToDevice(points[i], device[i], plotter);
  return device;
}

// The frame rasterizer alone on the same long segments.
void BM_ScreenDrawLineLong(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  const std::vector<DevicePoint> device = ToDevice(benchsupport::RandomWorldPoints(RandomCount));
  benchsupport::ClosePlotQuietly();
  std::size_t i = 0;
  for (auto _ : state) {
    const DevicePoint a = device[i];
    const DevicePoint b = device[(i + 1) & (RandomCount - 1)];
    platform::screen::DrawLine(a.X, a.Y, b.X, b.Y, 15);
    i = (i + 1) & (RandomCount - 1);
  }
  benchmark::DoNotOptimize(platform::screen::Frame);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScreenDrawLineLong);

// A batch of segments drawn one after the other through a cycle of points,
// resuming where the previous batch of the same cycle stopped.
struct Cycle {
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t Advance() {
    const std::size_t at = next;
    if (++next == count) next = 0;
    return at;
  }
};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// `batch` segments through WorldLineTo, in seconds. The move to the batch's
// first point is not timed: the other cycles drew elsewhere in between.
double WorldLineBatch(const std::vector<WorldPoint>& points, Cycle& cycle, std::size_t batch) {
  worldplot::WorldMoveTo(points[cycle.next == 0 ? cycle.count - 1 : cycle.next - 1]);
  const auto start = Clock::now();
  for (std::size_t n = 0; n < batch; ++n) worldplot::WorldLineTo(points[cycle.Advance()], 15);
  return Since(start);
}

// A cairo image surface of the frame's size, drawing one stroke per segment
// between pixel centres: no antialiasing, width 1. Cairo is handed device
// points, so it does less than WorldLineTo: no mapping, no clamping.
struct CairoCanvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  explicit CairoCanvas(cairo_format_t format)
      : surface(cairo_image_surface_create(format, platform::screen::Width, platform::screen::Height)),
        cr(cairo_create(surface)) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  }
  ~CairoCanvas() {
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  double Batch(const std::vector<DevicePoint>& device, Cycle& cycle, std::size_t batch) {
    const auto start = Clock::now();
    for (std::size_t n = 0; n < batch; ++n) {
      const DevicePoint a = device[cycle.Advance()];
      const DevicePoint b = device[cycle.next];
      cairo_move_to(cr, a.X + 0.5, a.Y + 0.5);
      cairo_line_to(cr, b.X + 0.5, b.Y + 0.5);
      cairo_stroke(cr);
    }
    return Since(start);
  }
};

// WorldLineTo against cairo on the same segments, the long random ones and
// the oval's short ones, in turn: a batch of each of the five per round. The
// batches are about a millisecond each (cairo's fewer segments take as long
// as ours); the ratios are of segments a second, round by round.
constexpr std::size_t OursLongBatch = 2048;
constexpr std::size_t CairoLongBatch = 256;
constexpr std::size_t OursOvalBatch = 8192;
constexpr std::size_t CairoOvalBatch = 1024;
constexpr int LineRounds = 1000;

void BM_LinesAgainstCairo(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  const std::vector<WorldPoint> longPoints = benchsupport::RandomWorldPoints(RandomCount);
  const std::vector<WorldPoint> ovalPoints = benchsupport::OvalPoints();
  const std::vector<DevicePoint> longDevice = ToDevice(longPoints);
  const std::vector<DevicePoint> ovalDevice = ToDevice(ovalPoints);
  Cycle oursLong{longPoints.size()}, oursOval{ovalPoints.size()};
  Cycle a8Long{longDevice.size()}, rgbLong{longDevice.size()}, a8Oval{ovalDevice.size()};
  CairoCanvas a8(CAIRO_FORMAT_A8);
  CairoCanvas rgb(CAIRO_FORMAT_RGB24);
  const std::vector<benchsupport::Contender> contenders{
      [&] { return WorldLineBatch(longPoints, oursLong, OursLongBatch); },
      [&] { return a8.Batch(longDevice, a8Long, CairoLongBatch); },
      [&] { return rgb.Batch(longDevice, rgbLong, CairoLongBatch); },
      [&] { return WorldLineBatch(ovalPoints, oursOval, OursOvalBatch); },
      [&] { return a8.Batch(ovalDevice, a8Oval, CairoOvalBatch); },
  };
  benchsupport::Samples samples;
  for (auto _ : state) benchsupport::RunInTurn(contenders, 20, LineRounds, samples);
  benchmark::DoNotOptimize(platform::screen::Frame);
  benchsupport::ClosePlotQuietly();

  // Segments a second of each batch.
  const std::size_t batches[] = {OursLongBatch, CairoLongBatch, CairoLongBatch, OursOvalBatch, CairoOvalBatch};
  std::vector<std::vector<double>> rates(samples.size());
  for (std::size_t c = 0; c < samples.size(); ++c) {
    for (double seconds : samples[c]) rates[c].push_back(static_cast<double>(batches[c]) / seconds);
  }
  // Cairo's faster format in each round.
  std::vector<double> cairoLong(rates[1].size());
  for (std::size_t r = 0; r < cairoLong.size(); ++r) cairoLong[r] = std::max(rates[1][r], rates[2][r]);
  state.counters["rounds"] = LineRounds;
  benchsupport::ReportSpread(state, "ours_long", rates[0]);
  benchsupport::ReportSpread(state, "cairo_long_a8", rates[1]);
  benchsupport::ReportSpread(state, "cairo_long_rgb24", rates[2]);
  benchsupport::ReportSpread(state, "ours_oval", rates[3]);
  benchsupport::ReportSpread(state, "cairo_oval_a8", rates[4]);
  benchsupport::ReportSpread(state, "long_per_cairo", benchsupport::PerRound(rates[0], cairoLong));
  benchsupport::ReportSpread(state, "oval_per_cairo", benchsupport::PerRound(rates[3], rates[4]));
}
BENCHMARK(BM_LinesAgainstCairo)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// WorldLineTo as it is but for the one-thread guard, a call of its own as
// the library's is.
[[gnu::noipa]] void UnguardedWorldLineTo(WorldPoint p, int16_t colour) {
  DevicePoint screenPoint{};
  DevicePoint plotterPoint{};
  worldplot::MapToDevice(p, screenPoint, plotterPoint);
  platform::SetColor(colour);
  platform::LineTo(screenPoint.X, screenPoint.Y);
  if (worldplot::PlotterOn) worldplot::PlotterLineTo(plotterPoint, colour);
}

// What the one-thread guard costs a curve: WorldLineTo on the oval's
// segments against the same call without the guard, in turn, 1000 rounds of
// a batch of each (plotter off). The ratio is the guarded call's time over
// the unguarded one's.
void BM_GuardOnOvalSegments(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  const std::vector<WorldPoint> points = benchsupport::OvalPoints();
  Cycle guarded{points.size()}, bare{points.size()};
  const auto bareBatch = [&] {
    const auto start = Clock::now();
    for (std::size_t n = 0; n < OursOvalBatch; ++n) UnguardedWorldLineTo(points[bare.Advance()], 15);
    return Since(start);
  };
  const std::vector<benchsupport::Contender> contenders{
      [&] { return WorldLineBatch(points, guarded, OursOvalBatch); },
      bareBatch,
  };
  benchsupport::Samples samples;
  for (auto _ : state) benchsupport::RunInTurn(contenders, 20, LineRounds, samples);
  benchmark::DoNotOptimize(platform::screen::Frame);
  benchsupport::ClosePlotQuietly();
  std::vector<double> nsGuarded, nsBare;
  for (double seconds : samples[0]) nsGuarded.push_back(seconds * 1e9 / static_cast<double>(OursOvalBatch));
  for (double seconds : samples[1]) nsBare.push_back(seconds * 1e9 / static_cast<double>(OursOvalBatch));
  benchsupport::ReportSpread(state, "guarded_ns", nsGuarded);
  benchsupport::ReportSpread(state, "bare_ns", nsBare);
  benchsupport::ReportSpread(state, "guarded_per_bare", benchsupport::PerRound(samples[0], samples[1]));
}
BENCHMARK(BM_GuardOnOvalSegments)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
