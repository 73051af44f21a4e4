// The display adapters behind the graphics operations. Each adapter's file
// exports one record, and display.cpp holds the one ordered list of them;
// adding an adapter is one file and one row there (its declaration beside
// the list). adapter_record.cpp is the smallest and reads as the template.
// Not installed.
//
// The order of the list is the order of the names in GRAPH_DISPLAY's error
// line, and the first adapter whose `available` says yes is the one used when
// GRAPH_DISPLAY is unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace platform::adapters {

// One adapter named in GRAPH_DISPLAY, as graphics keeps it. The adapter's
// functions may use `fd` as they like; graphics only reads `open`.
struct Slot {
  std::string file;     // the file named after the prefix, or the option after "name:"; else empty
  int fd = -1;          // the adapter's descriptor while open, else -1
  bool open = false;    // between a good open and its finish or drop
  bool failed = false;  // a write has failed and been reported; the file is not put in place
  // Where CreateFile writes: `place` is the path the file goes to at the
  // end (the file, or what its chain of symbolic links ends in); `temporary`
  // the named temporary file when the system has no unnamed ones, else empty.
  // `direct`: written as it is, a device or FIFO. `inPlace`: a regular file
  // in a directory that takes no new file, opened as `into`; fd is then a
  // scratch file whose content is copied into it at the end.
  std::string place;
  std::string temporary;
  bool direct = false;
  bool inPlace = false;
  int into = -1;
  bool onlyAside = false;  // never written in place: a directory that takes no new file refuses it
  std::string what;        // a run file's content in words ("the preview"), for its reports
  int member = -1;         // its number in the run's output set while it is written (aside, or into a device), else -1
};

// One graphics call, as it is passed to the adapters after it is made.
struct Call {
  std::string_view name;  // "LineTo", "SetColor", ...
  const int16_t* args;    // its integer arguments
  std::size_t argCount;
  const std::string_view* text;  // OutTextXY's text, else null
  bool drew;                     // the frame may have changed
};

// A word that may follow the name of an adapter that takes no file, after a
// colon ("term:sixel"); the one given is passed in slot.file.
struct Option {
  std::string_view word;
  std::string_view description;  // what the adapter shows with it, in a few words
};

// Everything about one adapter, in its own file, by field name; display.cpp
// lists the records and nothing else names an adapter.
struct Adapter {
  std::string_view name;                 // its word in GRAPH_DISPLAY, or its prefix ("png:") when it takes a file
  std::string_view description;          // what it shows, in a few words: --help and the manual page
  bool takesFile = false;                // the file name follows the prefix and must not be empty
  std::span<const Option> options = {};  // words after "name:"; empty: the name stands alone
  bool (*available)() = nullptr;         // can be shown without being asked for; null: only when named
  // Opens the adapter for slot.file (empty when it takes none) and sets
  // slot.open. False when it cannot, with one line on standard error.
  bool (*open)(Slot& slot) = nullptr;
  void (*drawn)(Slot& slot, const Call& call) = nullptr;  // after each graphics call; null: nothing to do
  // Leaves behind what the adapter makes and closes it; an adapter that
  // takes a file writes its last bytes and leaves slot.fd open, and graphics
  // then hands the file to the run's output set (ReadyFile) only when every
  // adapter has finished well, else drops it (CloseFile). False when that
  // failed, with one line on standard error.
  bool (*finish)(Slot& slot) = nullptr;
  void (*drop)(Slot& slot) = nullptr;  // closes without finishing: nothing more is written
  // Keys come from here while the adapter is open (display hands them to
  // the keyboard); null: it has none.
  const keyboard::KeySource* keys = nullptr;
};

// One line "PROGRAM: what subject reason" on standard error, ending in CR LF
// like every line the program writes there.
void Complain(std::string_view what, std::string_view subject, std::string_view reason);
// What to do when no display is there, after the line that says so.
extern const std::string_view NoDisplayHint;

