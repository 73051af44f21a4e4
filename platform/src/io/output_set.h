// The run's output set: the files a run writes aside (a temporary file
// beside each one's place) and puts in place together, only once every one
// of them is complete. A failure of any of them leaves every place as it
// was. The display's files, the preview and a plot file join it; a device or
// a FIFO joins it too, with nothing to put in place, so that the set waits
// for it to be written whole. Not installed.
#pragma once

#include <string>

namespace platform::outputset {

// A new member of the set, being written. `name` is what reports call it;
// `temporary` the named temporary file it is written into, empty for an
// unnamed one. Its number, for the calls below.
int Join(const std::string& name, const std::string& temporary);

// The member's content is complete in fd, which the set takes over: an
// unnamed file, or the named temporary file (temporary) that is to replace
// place. With `into` (also taken over), a file written in place: fd is a
// scratch file whose content is copied into it, last of all. Once every
// member is ready they are all put in place (PlaceIfAllReady). When the set
// has been dropped, the file is dropped at once.
void Ready(int member, int fd, const std::string& place, const std::string& temporary, int into = -1);

// A member with nothing to put in place (a device or a FIFO, written as it
// went) has been written whole; once every member is ready, the others are
// put in place (PlaceIfAllReady).
void Done(int member);

// The member failed or was given up (-1: the run failed elsewhere): nothing
// of the set is put in place. Every ready member's file is removed now, the
// named temporary files of those still written too, and each that is ready
// later is dropped at once, until every member has ended; then a new set
// begins.
void Drop(int member);

// When every member is ready: each file gets its name beside its place and
// is closed (a close that fails is a lost write), and only when all of that
// went well are they all put in place: renamed, and last the files written
// in place get their content copied. True when that went well, or when
// there is nothing to do yet, or the set has been dropped; false with errno
// set and failedName the name of the member that failed, and nothing of the
// set put in place (as far as the last steps allow: a rename or a copy that
// fails after others have gone through leaves those).
bool PlaceIfAllReady(std::string& failedName);

// A member has failed: the set will put nothing in place.
bool Dropped();
// A set of this run has been dropped or could not be put in place: the run
// has failed, and said so.
bool EverFailed();

}  // namespace platform::outputset
