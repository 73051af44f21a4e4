// The preview of a run: the stream's bytes gathered as the plot channel
// writes them, then read and drawn by the preview's reader and SVG writer.
#include "preview_run.h"

#include <cstdlib>
#include <string>

#include "preview/preview.h"

namespace oval {

namespace {

struct Capture {
  std::string stream;
  std::string program;
  bool moves = false;
  int16_t file = -1;
};

Capture capture;

void TakeBytes(void* context, std::string_view bytes) { static_cast<Capture*>(context)->stream.append(bytes); }

// The picture goes to a file of the run, opened at the start: it is put in
// place with the run's other files once the whole run has succeeded, and a
// failure has been said by the library.
void WritePreview(void* context) {
  const Capture& c = *static_cast<const Capture*>(context);
  const preview::Plot plot = preview::ReadPlotStream(c.stream);
  const worldplot::PaperSheet& paper = worldplot::ChosenPaper();
  const preview::Sheet sheet{paper.Title, paper.Short, paper.Long, paper.ExtentShort, paper.ExtentLong};
  // A resumed job's picture is what is left of it, and says so.
  std::string note = FittedScaleNote();
  if (worldplot::ResumeAt > 0) {
    note.append(note.empty() ? "" : "; ").append("what is left from byte ").append(std::to_string(worldplot::ResumeAt));
  }
  const std::string svg =
      preview::WriteSvg(plot, {.Program = c.program, .Paper = sheet, .Moves = c.moves, .Note = note});
  worldplot::SetPlotTap({});
  if (!worldplot::CompleteRunFile(c.file, svg)) std::exit(1);
}

}  // namespace

void StartPreview(const RunOptions& options) {
  capture.stream.clear();
  capture.stream.reserve(16384);
  capture.program = options.Program;
  capture.moves = options.PreviewMoves;
  // "-" is standard output.
  capture.file = worldplot::OpenRunFile(options.Preview == "-" ? std::string_view() : options.Preview, "the preview");
  if (capture.file < 0) std::exit(1);
  worldplot::SetPlotTap({TakeBytes, WritePreview, &capture});
}

}  // namespace oval
