// The fault table of a run in a window on a private X server: the server
// going away during the key wait, and the ending signals.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using displaytest::Process;
using displaytest::XServer;

constexpr double Patience = 10.0;

class WindowFault : public ::testing::Test {
 protected:
  // ovalboth in a window with a PNG beside it, in its key wait.
  void Start() {
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
    display_ = server_->Name();
    dir_ = testsupport::MakeTempDir();
    png_ = dir_ + "/a.png";
    program_ =
        std::make_unique<Process>(OVALBOTH_EXE, std::vector<std::string>{},
                                  std::vector<std::string>{"DISPLAY=" + display_, "GRAPH_DISPLAY=window,png:" + png_});
    const unsigned long window = displaytest::WaitForWindow(server_->Connection(), "ovalboth", Patience);
    ASSERT_NE(window, 0u) << "no window; stderr: " << program_->Stderr();
    ASSERT_GT(displaytest::WaitForEndMarker(server_->Connection(), window, Patience).width, 0)
        << "the end marker never showed";
  }
  void Stop() {
    program_.reset();
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }
  void TearDown() override { Stop(); }
  void ExpectPicture() {
    const displaytest::Image picture = displaytest::ReadPng(png_);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Process> program_;
  std::string display_, dir_, png_;
};

// The X server ends during the key wait: the run ends within a second with
// exit code 1, one line that names the display, and its picture; a
// termination signal right behind the loss ends it too. Many runs, since
// the loss can meet the program anywhere in its wait.
TEST_F(WindowFault, LostConnectionEndsTheRunWithItsPicture) {
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    Start();
    if (HasFatalFailure()) return;
    const bool terminateToo = run % 5 == 4;
    const auto lost = std::chrono::steady_clock::now();
    server_.reset();
    if (terminateToo) ::kill(program_->Pid(), SIGTERM);
    const int code = program_->Wait(Patience);
    ASSERT_NE(code, -1) << "the run did not end after the display went away";
    if (terminateToo) {
      EXPECT_TRUE(code == 1 || code == 128 + SIGTERM) << code;
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_FALSE(program_->Signalled());
      EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(1));
      // The one line; a sanitizer build may add its summary behind it.
      const std::string line = "ovalboth: lost the connection to display " + display_ + "\r\n";
      EXPECT_EQ(program_->Stderr().substr(0, line.size()), line);
    }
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
