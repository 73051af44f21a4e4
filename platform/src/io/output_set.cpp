// The run's output set: who is still writing, and the placing of all of
// them in one go. The system is reached only through the file placer.
#include "io/output_set.h"

#include <cerrno>
#include <vector>

#include "io/fd_io.h"
#include "io/file_placer.h"

namespace platform::outputset {
namespace {

enum class State : unsigned char { Writing, Ready, Ended };

struct Member {
  std::string name;
  State state = State::Writing;
  int fd = -1;
  std::string place;
  std::string temporary;
  int into = -1;  // a file written in place, which gets fd's content at the end
};

struct Set {
  std::vector<Member> members;
  bool dropped = false;
};
Set set;
bool everFailed = false;

// The member's file given up: closed, and its name removed when it has one.
void Discard(Member& m) {
  if (m.fd >= 0) fileplacer::Close(m.fd);
  if (m.into >= 0) fileplacer::Close(m.into);
  m.into = -1;
  if (!m.temporary.empty()) fileplacer::Remove(m.temporary);
  m.fd = -1;
  m.temporary.clear();
  m.state = State::Ended;
}

// Once every member has ended, the next Join begins a new set.
void EndIfDone() {
  for (const Member& m : set.members) {
    if (m.state != State::Ended) return;
  }
  set = Set{};
}

}  // namespace

int Join(const std::string& name, const std::string& temporary) {
  EndIfDone();
  set.members.push_back(Member{name, State::Writing, -1, {}, temporary, -1});
  return static_cast<int>(set.members.size() - 1);
}

void Ready(int member, int fd, const std::string& place, const std::string& temporary, int into) {
  if (member < 0 || static_cast<std::size_t>(member) >= set.members.size()) {
    Member stray{{}, State::Ready, fd, place, temporary, into};
    Discard(stray);
    return;
  }
  Member& m = set.members[static_cast<std::size_t>(member)];
  m.fd = fd;
  m.place = place;
  m.temporary = temporary;
  m.into = into;
  m.state = State::Ready;
  if (set.dropped) Discard(m);
}

void Done(int member) { Ready(member, -1, {}, {}); }

void Drop(int member) {
  set.dropped = true;
  everFailed = true;
  for (Member& m : set.members) {
    if (m.state == State::Ready) Discard(m);
    // A file still written keeps its descriptor with its owner; its name
    // goes now, in case the run ends before the owner drops it.
    if (m.state == State::Writing && !m.temporary.empty()) fileplacer::Remove(m.temporary);
    if (m.state == State::Writing) m.temporary.clear();
  }
  if (member >= 0 && static_cast<std::size_t>(member) < set.members.size()) {
    Member& m = set.members[static_cast<std::size_t>(member)];
    if (m.state == State::Writing) m.state = State::Ended;
  }
  EndIfDone();
}

bool Dropped() { return set.dropped; }
bool EverFailed() { return everFailed; }

bool PlaceIfAllReady(std::string& failedName) {
  if (set.dropped || set.members.empty()) return true;
  for (const Member& m : set.members) {
    if (m.state == State::Writing) return true;
  }
  // Every file named and closed first: only a set that is whole on disk
  // replaces anything. A close that fails is a write a network file system
  // or a quota has lost. After EINTR the descriptor is gone all the same,
  // and nothing is known lost.
  int err = 0;
  Member* failed = nullptr;
  // A scratch file stays open: its content is copied at the end. A member
  // with no place (a device) has nothing to name or place.
  for (Member& m : set.members) {
    if (m.state != State::Ready || m.into >= 0 || m.place.empty()) continue;
    if (m.temporary.empty()) err = fileplacer::NameTemporary(m.fd, m.place, m.temporary);
    if (fdio::CloseWritten(m.fd) != 0 && errno != EINTR && err == 0) err = errno;
    m.fd = -1;
    if (err != 0) {
      failed = &m;
      break;
    }
  }
  for (Member& m : set.members) {
    if (failed != nullptr || m.state != State::Ready || m.into >= 0 || m.place.empty()) continue;
    err = fileplacer::Replace(m.temporary, m.place);
    if (err != 0) {
      failed = &m;
    } else {
      m.temporary.clear();
    }
  }
  // A file written in place cannot be replaced in one step: it gets its
  // content last, when everything else has gone well.
  for (Member& m : set.members) {
    if (failed != nullptr || m.state != State::Ready || m.into < 0) continue;
    err = fileplacer::CopyInto(m.fd, m.into);
    const int into = m.into;
    m.into = -1;
    if (fdio::CloseWritten(into) != 0 && errno != EINTR && err == 0) err = errno;
    if (err != 0) failed = &m;
  }
  for (Member& m : set.members) {
    if (m.state == State::Ready) Discard(m);
  }
  if (failed != nullptr) failedName = failed->name;
  if (failed != nullptr) everFailed = true;
  set = Set{};
  errno = err;
  return failed == nullptr;
}

}  // namespace platform::outputset
