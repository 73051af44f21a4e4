// The choice of the plot device: the port names, the plot file prompt, and
// the reopening of the channel under the name chosen.
#include "internal.h"
#include "platform/console.h"

namespace worldplot {

namespace {

void CheckConsole(int code, uint16_t step) {
  if (code != 0) RunError(code, {loc::PlotPrompt, step});
}

void RunPrompt() {
  CheckConsole(platform::ClrScr(), 1);
  CheckConsole(platform::WriteLineEnd(), 2);
  CheckConsole(platform::WriteLineEnd(), 3);
  CheckConsole(platform::WriteText(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:"), 4);
  CheckConsole(platform::WriteLineEnd(), 5);
  CheckConsole(platform::WriteText(" z.B.: A:\\logar1.dat:   "), 6);
  std::size_t length = 0;
  const int code = platform::ReadLine(PlotFileName.Chars, sizeof PlotFileName.Chars, length);
  PlotFileName.Length = static_cast<uint16_t>(length < sizeof PlotFileName.Chars ? length : sizeof PlotFileName.Chars);
  CheckConsole(code, 7);
}

}  // namespace

void OpenPlotChannel(std::string_view name) {
  ResumePlotWrites();
  if (const int code = CloseChannel(); code != 0) RunError(code, {loc::SelectPlotDevice, 1});
  if (const int code = OpenChannel(name); code != 0) RunError(code, {loc::SelectPlotDevice, 2});
}

void SelectPlotDevice(int16_t kind) {
  switch (kind) {
    case 0:
      OpenPlotChannel("COM1");
      break;
    case 1:
      OpenPlotChannel("Lpt1");
      break;
    case 2: {
      // A prompt whose failure a client's handler took has no name to open.
      ResumePlotWrites();
      const uint32_t handled = HandledRunErrors();
      RunPrompt();
      if (HandledRunErrors() == handled) OpenPlotChannel(PlotFileName.View());
      break;
    }
    default: {
      // The name is copied out first: opening assigns it again.
      const ShortString<79> current = PlotFile.Name;
      OpenPlotChannel(current.View());
      break;
    }
  }
}

void SelectPlotTarget(std::string_view name) {
  PlotFileName.Assign(name);
  OpenPlotChannel(PlotFileName.View());
}

}  // namespace worldplot