// Why an adapter whose `available` said no was not there although the
// environment named its display ("cannot open display :1"); graphics reports
// the first one in place of "no display found" when no adapter is available.
void NoteUnavailable(std::string_view why);
std::string_view UnavailableNote();  // empty when none was noted
// Complain, with ": " and the text of errno as the reason.
void ComplainErrno(std::string_view what, std::string_view subject);

// Opens slot.file for writing into slot.fd, not inherited by child
// processes and never on a standard stream; slot.open set. A regular file,
// new or existing, is written under a temporary name in its directory (an
// unnamed file where the file system has them) and joins the run's output
// set: an existing file keeps its content until the whole set is put in
// place, and a run that fails or is killed leaves it as it was. The
// temporary files that killed runs left for the same place are removed. A
// symbolic link stays: the end of its chain gets the content, and is created
// when it is missing. An existing file in a directory that takes no new
// file, which the user may write, gets its content in place, copied from a
// scratch file when the run's files are put in place (only a failure of
// that last copy can leave it partial), unless slot.onlyAside. A device or
// FIFO is opened as it is; a FIFO without a reader is waited for, said once
// on standard error. False, reported as "cannot create FILE: REASON" (or
// "cannot make a temporary file beside FILE: REASON" when only that failed),
// when it cannot; with `reason`, that line is not written and its reason is
// set there ("cannot make a temporary file beside it: ..." for the second).
bool CreateFile(Slot& slot, std::string* reason = nullptr);

// The file written since CreateFile is complete: one written aside goes to
// the run's output set, which puts it in place with the others
// (outputset::PlaceIfAllReady); a device, a FIFO or a file written in place
// is closed, and a failing close counts as a failed write. slot.open
// cleared. False, with errno set, when that failed (nothing of the output
// set is put in place then).
bool ReadyFile(Slot& slot);

// Closes slot.fd, if open, without a report, and removes its temporary
// file: nothing of it is left, and nothing of the run's output set is put in
// place; slot.open cleared.
void CloseFile(Slot& slot);

// The files that are one file (the same device and inode, or the same name
// in the same directory when it does not exist yet; standard output and
// /dev/stdout, a pipe or FIFO included), or one of them that a plot port
// writes to: false with one line on standard error naming them. The last
// runFiles of slots are the run's files (run_files.cpp), whose empty name is
// standard output. A device (/dev/null, a terminal) is shared by any number.
// Looked at before any adapter opens.
bool FilesApart(const Slot* const* slots, std::size_t count, std::size_t runFiles);

// run_files.cpp: the run files open now, for FilesApart (at most max).
std::size_t OpenRunFiles(const Slot** slots, std::size_t max);

// One record line "Name a b c" (the arguments in decimal, one blank
// before each) and, when text is given, one blank and the text; then LF.
// The line goes out in one write, so the file is complete whenever the
// program ends. False with errno set when the write fails.
bool WriteRecordLine(int fd, std::string_view name, const int16_t* args, std::size_t argCount,
                     const std::string_view* text = nullptr);

// The frame as a 640 x 480 PNG with a 4-bit palette of the 16 colours,
// written to fd from its current offset. False when it fails, with the
// reason copied into reason (always terminated).
bool WritePng(int fd, char* reason, std::size_t reasonSize);

// The same PNG bytes into png (emptied first). False as WritePng.
bool EncodePng(std::string& png, char* reason, std::size_t reasonSize);
// A PNG of the same kind of `width` x `height` palette indices, row by row
// (a picture no larger than the frame), into png. False as WritePng.
bool EncodePng(std::string& png, std::string_view pixels, int width, int height, char* reason, std::size_t reasonSize);
// Whether `pixels` is a picture of `width` x `height` no larger than the
// frame, as EncodePng takes; if not, "no picture of that size" in reason.
bool PictureFitsTheFrame(std::string_view pixels, int width, int height, char* reason, std::size_t reasonSize);

}  // namespace platform::adapters
