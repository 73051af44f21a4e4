// Drawing through the whole path: WorldLineTo maps and clamps each point and
// rasterizes the segment into the frame. Beside it the same segments stroked
// by cairo on a 640 x 480 image surface (no antialiasing, width 1, one stroke
// per segment), as the yardstick of a general-purpose rasterizer.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

#include "bench_support.h"
#include "screen/screen.h"
#include "worldplot/worldplot.h"

namespace {

using worldplot::DevicePoint;
using worldplot::WorldPoint;

constexpr std::size_t RandomCount = 1 << 14;  // a power of two: the index wraps by a mask

// Segments per second through WorldLineTo, one segment per iteration,
// walking the points in a cycle.
void RunWorldLineTo(benchmark::State& state, const std::vector<WorldPoint>& points) {
  const std::size_t count = points.size();
  std::size_t i = 0;
  worldplot::WorldMoveTo(points[count - 1]);
  for (auto _ : state) {
    worldplot::WorldLineTo(points[i], 15);
    if (++i == count) i = 0;
  }
  benchmark::DoNotOptimize(platform::screen::Frame);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_WorldLineToLong(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  RunWorldLineTo(state, benchsupport::RandomWorldPoints(RandomCount));
  benchsupport::ClosePlotQuietly();
}
BENCHMARK(BM_WorldLineToLong);

void BM_WorldLineToOval(benchmark::State& state) {
  benchsupport::OpenOvalbothPlot();
  RunWorldLineTo(state, benchsupport::OvalPoints());
  benchsupport::ClosePlotQuietly();
}
BENCHMARK(BM_WorldLineToOval);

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

// One cairo stroke per segment between pixel centres. Cairo is handed device
// points, so it does less than WorldLineTo: no mapping, no clamping.
void RunCairo(benchmark::State& state, bool oval, cairo_format_t format) {
  benchsupport::OpenOvalbothPlot();
  const std::vector<DevicePoint> device =
      ToDevice(oval ? benchsupport::OvalPoints() : benchsupport::RandomWorldPoints(RandomCount));
  benchsupport::ClosePlotQuietly();

  cairo_surface_t* surface = cairo_image_surface_create(format, platform::screen::Width, platform::screen::Height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  const std::size_t count = device.size();
  std::size_t i = 0;
  for (auto _ : state) {
    const DevicePoint a = device[i];
    const DevicePoint b = device[i + 1 == count ? 0 : i + 1];
    cairo_move_to(cr, a.X + 0.5, a.Y + 0.5);
    cairo_line_to(cr, b.X + 0.5, b.Y + 0.5);
    cairo_stroke(cr);
    if (++i == count) i = 0;
  }
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_CairoLongA8(benchmark::State& state) { RunCairo(state, false, CAIRO_FORMAT_A8); }
BENCHMARK(BM_CairoLongA8);

void BM_CairoLongRgb24(benchmark::State& state) { RunCairo(state, false, CAIRO_FORMAT_RGB24); }
BENCHMARK(BM_CairoLongRgb24);

void BM_CairoOvalA8(benchmark::State& state) { RunCairo(state, true, CAIRO_FORMAT_A8); }
BENCHMARK(BM_CairoOvalA8);

}  // namespace

BENCHMARK_MAIN();
