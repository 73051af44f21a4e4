// A pen plotter on a pseudo-terminal, for the serial tests: a small buffer
// that the pen empties at a fixed rate, the buffer query ESC ".B" answered as
// a plotter does (free bytes in decimal, then CR; ESC ".L" with the buffer's
// size) or garbled, never or with
// noise on the line, optional XOFF/XON, the device-control instructions it
// gets (an abort throws its buffer away), a line that hangs up, and a count of
// the bytes that arrive when the buffer is full and are lost.
//
// A pseudo-terminal has no baud rate and no modem lines: bytes arrive as fast
// as the writer hands them over, and RTS/CTS cannot be shown. With a line
// speed set, the plotter models the line itself: it takes bytes off the
// pseudo-terminal no faster than the line carries them, and holds the port's
// output stopped (tcflow) while the line is busy, so that the writer waits as
// on a real port and no more than one write is on the line. Such a plotter
// keeps its own XON/XOFF handshake off until the device-control
// instructions switch it on (ESC ".I" with an XON character, ESC ".N" with an
// XOFF character): then it sends XOFF when fewer bytes than the threshold of
// ESC ".I" are free and XON once half the buffer is free again, and the line
// stops on the XOFF only when the port's IXON is on, as the kernel's flow
// control does: what is on the line then is the port's queue, of which no
// more than a UART's FIFO (16 bytes) still arrives; a port whose IXON the
// program clears again goes on, as a line held by XOFF does then. Without a
// line speed, bytes come as fast as the writer hands
// them over, faster than any XOFF sent in reply to its first bytes can come
// back; the tests of the kernel's flow control then stop the port before the
// program opens it (the kernel keeps a port stopped while IXON stays on).
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace plottertest {

// How the plotter answers ESC ".B".
enum class Answer {
  Right,    // the free bytes in decimal, then CR
  Garbled,  // digits among other bytes, then CR ("E10x24" CR)
  Never,    // nothing
  Chatter,  // nothing, but a noise byte on the line every 20 ms
  Huge,     // digits for more room than any plotter has ("99999999999" CR)
};

struct FakePlotterSetup {
  std::size_t buffer = 1024;     // bytes the plotter holds
  int microsecondsPerByte = 50;  // the pen's pace: 20,000 bytes per second
  Answer answer = Answer::Right;
  bool xoffAtStart = false;       // XOFF sent before the program opens the port ...
  int holdMilliseconds = 0;       // ... held this long from then on, then XON; below 0: to the end
  std::size_t penStopsAfter = 0;  // the pen stops once this many bytes are in (its buffer never empties); 0: never
  std::size_t hangUpAfter = 0;    // the line hangs up (the adapter is pulled) once this many bytes are in; 0: never
  int lineBytesPerSecond = 0;     // the line's pace (a tenth of its bit rate); 0: no line is modelled
  int answerMilliseconds = 0;     // how long the plotter takes to answer ESC ".B"
  std::size_t xoffAfter = 0;      // without a line: XOFF, never released, once this many bytes are in; 0: never
};

class FakePlotter {
 public:
  explicit FakePlotter(FakePlotterSetup setup);
  ~FakePlotter();
  FakePlotter(const FakePlotter&) = delete;
  FakePlotter& operator=(const FakePlotter&) = delete;

  const std::string& Path() const { return path_; }  // the serial port for the program
  int Port() const { return slave_; }                // the test's own descriptor of it, for its settings

  // Waits until nothing has arrived for a quarter second, then stops reading.
  void Finish();

  std::string stream;                      // the bytes taken into the buffer, in order (no queries)
  std::size_t lost = 0;                    // bytes that found the buffer full
  std::size_t queries = 0;                 // ESC ".B" seen
  std::size_t sizeQueries = 0;             // ESC ".L" seen (answered like ESC ".B", with the buffer's size)
  std::size_t arrivedWhileHeld = 0;        // bytes that arrived after XOFF was sent, before XON
  bool held = false;                       // XOFF was sent
  std::vector<std::string> instructions;   // device-control instructions other than ESC ".B", in order, without
                                           // their ESC (".I80;;17:", ".K")
  std::size_t discarded = 0;               // bytes in the buffer that an abort (ESC ".K") threw away
  termios modesBefore{};                   // the port's modes before the program opened it
  termios modesWhileSending{};             // the first other modes seen on it: the program's set-up (looked at
                                           // every millisecond and before each query is answered)
  bool modesSet = false;                   // modesWhileSending has been seen
  std::atomic<std::size_t> arrived{0};     // bytes off the line so far, readable while the program runs
  std::atomic<bool> penHasStopped{false};  // penStopsAfter bytes are in: what the buffer holds no longer changes
  std::size_t xoffsSent = 0;               // XOFFs of the plotter's own handshake (with a line speed)
  std::size_t lostBeforeAbort = 0;         // bytes lost before the first abort (ESC ".K")
  std::atomic<bool> xoffOut{false};        // the XOFF of xoffAfter has been sent

 private:
  void Serve();
  void Take(char c);   // one byte off the line
  void Store(char c);  // one byte of the plot into the buffer, or lost
  bool HangUpNow();
  void NoteModes();                                    // closes the line once hangUpAfter bytes are in; true then
  void NoteHandshake(const std::string& instruction);  // the handshake an ".I" or ".N" sets
  void Handshake();  // with a line: the handshake the instructions switched on, after each byte and pen step
  // With a line: takes what the line carries now; false once the line has
  // hung up.
  bool ServeLine(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& lastArrival);
  std::size_t Room(std::chrono::steady_clock::time_point now);  // bytes the line may carry now

  FakePlotterSetup setup_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  double fill_ = 0;
  int escape_ = 0;  // 0 data; 1 after ESC; 2 after ESC "."; 3 in an instruction's parameters
  // The plotter's own XON/XOFF handshake (with a line speed): the characters
  // the instructions named (0: none yet), the threshold, whether XOFF is out.
  char xonChar_ = 0;
  char xoffChar_ = 0;
  std::size_t threshold_ = 80;
  bool xoffOut_ = false;
  bool xoffHonoured_ = false;  // the port stops on the XOFF that is out
  bool ixonSet_ = false;       // the port's IXON, as the program set it last (its modes at the end: the
                               // last before them)
  bool lineOpen_ = true;       // the port's output goes on (tcflow)
  int emptyLooks_ = 0;         // looks in a row that found nothing on the line
  std::size_t fifoLeft_ = 0;   // bytes the line still carries after an XOFF the port holds to
  std::chrono::steady_clock::time_point lineStart_{};
  std::size_t carried_ = 0;  // bytes the line has carried since lineStart_
  std::string answer_;       // an answer that is still to go out, and when
  std::chrono::steady_clock::time_point answerAt_{};
  bool aborted_ = false;   // an ESC ".K" has come
  void NoteFlowControl();  // ixonSet_ from the port's modes now
};

// Waits, at most `within`, until ready() holds (the plotter has come to a
// state, mostly); false if it never does.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::seconds within = std::chrono::seconds(20)) {
  const auto limit = std::chrono::steady_clock::now() + within;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace plottertest
