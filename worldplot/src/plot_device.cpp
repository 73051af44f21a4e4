// The choice of the plot device: the port names, the plot file prompt, and
// the reopening of the channel under the name chosen.
#include "internal.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/plot_port.h"

namespace worldplot {

namespace {

// A "tcp:" target's stall limit where none is given: a printer shows what it
// reads only as its network buffer empties, which a slow one takes a minute
// or more for.
constexpr uint32_t NetworkTimeoutSeconds = 300;

void CheckConsole(int code, uint16_t step) {
  if (code != 0) RunError(code, {loc::PlotPrompt, step});
}

// The library's records of a target spell out the platform's, value for value.
platform::PlotPortSettings PortSettings(const PlotTargetSettings& settings) {
  static_assert(static_cast<int>(SerialFlow::Query) == static_cast<int>(platform::SerialFlow::Query) &&
                static_cast<int>(SerialFlow::Xon) == static_cast<int>(platform::SerialFlow::Xon) &&
                static_cast<int>(SerialFlow::Rts) == static_cast<int>(platform::SerialFlow::Rts) &&
                static_cast<int>(SerialFlow::Off) == static_cast<int>(platform::SerialFlow::None));
  return {.Active = settings.Active,
          .Serial = settings.Serial,
          .Speed = settings.Speed,
          .Flow = static_cast<platform::SerialFlow>(settings.Flow),
          .TimeoutSeconds = settings.TimeoutSeconds};
}

// The two enumerations of a target's kind, mapped both ways by switches that
// name every kind and have no default: -Wswitch (an error in this build)
// stops a kind added to either side until both have it and both maps name
// it, and the round trips below pin each to the same value.
constexpr PlotTargetKind KindOf(platform::PlotTarget target) {
  using platform::PlotTarget;
  switch (target) {
    case PlotTarget::StandardOutput:
      return PlotTargetKind::StandardOutput;
    case PlotTarget::Printer:
      return PlotTargetKind::Printer;
    case PlotTarget::Serial:
      return PlotTargetKind::Serial;
    case PlotTarget::Path:
      return PlotTargetKind::Path;
    case PlotTarget::Device:
      return PlotTargetKind::Device;
    case PlotTarget::SerialLine:
      return PlotTargetKind::SerialLine;
    case PlotTarget::Network:
      return PlotTargetKind::Network;
    case PlotTarget::BadNetwork:
      return PlotTargetKind::BadNetwork;
  }
  return PlotTargetKind::BadNetwork;
}

constexpr platform::PlotTarget TargetOf(PlotTargetKind kind) {
  using platform::PlotTarget;
  switch (kind) {
    case PlotTargetKind::StandardOutput:
      return PlotTarget::StandardOutput;
    case PlotTargetKind::Printer:
      return PlotTarget::Printer;
    case PlotTargetKind::Serial:
      return PlotTarget::Serial;
    case PlotTargetKind::Path:
      return PlotTarget::Path;
    case PlotTargetKind::Device:
      return PlotTarget::Device;
    case PlotTargetKind::SerialLine:
      return PlotTarget::SerialLine;
    case PlotTargetKind::Network:
      return PlotTarget::Network;
    case PlotTargetKind::BadNetwork:
      return PlotTarget::BadNetwork;
  }
  return PlotTarget::BadNetwork;
}

// Every kind maps to the kind of the same value and back.
constexpr bool SameValuesBothWays() {
  for (int v = 0; v <= static_cast<int>(PlotTargetKind::BadNetwork); ++v) {
    const auto kind = static_cast<PlotTargetKind>(v);
    if (static_cast<int>(TargetOf(kind)) != v || KindOf(TargetOf(kind)) != kind) return false;
  }
  return true;
}
static_assert(SameValuesBothWays());

PlotTargetKind TargetKind(platform::PlotTarget target) { return KindOf(target); }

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

void OpenPlotChannel(std::string_view name, const platform::PlotPortSettings& settings) {
  ResumePlotWrites();
  if (const int code = CloseChannel(); code != 0) RunError(code, {loc::SelectPlotDevice, 1});
  if (const int code = OpenChannel(name, settings); code != 0) RunError(code, {loc::SelectPlotDevice, 2});
}

void SelectPlotDevice(int16_t kind) {
  const CallGuard guard("SelectPlotDevice");
  if (guard.Refused()) return;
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
      // The name is copied out first: opening assigns it again. A closed
      // port keeps the settings it was opened with.
      const ShortString<PlotNameMax> current = PlotFile.Name;
      const platform::PlotPortSettings settings = PlotFile.Port.Settings;
      OpenPlotChannel(current.View(), settings);
      break;
    }
  }
}

void SelectPlotTarget(std::string_view name, const PlotTargetSettings& settings) {
  const CallGuard guard("SelectPlotTarget");
  if (guard.Refused()) return;
  // A "tcp:" name is a printer's network port whatever the settings say: as
  // a file name it could only be a slip. Without settings of its own it gets
  // the programs' stall limit.
  PlotTargetSettings chosen = settings;
  const PlotTargetKind kind = ClassifyPlotTarget(name);
  if (!chosen.Active && (kind == PlotTargetKind::Network || kind == PlotTargetKind::BadNetwork)) {
    chosen = {.Active = true,
              .Serial = false,
              .Speed = settings.Speed,
              .Flow = settings.Flow,
              .TimeoutSeconds = settings.TimeoutSeconds != 0 ? settings.TimeoutSeconds : NetworkTimeoutSeconds};
  }
  // A plot sent from the command line is the run's work: without a display
  // that can be shown, the picture is drawn without a screen and the plot
  // goes out whole.
  if (chosen.Active) platform::DrawWithoutScreenWhenNoDisplay();
  PlotFileName.Assign(name);
  OpenPlotChannel(PlotFileName.View(), PortSettings(chosen));
}

PlotTargetKind ClassifyPlotTarget(std::string_view name) {
  return TargetKind(platform::ClassifyPlotName(name, platform::PlotNaming::CommandLine));
}

bool PlotTargetIsTerminal(std::string_view name) {
  return ClassifyPlotTarget(name) == PlotTargetKind::StandardOutput && platform::StandardOutputIsTerminal();
}

}  // namespace worldplot
