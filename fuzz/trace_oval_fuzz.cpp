// The programs' tracer with any parameters (NaN, infinities, equal weights,
// N zero or negative) drawing into the memory frame of the screen, in the
// world window of either program or of any scale. Every point is clamped
// into the World, and a NaN coordinate maps to 0, so nothing may be drawn
// outside the box from (0, 0) to the World's far screen corner.
#include <cstdlib>

#include "fuzz_input.h"
#include "internal.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "screen/screen.h"
#include "worldplot_testing.h"

using namespace worldplot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
  // The frame only: the PNG would be written at CloseGraph, which never comes.
  platform::testing::UseAdapters("png:/dev/null");

  const bool one = in.Flag();
  const oval::Variant& program = one ? ovalone::Program : ovalboth::Program;
  ScaleCm = program.ScaleCm;
  World.Xmin = program.Xmin;
  World.Ymin = program.Ymin;
  if (in.Flag()) {  // a world of the fuzzer's own, kept to positive scales
    const Extended scale = std::fabs(in.Value());
    if (std::isfinite(scale) && scale > 1e-3L && scale < 1e3L) ScaleCm = scale;
  }
  OpenGraphicsDefault("");
  SetWorldFromScale(ScaleCm);
  SetScreenPort();
  SetPlotterPort();
  ComputeMaps();

  const Extended alpha = in.Value(), beta = in.Value(), c = in.Value(), e = in.Value();
  const Extended t0 = in.Value(), t1 = in.Value();
  // 32767 draws 32768 lines a branch, three cosines or sines a point: some
  // 30 ms for both branches in a release build, but about 3 s in this
  // instrumented one, nearly all of it in Cos and Sin's wide arithmetic.
  const int16_t n = in.Int16();
  oval::TraceOval(program, alpha, beta, c, e, t0, t1, n);
  if (PenColor != 15) std::abort();

  DevicePoint far{};
  DevicePoint unused{};
  WorldToDevice({World.Xmax, World.Ymin}, far, unused);
  // Row by row with memcmp: a per-pixel loop in this instrumented file would
  // cost more than the tracing.
  static const uint8_t blank[platform::screen::Width] = {};
  for (int y = 0; y < platform::screen::Height; ++y) {
    const uint8_t* row = platform::screen::Frame[y];
    const int from = y > far.Y ? 0 : far.X + 1;
    if (from < platform::screen::Width &&
        std::memcmp(row + from, blank, static_cast<std::size_t>(platform::screen::Width - from)) != 0)
      std::abort();
  }
  platform::testing::ResetGraphics();
  return 0;
}
