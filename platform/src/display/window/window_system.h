// What the window asks of the operating system, in its own terms: libraries
// loaded at run time and the functions looked up in them, standard error put
// aside while a library may write lines of its own, a coarse clock, the
// probe of an X server under a deadline, and the waits on a display
// connection. window_posix.cpp implements it;
// the window's other files call the system only through here. Not installed.
#pragma once

#include <cstring>
#include <string>

namespace platform::window {

// How a library is loaded.
enum class Loading {
  Now,           // every function resolved at once, its names kept to itself
  Lazy,          // functions resolved when first called, its names kept to itself
  AlreadyThere,  // only found when another library has loaded it already: nothing is loaded
};

// The library of that file name, loaded; null when it is not there or does not load.
void* OpenLibrary(const char* name, Loading loading);
void CloseLibrary(void* library);
// The address of a function or variable the library exports; null when it has none of that name.
void* FindSymbol(void* library, const char* name);
// The file of the loaded library that holds symbol, into file; false when it cannot be told.
bool LibraryFileOf(const void* symbol, std::string& file);

// fn set to the library's function of that name; false, fn untouched, when it has none.
template <typename F>
bool Lookup(void* library, const char* name, F& fn) {
  void* p = FindSymbol(library, name);
  if (!p) return false;
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  std::memcpy(&fn, &p, sizeof fn);
  return true;
}

// Standard error on the null device while a library may write its own lines.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  int saved_ = -1;
};

// While SDL starts and makes the window, what it would start for a window
// that shows one picture and reads keys, and that costs the start most, is
// left out: where no session bus is named (DBUS_SESSION_BUS_ADDRESS unset),
// libdbus would run dbus-launch to start one; where no compose table is
// named (XCOMPOSEFILE unset), Xlib's own input method would read the
// locale's whole table of compose sequences; where Mesa's software
// renderer is not told its threads (LP_NUM_THREADS unset), it starts one
// for each core to enlarge one texture of at most a screen's size. Each is
// named as absent (the threads as 2) for that time, and unset again after;
// what the user has set is left alone.
class LeanStart {
 public:
  LeanStart();
  ~LeanStart();
  LeanStart(const LeanStart&) = delete;
  LeanStart& operator=(const LeanStart&) = delete;

 private:
  bool bus_ = false, compose_ = false, threads_ = false;  // set here, so unset by the destructor
};

// The pages of a buffer the program is about to fill, mapped for writing
// in one go where the system can (Linux's MADV_POPULATE_WRITE), in place of
// a fault for each page as it is first written; nothing where it cannot.
void Prefault(void* buffer, std::size_t bytes);

// Coarse monotonic clock in nanoseconds: cheap, good to a few milliseconds.
long NowNs();

// Sleeps until the display connection (its descriptor) has something to
// read, an ending signal comes, or timeoutMs has passed; returns at once when
// an ending signal has come already. A signal cannot slip in between the
// look and the sleep.
void WaitForConnection(int connection, int timeoutMs);

// Waits until the descriptor has something to read (or has closed), at most
// timeoutMs; false when the time ran out first.
bool WaitReadable(int fd, int timeoutMs);

// How a display server met the program's probe.
enum class Answer {
  Answered,     // it replied, or closed the connection: its library will not wait forever
  Silent,       // it took the connection and said nothing within the deadline
  Unreachable,  // nothing takes the connection there: the display's library says so in its own time
};

// Connects to X server number `display` on `host` as Xlib would (empty or
// "unix": this machine's local socket, then TCP to localhost unless
// `localOnly`; another host: TCP, port 6000 + display), sends the
// connection setup without credentials, and waits for the first byte of the
// reply, all within deadlineMs. The connection of a server that answered
// is left open in `kept` (else -1): an X server that has no other client
// would reset itself when it closed, and keep SDL's connection waiting.
Answer ProbeXServer(const std::string& host, int display, bool localOnly, int deadlineMs, int& kept);
// Closes a connection the probe kept; nothing for -1.
void CloseProbe(int connection);

}  // namespace platform::window
