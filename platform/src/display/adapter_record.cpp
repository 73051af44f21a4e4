// The record adapter: every graphics call as one text line. The smallest
// adapter, and the one to copy for a new one: a record of its functions at
// the end, state private to the file, a row in the list in display.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/adapter.h"
#include "io/fd_io.h"

namespace platform::adapters {
namespace {

bool Open(Slot& slot) { return CreateFile(slot); }

void Drawn(Slot& slot, const Call& call) {
  if (!slot.open) return;
  if (!WriteRecordLine(slot.fd, call.name, call.args, call.argCount, call.text)) {
    ComplainErrno("cannot write the record to ", slot.file);
    // The rest of the run goes on without this record, and fails at its end.
    CloseFile(slot);
    slot.failed = true;
  }
}

// Every line is written once it is drawn; graphics put the file in place.
bool Finish(Slot& slot) { return !slot.failed; }

}  // namespace

bool WriteRecordLine(int fd, std::string_view name, const int16_t* args, std::size_t argCount,
                     const std::string_view* text) {
  // The name and up to four arguments of at most 7 characters each fit in
  // the head; a line that fits the buffer is built on the stack.
  char head[64];
  std::size_t used = 0;
  for (char c : name) {
    if (used < sizeof head - 1) head[used++] = c;
  }
  for (std::size_t i = 0; i < argCount && used < sizeof head - 8; ++i) {
    int n = std::snprintf(head + used, sizeof head - used, " %d", args[i]);
    if (n > 0) used += static_cast<std::size_t>(n);
  }
  char line[256];
  const std::size_t length = used + (text ? 1 + text->size() : 0) + 1;
  std::string longLine;
  char* out = line;
  if (length > sizeof line) {
    longLine.resize(length);
    out = longLine.data();
  }
  std::memcpy(out, head, used);
  std::size_t at = used;
  if (text) {
    out[at++] = ' ';
    if (!text->empty()) std::memcpy(out + at, text->data(), text->size());
    at += text->size();
  }
  out[at++] = '\n';
  const int failure = fdio::WriteAll(fd, out, at);
  if (failure != 0) errno = failure;
  return failure == 0;
}

extern const Adapter Record{.name = "record:",
                            .description = "every graphics call as one line in FILE",
                            .takesFile = true,
                            .open = Open,
                            .drawn = Drawn,
                            .finish = Finish,
                            .drop = CloseFile};

}  // namespace platform::adapters
