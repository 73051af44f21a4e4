// The preview of a run: the stream's bytes gathered as the plot channel
// writes them, then read and drawn by the preview's reader and SVG writer.
#include "preview_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "preview/preview.h"

namespace oval {

namespace {

struct Capture {
  std::string stream;
  std::string path;
  std::string program;
  bool moves = false;
};

Capture capture;

void TakeBytes(void* context, std::string_view bytes) { static_cast<Capture*>(context)->stream.append(bytes); }

void Fail(const Capture& c, const char* reason) {
  std::fprintf(stderr, "%s: cannot write the preview to %s: %s\r\n", c.program.c_str(), c.path.c_str(), reason);
  std::exit(1);
}

void WritePreview(void* context) {
  const Capture& c = *static_cast<const Capture*>(context);
  const preview::Plot plot = preview::ReadPlotStream(c.stream);
  const worldplot::PaperSheet& paper = worldplot::ChosenPaper();
  const preview::Sheet sheet{paper.Title, paper.Short, paper.Long, paper.ExtentShort, paper.ExtentLong};
  const std::string svg = preview::WriteSvg(plot, {.Program = c.program, .Paper = sheet, .Moves = c.moves});
  // An existing file is written over and then cut to the new length: emptying
  // it first costs the file system more than the whole preview (ext4 frees
  // and allocates its blocks again).
  std::FILE* file = std::fopen(c.path.c_str(), "r+b");
  if (file == nullptr) file = std::fopen(c.path.c_str(), "wb");
  if (file == nullptr) Fail(c, std::strerror(errno));
  const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) Fail(c, std::strerror(written ? errno : writeError));
  std::error_code error;
  if (std::filesystem::is_regular_file(c.path, error) && std::filesystem::file_size(c.path, error) > svg.size()) {
    std::filesystem::resize_file(c.path, svg.size(), error);
    if (error) Fail(c, error.message().c_str());
  }
  worldplot::SetPlotTap({});
}

}  // namespace

void StartPreview(const RunOptions& options) {
  capture.stream.clear();
  capture.stream.reserve(16384);
  capture.path = options.Preview;
  capture.program = options.Program;
  capture.moves = options.PreviewMoves;
  worldplot::SetPlotTap({TakeBytes, WritePreview, &capture});
}

}  // namespace oval
