// The display adapters behind the graphics operations. Each adapter's file
// exports one record, and adapters.cpp holds the one ordered list of them;
// adding an adapter is one file and one row there. adapter_record.cpp is the
// smallest and reads as the template. Not installed.
//
// The order of the list is the order of the names in GRAPH_DISPLAY's error
// line, and the first adapter whose `available` says yes is the one used when
// GRAPH_DISPLAY is unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::adapters {

// One adapter named in GRAPH_DISPLAY, as graphics keeps it. The adapter's
// functions may use `fd` as they like; graphics only reads `open`.
struct Slot {
  std::string file;   // the file named after the prefix, or the option after "name:"; else empty
  int fd = -1;        // the adapter's descriptor while open, else -1
  bool open = false;  // between a good open and its finish or drop
};

// One graphics call, as it is passed to the adapters after it is made.
struct Call {
  std::string_view name;                 // "LineTo", "SetColor", ...
  const int16_t* args;                   // its integer arguments
  std::size_t argCount;
  const std::string_view* text;          // OutTextXY's text, else null
  bool drew;                             // the frame may have changed
};

struct Adapter {
  std::string_view name;     // its word in GRAPH_DISPLAY, or its prefix ("png:") when it takes a file
  bool takesFile;            // the file name follows the prefix and must not be empty
  bool (*available)();       // can be shown without being asked for; null: only when named
  // Opens the adapter for slot.file (empty when it takes none) and sets
  // slot.open. False when it cannot, with one line on standard error.
  bool (*open)(Slot& slot);
  void (*drawn)(Slot& slot, const Call& call);   // after each graphics call; null: nothing to do
  // Leaves behind what the adapter makes (a picture, a complete file) and
  // closes it. False when that failed, with one line on standard error.
  bool (*finish)(Slot& slot);
  void (*drop)(Slot& slot);  // closes without finishing: nothing more is written
  bool (*keyPressed)();      // keys come from this adapter while it is open; null: it has none
  char (*readKey)();
  // Words that may follow the name of an adapter that takes no file, after a
  // colon ("term:sixel"), blank-separated; the one given is passed in
  // slot.file. Empty: the name stands alone.
  std::string_view options = {};
};

// The records, one in each adapter's file.
extern const Adapter Window;
extern const Adapter Png;
extern const Adapter Record;
extern const Adapter Terminal;

// All of them, in order (adapters.cpp).
extern const Adapter* const List[];
extern const std::size_t ListSize;

// The open adapter that keys come from, null when none is open (graphics.cpp).
const Adapter* OpenKeySource();

// One line "PROGRAM: what subject reason" on standard error.
void Complain(std::string_view what, std::string_view subject, std::string_view reason);
// Complain, with ": " and the text of errno as the reason.
void ComplainErrno(std::string_view what, std::string_view subject);

// Creates path for writing, emptied, not inherited by child processes and
// never on a standard stream, into slot.fd; slot.open set. False, reported
// as "cannot create FILE: REASON", when it cannot.
bool CreateFile(Slot& slot);

// Closes slot.fd, if open, without a report; slot.open cleared.
void CloseFile(Slot& slot);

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

}  // namespace platform::adapters
