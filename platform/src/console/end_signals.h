// The signals that end a run and the raw mode of a terminal on standard
// input, which they must undo. The ending signals are all those whose default
// action ends the process. Every key wait of the platform, on a terminal and
// in a window, ends a run through here, so a signal ends it the same way from
// both:
//   1. the handler restores the terminal at once and notes the signal;
//   2. the wait, woken by it, calls EndIfSignalled;
//   3. that ends the program through std::exit, whose handlers finish the
//      picture and the plot file as at a normal end;
//   4. the last exit handler then lets the process die by that same signal,
//      so a shell sees 128 + its number.
// Signals of a fault in the program itself (SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) restore the terminal and go on to their default
// action at once: nothing is finished after such a fault. So does a second
// ending signal, and any ending signal once the exit has begun (Ending), so
// that a run stuck in its exit still ends on SIGTERM. SIGHUP is the
// exception: the hang-ups of one closed terminal (its own and the kernel's)
// are one ending, and a hang-up during the exit lets the exit finish before
// the process dies by it.
//
// SIGTSTP restores the terminal before the process stops; when it goes on,
// raw mode comes back, whatever the shell did to the terminal meanwhile.
// Not installed.
#pragma once

namespace platform::endsignals {

// Raw mode of the terminal keys are read from (standard input): no echo, no line editing, Enter
// reads as CR, Ctrl-S and Ctrl-Q are keys; the signal keys still work.
// Nothing when standard input is not a terminal or is in raw mode already.
// The modes come back at exit, on an ending signal and with RestoreModes.
void EnterRawMode();
void RestoreModes();     // the modes from before raw mode; nothing when not in raw mode
bool StdinIsTerminal();  // the key input is a terminal: looked at once, then remembered

// Handlers for the ending signals, in place while at least one Catch is not
// yet undone by a Release. A signal is taken over only while its default
// action is in force: one the program ignores or handles itself is left
// alone. Release of the last Catch puts the earlier actions back.
void Catch();
void Release();

int Pending();  // the ending signal that has come, 0 if none
// How many times the process has gone on after a stop (SIGCONT, after
// Ctrl-Z or SIGSTOP) while the handlers were in place: a wait whose limit
// runs on the clock compares it before and after, so that the time stopped
// does not count against the limit.
unsigned Continues();
void EndIfSignalled();  // steps 3 and 4 above when a signal has come; else nothing
void Ending();          // the exit has begun: an ending signal now ends the process at once
bool IsEnding();        // Ending or EndIfSignalled has been called
// Ends the process now, without exit handlers, after restoring the
// terminal: by the pending signal when one has come, else with code.
[[noreturn]] void EndAtOnce(int code);

// A change of the terminal's window size (SIGWINCH), noted while watched:
// the wait that it wakes takes the note and draws again. Taken over only
// while its default action is in force; the watch's end puts it back.
void WatchResize(bool on);
bool Resized();     // a change has come and is not yet taken
bool TakeResize();  // Resized, and the note is cleared
// The process has gone on after a stop (SIGCONT) while the resize is
// watched: whatever was on the screen may have been written over.
bool Continued();
bool TakeContinued();  // Continued, and the note is cleared

// Blocks the ending signals (all but those of a fault) and the window size
// change for its lifetime. A wait sleeps with the mask from before it
// (SleepPoll in console/console_posix.h), so that they are let in only
// while it sleeps and none that comes just before the sleep is slept through.
class SleepMask {
 public:
  SleepMask();
  ~SleepMask();
  SleepMask(const SleepMask&) = delete;
  SleepMask& operator=(const SleepMask&) = delete;

  struct Outside;  // the mask from before, as the system keeps it
  const Outside& Before() const;

 private:
  // The mask from before, kept in place: room for any system's signal set
  // (end_signals_posix.cpp checks that its own fits).
  alignas(8) unsigned char outside_[128];
};

}  // namespace platform::endsignals
