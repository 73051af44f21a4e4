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

class ProgramWindowTest : public ::testing::Test {
 protected:
  // Starts `exe` with GRAPH_DISPLAY=window,png:FILE on a fresh X server and
  // waits, each step at most `patience` seconds, until its window, titled
  // `title`, shows the end marker.
  void StartInWindow(const std::string& exe, const std::string& title, double patience) {
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->Ok()) << "Xvfb did not start";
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
