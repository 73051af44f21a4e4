// The list of display adapters, and what the adapters that write files share.
#include "adapters.h"

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fd_io.h"

namespace platform::adapters {

// The one list of adapters. Its order is that of GRAPH_DISPLAY's error line,
// and the first available one is the default.
const Adapter* const List[] = {&Window, &Terminal, &Png, &Record};
const std::size_t ListSize = sizeof List / sizeof List[0];

void Complain(std::string_view what, std::string_view subject, std::string_view reason) {
  std::fprintf(stderr, "%s: %.*s%.*s%.*s\n", program_invocation_short_name, static_cast<int>(what.size()),
               what.data(), static_cast<int>(subject.size()), subject.data(), static_cast<int>(reason.size()),
               reason.data());
}

void ComplainErrno(std::string_view what, std::string_view subject) {
  const std::string reason = std::string(": ") + std::strerror(errno);
  Complain(what, subject, reason);
}

bool CreateFile(Slot& slot) {
  int fd;
  do {
    fd = ::open(slot.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // A closed standard stream must not be taken over by a picture: the
  // console would then write its reports into it.
  if (fd >= 0) fd = fdio::MoveAboveStandardStreams(fd);
  if (fd < 0) {
    ComplainErrno("cannot create ", slot.file);
    return false;
  }
  slot.fd = fd;
  slot.open = true;
  return true;
}

void CloseFile(Slot& slot) {
  if (slot.fd >= 0) ::close(slot.fd);
  slot.fd = -1;
  slot.open = false;
}

}  // namespace platform::adapters
