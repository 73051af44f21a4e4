// The fault table of a run in a window on a private X server: the server
// going away during the key wait, and the ending signals.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "display_harness.h"
#include "program_window.h"

namespace {

constexpr double Patience = 10.0;

class WindowFault : public displaytest::ProgramWindowTest {
 protected:
  // ovalboth in a window with a PNG beside it, in its key wait.
  void Start() {
    StartInWindow(OVALBOTH_EXE, "ovalboth", Patience);
    if (server_) display_ = server_->Name();
  }
  void ExpectPicture() {
    const displaytest::Image picture = displaytest::ReadPng(pngPath_);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
  }

  std::string display_;  // kept for the report after the server has gone
};

// The X server ends during the key wait: the run ends by itself with exit
// code 1, one line that names the display, and its picture; a
// termination signal right behind the loss ends it too. Many runs, since
// the loss can meet the program anywhere in its wait.
TEST_F(WindowFault, LostConnectionEndsTheRunWithItsPicture) {
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    Start();
    if (HasFatalFailure()) return;
    const bool terminateToo = run % 5 == 4;
    server_.reset();
    if (terminateToo) ::kill(program_->Pid(), SIGTERM);
    const int code = program_->Wait(Patience);
    ASSERT_NE(code, -1) << "the run did not end after the display went away";
    if (terminateToo) {
      EXPECT_TRUE(code == 1 || code == 128 + SIGTERM) << code;
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_FALSE(program_->Signalled());
      // The one line; a sanitizer build may add its summary behind it.
      const std::string line = "ovalboth: lost the connection to display " + display_ + "\r\n";
      EXPECT_EQ(program_->Stderr().substr(0, line.size()), line);
    }
    ExpectPicture();
    Stop();
  }
}

// Another client destroys the window (xdotool windowclose, a window manager
// that goes wrong): the program's next request on it is a protocol error,
// which ends the run as the loss of the display does, not with Xlib's lines.
TEST_F(WindowFault, WindowDestroyedByAnotherClientEndsTheRunWithItsPicture) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    Start();
    if (HasFatalFailure()) return;
    displaytest::DestroyWindow(server_->Connection(), window_);
    EXPECT_EQ(program_->Wait(Patience), 1);
    const std::string line = "ovalboth: lost the connection to display " + display_ + "\r\n";
    EXPECT_EQ(program_->Stderr().substr(0, line.size()), line) << program_->Stderr();
    ExpectPicture();
    Stop();
  }
}

// Every catchable signal whose default ends the process, sent during the
// key wait: the picture is finished, then the program dies by the signal.
TEST_F(WindowFault, EndingSignalsFinishThePicture) {
  for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGHUP, SIGRTMIN}) {
    SCOPED_TRACE(signal);
    Start();
    if (HasFatalFailure()) return;
    ::kill(program_->Pid(), signal);
    EXPECT_EQ(program_->Wait(Patience), 128 + signal) << program_->Stderr();
    EXPECT_TRUE(program_->Signalled());
    ExpectPicture();
    Stop();
  }
}

}  // namespace
