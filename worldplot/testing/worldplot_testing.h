// Hooks that let tests start the library afresh in-process: the
// worldplot_testing library, which only tests, benchmarks and fuzz targets
// link. Not installed.
#pragma once

namespace worldplot::testing {

// Every plot-state variable back to zero, the start state, and the plot
// channel closed without writing what it holds; the runtime error handler
// and the display choice back to the defaults.
void ResetPlotState();

}  // namespace worldplot::testing
