// The run's files beside the adapters' (platform/run_files.h): each a slot
// like a picture's, opened by CreateFile, written at once at the end and
// handed to the run's output set.
#include "platform/run_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/adapter.h"
#include "io/fd_io.h"
#include "io/output_set.h"

namespace platform {
namespace {

struct RunFile {
  adapters::Slot slot;    // slot.what says what it holds
  bool toOutput = false;  // standard output, which is neither opened nor closed here
};

constexpr std::size_t MaxRunFiles = 4;
RunFile files[MaxRunFiles];

constexpr int StandardOutput = 1;
bool exitHandlerSet = false;

// A run that ends before a run file is complete has failed: nothing of the
// file is left, and nothing of the run is put in place.
void DropAtExit() {
  for (RunFile& f : files) {
    if (f.slot.open) adapters::CloseFile(f.slot);
  }
}

void Fail(const RunFile& f, std::string_view reason) {
  adapters::Complain("cannot write " + f.slot.what + " to ", f.toOutput ? "standard output" : f.slot.file,
                     std::string(": ") + std::string(reason));
}

}  // namespace

namespace adapters {

std::size_t OpenRunFiles(const Slot** slots, std::size_t max) {
  std::size_t count = 0;
  for (const RunFile& f : files) {
    if (count < max && (f.slot.open || f.toOutput)) slots[count++] = &f.slot;
  }
  return count;
}

}  // namespace adapters

int OpenRunFile(std::string_view name, std::string_view what) {
  if (!exitHandlerSet) {
    exitHandlerSet = true;
    std::atexit(DropAtExit);
  }
  for (std::size_t i = 0; i < MaxRunFiles; ++i) {
    RunFile& f = files[i];
    if (f.slot.open || f.toOutput) continue;
    f = RunFile{};
    f.slot.what = std::string(what);
    f.slot.file = std::string(name);
    f.toOutput = name.empty();
    if (f.toOutput) return static_cast<int>(i);
    f.slot.onlyAside = true;
    std::string reason;
    if (!adapters::CreateFile(f.slot, &reason)) {
      Fail(f, reason);
      return -1;
    }
    return static_cast<int>(i);
  }
  errno = EMFILE;
  adapters::Complain("cannot write ", what, std::string(": ") + std::strerror(errno));
  return -1;
}

bool CompleteRunFile(int file, std::string_view content) {
  if (file < 0 || static_cast<std::size_t>(file) >= MaxRunFiles) return false;
  RunFile& f = files[static_cast<std::size_t>(file)];
  const int fd = f.toOutput ? StandardOutput : f.slot.fd;
  if (const int err = fdio::WriteAll(fd, content.data(), content.size()); err != 0) {
    Fail(f, std::strerror(err));
    if (f.toOutput) {
      outputset::Drop(-1);
    } else {
      adapters::CloseFile(f.slot);
    }
    f.toOutput = false;
    return false;
  }
  if (f.toOutput) {
    f.toOutput = false;
    return true;
  }
  if (!adapters::ReadyFile(f.slot)) {
    Fail(f, std::strerror(errno));
    return false;
  }
  if (std::string failed; !outputset::PlaceIfAllReady(failed)) {
    adapters::ComplainErrno("cannot write ", failed);
    return false;
  }
  return true;
}

void AbandonRunFiles() { outputset::Drop(-1); }

}  // namespace platform
