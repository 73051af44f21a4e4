// Files a program writes beside its plot and its pictures, such as a preview
// of the plot: opened when the run starts, so that a problem with one is known
// before anything is drawn or sent, compared with every other output when
// graphics start, and put in place with the run's other files once the whole
// run has succeeded. Every failure is one line on standard error, opened by
// the program's name; the caller then ends the run.
#pragma once

#include <string_view>

namespace platform {

// Opens the file `name` for what it will hold (`what`, "the preview": its
// lines say "cannot write the preview to NAME: REASON"); the empty name is
// standard output. A regular file is written aside and never in place: a
// missing directory, a file or directory the user may not write is refused
// now. A device is written as it is, and a FIFO is waited for until it has a
// reader, which is said once. The file's number, or -1 after its line.
int OpenRunFile(std::string_view name, std::string_view what);

// The whole content of the file opened as `file`, written and made ready to
// be put in place. False after its line when the write fails, or when
// putting the run's files in place failed (then nothing of the run is put
// in place).
bool CompleteRunFile(int file, std::string_view content);

// The run has failed (a runtime error of the plot channel): none of its files
// is put in place, neither the run files nor the pictures, the records and a
// command-line plot file; what they would have replaced stays as it was.
void AbandonRunFiles();

}  // namespace platform
