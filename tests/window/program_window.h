// A real program in a window on its own X server, its picture going to a PNG
// as well, brought to its key wait. What the window tests and the window
// fault table share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display_harness.h"
#include "support/test_support.h"

namespace displaytest {

// The screenshot of a width x height window is the frame with every pixel a
// square of `scale` x `scale`, centred, and black around it.
inline ::testing::AssertionResult ShowsFrame(const Image& frame, const Image& shot, int scale, int width, int height) {
  if (frame.width != 640 || frame.height != 480) return ::testing::AssertionFailure() << "no 640 x 480 frame";
  if (shot.width != width || shot.height != height)
    return ::testing::AssertionFailure() << "window is " << shot.width << " x " << shot.height << ", expected " << width
                                         << " x " << height;
  const int left = (width - 640 * scale) / 2, top = (height - 480 * scale) / 2;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= left && x < left + 640 * scale && y >= top && y < top + 480 * scale;
      const Rgb8 want = inside ? frame.At((x - left) / scale, (y - top) / scale) : Rgb8{0, 0, 0};
      const Rgb8& got = shot.At(x, y);
      if (want == got) continue;
      if (wrong++ == 0)
        first = "window pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got.r) +
                "," + std::to_string(got.g) + "," + std::to_string(got.b) + ", expected " + std::to_string(want.r) +
                "," + std::to_string(want.g) + "," + std::to_string(want.b);
    }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ; first: " << first;
}

// The window is just the frame, enlarged by `scale`.
inline ::testing::AssertionResult ShowsFrame(const Image& frame, const Image& shot, int scale) {
  return ShowsFrame(frame, shot, scale, 640 * scale, 480 * scale);
}

class ProgramWindowTest : public ::testing::Test {
 protected:
  // Starts `exe` with GRAPH_DISPLAY=window,png:FILE on a fresh X server and
  // waits, each step at most `patience` seconds, until its window, titled
  // `title`, shows the end marker.
  void StartInWindow(const std::string& exe, const std::string& title, double patience) {
    StartServer();
    if (HasFatalFailure()) return;
    Launch(exe, title, patience);
  }
  void StartServer(const std::string& geometry = "1280x1024x24") {
    server_ = std::make_unique<XServer>(geometry);
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
  }
  // StartInWindow on the X server already started.
  void Launch(const std::string& exe, const std::string& title, double patience) {
    dir_ = testsupport::MakeTempDir();
    pngPath_ = dir_ + "/screen.png";
    title_ = title;
    program_ = std::make_unique<Process>(
        exe, std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + server_->Name(), "GRAPH_DISPLAY=window,png:" + pngPath_});
    window_ = WaitForWindow(server_->Connection(), title_, patience);
    ASSERT_NE(window_, 0u) << "no window titled " << title_ << "; stderr: " << program_->Stderr();
    shot_ = WaitForEndMarker(server_->Connection(), window_, patience);
    ASSERT_GT(shot_.width, 0) << "the end marker never showed";
  }
  // The program and the X server gone, the directory removed.
  void Stop() {
    program_.reset();
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }
  void TearDown() override { Stop(); }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Process> program_;
  std::string dir_, pngPath_, title_;
  unsigned long window_ = 0;
  Image shot_;
};

}  // namespace displaytest
