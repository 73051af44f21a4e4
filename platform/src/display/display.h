// The choice of the display adapters that show the screen, and the loops
// that open, tell, finish and drop them. The graphics operations are its
// only caller. Not installed.
//
// GRAPH_DISPLAY names the adapters, joined by commas:
//   window        the desktop window
//   term          the terminal on standard output, in the way it answers to;
//                 term:sixel, term:kitty and term:blocks force one
//   png:FILE      the last frame as a PNG, written when graphics close or the program ends
//   record:FILE   every graphics call as one text line
//   none          no adapter
// Unset (or empty), the program's default list (SetDefault) when it gave
// one, else the first adapter of the list that is available: the window when
// a display can be opened, else the terminal when standard output is one.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "display/adapter.h"
#include "platform/graphics.h"

namespace platform::display {

// Reads GRAPH_DISPLAY (or the list given to UseList) into the choice. True
// when at least one adapter is chosen; a bad value is reported on standard
// error and chooses none.
bool Choose();
// With allowed set, a Choose that finds GRAPH_DISPLAY unset and no adapter
// available chooses drawing without a screen instead of none: graphics open,
// one line on standard error says that nothing is shown, and key waits end at
// once. Reset clears it.
void AllowScreenless(bool allowed);
bool Chosen();     // Choose has run since the last Reset
bool AnyChosen();  // it chose at least one adapter
// No adapter was chosen: when GRAPH_DISPLAY was unset and none was
// available, says so on standard error with the hint of what to set.
void ReportNoneChosen();

enum class OpenResult { Ok, NotDetected, IoError };
// Opens every chosen adapter. On a failure, reported on standard error,
// the ones already opened are closed again: a file that cannot be made is an
// I/O error, a display that does not open was not there.
OpenResult Open();

void Drawn(const adapters::Call& call);  // every open adapter is told of a graphics call

// Every adapter that takes a file finished, then their files put in place,
// all or none; the displays close last, so that a display library that fails
// on the way out finds the files complete. False when one of them could not
// leave behind what it makes (reported on standard error); then no file of
// this run replaces one.
bool Finish();
void Drop();  // every open adapter closed without finishing

// Forgets the choice (dropping what is open); UseList's list, when given,
// is read by the next Choose in place of GRAPH_DISPLAY, empty brings
// GRAPH_DISPLAY back.
void Reset();
void UseList(std::string_view adapterList);

// The words GRAPH_DISPLAY takes, made from the adapter list (DisplayWords).
std::span<const DisplayWord> Words();
// The list read in place of an unset or empty GRAPH_DISPLAY, and the call
// that gave it, which a report about the list names; Reset keeps both.
void SetDefault(std::string_view adapterList, std::string_view setter);

// The descriptor an open adapter writes `file` through, -1 when none does.
int DescriptorOf(std::string_view file);

}  // namespace platform::display
