// The plot tap: a copy of the stream for a reader in the same process, and
// the channel opened on no target for a stream that goes only there.
#include "internal.h"
#include "platform/run_files.h"

namespace worldplot {

namespace {
PlotTap tap{};
}  // namespace

void SetPlotTap(PlotTap newTap) {
  const CallGuard guard("SetPlotTap");
  if (guard.Refused()) return;
  tap = newTap;
}

void TapBytes(std::string_view bytes) {
  if (tap.Bytes != nullptr) tap.Bytes(tap.Context, bytes);
}

void TapEnd() {
  if (tap.End != nullptr) tap.End(tap.Context);
}

void SelectPlotTapOnly() {
  const CallGuard guard("SelectPlotTapOnly");
  if (guard.Refused()) return;
  if (const int code = CloseChannel(); code != 0) RunError(code, {loc::SelectPlotDevice, 1});
  ResumePlotWrites();
  PlotFile.Port = platform::PlotPort{};
  PlotFile.Port.Handle = -1;
  PlotFile.Name.Assign("");
  PlotFile.TapOnly = true;
  StartJob(false);
}

int16_t OpenRunFile(std::string_view name, std::string_view what) {
  const CallGuard guard("OpenRunFile");
  if (guard.Refused()) return -1;
  return static_cast<int16_t>(platform::OpenRunFile(name, what));
}

bool CompleteRunFile(int16_t file, std::string_view content) {
  const CallGuard guard("CompleteRunFile");
  if (guard.Refused()) return false;
  return platform::CompleteRunFile(file, content);
}

}  // namespace worldplot
