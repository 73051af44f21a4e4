// Displays that take the connection and never answer, and displays that
// cannot be a window: each run ends, or goes on without the window, with a
// line that names what is wrong.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using displaytest::Process;
using displaytest::XServer;

constexpr double Patience = 20;  // seconds; a run that has not ended by then hangs

// A socket that takes connections and never answers: listen() alone lets
// the system complete them, and nothing is ever read or written.
class SilentListener {
 public:
  // X over TCP: the first display number from 100 on whose port is free.
  static std::unique_ptr<SilentListener> Tcp() {
    auto listener = std::make_unique<SilentListener>();
    for (int number = 100; number < 400; ++number) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + number));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0) {
        listener->fd_ = fd;
        listener->name_ = "127.0.0.1:" + std::to_string(number);
        return listener;
      }
      close(fd);
    }
    return listener;
  }
  // A Wayland socket `name` in `dir`.
  static std::unique_ptr<SilentListener> Local(const std::string& dir, const std::string& name) {
    auto listener = std::make_unique<SilentListener>();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir + "/" + name;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0) {
      listener->fd_ = fd;
      listener->name_ = name;
    } else {
      close(fd);
    }
    return listener;
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

class DisplayAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir();
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  struct Case {
    const char* name;
    std::vector<std::string> env;  // of ovalboth's run
    std::string line;              // how its standard error starts
  };
  // Each run ends with exit code 1 and its line.
  void ExpectLines(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Process program(OVALBOTH_EXE, {}, c.env);
      EXPECT_EQ(program.Wait(Patience), 1) << "-1: the run hung; stderr: " << program.Stderr();
      const std::string err = program.Stderr();
      EXPECT_EQ(err.substr(0, c.line.size()), c.line) << err;
    }
  }
  std::string dir_;
};

// Given up after the deadline with the line that names the display, as for a
// display that cannot be opened: with GRAPH_DISPLAY unset the run looks for
// the next adapter (none: the hint), with the window asked for it ends.
TEST_F(DisplayAnswer, DisplayThatNeverAnswersIsGivenUp) {
  const auto tcp = SilentListener::Tcp();
  ASSERT_TRUE(tcp->Ok()) << "no free port for a listener";
  XServer stopped;
  ASSERT_TRUE(stopped.Ok()) << "Xvfb did not start";
  stopped.Signal(SIGSTOP);
  const auto wayland = SilentListener::Local(dir_, "wayland-silent");
  ASSERT_TRUE(wayland->Ok());
  const std::string hint = " does not answer; set GRAPH_DISPLAY=png:";
  ExpectLines({
      {"XOverTcp", {"DISPLAY=" + tcp->Name()}, "ovalboth: display " + tcp->Name() + hint},
      {"XOverTcpWindowAskedFor",
       {"DISPLAY=" + tcp->Name(), "GRAPH_DISPLAY=window"},
       "ovalboth: cannot open the graphics window: display " + tcp->Name() + " does not answer\r\n"},
      // DISPLAY's other forms of the same server: a screen named, the protocol named.
      {"XOverTcpScreenNamed", {"DISPLAY=" + tcp->Name() + ".0"}, "ovalboth: display " + tcp->Name() + ".0" + hint},
      {"XOverTcpProtocolNamed", {"DISPLAY=tcp/" + tcp->Name()}, "ovalboth: display tcp/" + tcp->Name() + hint},
      {"StoppedXServer", {"DISPLAY=" + stopped.Name()}, "ovalboth: display " + stopped.Name() + hint},
      {"WaylandSocket",
       {"WAYLAND_DISPLAY=wayland-silent", "XDG_RUNTIME_DIR=" + dir_},
       "ovalboth: display wayland-silent" + hint},
      {"WaylandAskedForByName",
       {"WAYLAND_DISPLAY=wayland-silent", "XDG_RUNTIME_DIR=" + dir_, "SDL_VIDEODRIVER=wayland"},
       "ovalboth: display wayland-silent" + hint},
  });
}

// A compositor that never answers beside a working X server: the window
// opens on the X server, and a key ends the run.
TEST_F(DisplayAnswer, WorkingXServerBesideASilentCompositorGetsTheWindow) {
  XServer server;
  ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
  const auto wayland = SilentListener::Local(dir_, "wayland-silent");
  ASSERT_TRUE(wayland->Ok());
  Process program(OVALBOTH_EXE, {},
                  {"DISPLAY=" + server.Name(), "WAYLAND_DISPLAY=wayland-silent", "XDG_RUNTIME_DIR=" + dir_});
  const unsigned long window = displaytest::WaitForWindow(server.Connection(), "ovalboth", Patience);
  ASSERT_NE(window, 0u) << program.Stderr();
  ASSERT_GT(displaytest::WaitForEndMarker(server.Connection(), window, Patience).width, 0);
  ASSERT_TRUE(displaytest::TypeKey(server, window, "space"));
  EXPECT_EQ(program.Wait(Patience), 0) << program.Stderr();
}

// What stands in the window's way is named in the line; a display that
// cannot show the frame (8 bits a pixel) is no display for the window, so
// with GRAPH_DISPLAY unset the run goes on to the next adapter (none here:
// the hint) in place of ending on the window.
TEST_F(DisplayAnswer, WhatCannotBeAWindowIsNamed) {
  XServer eightBit("1024x768x8");
  ASSERT_TRUE(eightBit.Ok()) << "Xvfb did not start";
  const std::string file = dir_ + "/file";
  std::ofstream(file) << "x";
  const std::string hint = "; set GRAPH_DISPLAY=png:";
  ExpectLines({
      {"UnknownVideoDriver",
       {"DISPLAY=:4095", "SDL_VIDEODRIVER=bogus"},
       "ovalboth: cannot open display :4095: SDL_VIDEODRIVER=bogus names no video driver that SDL has (x11"},
      {"RuntimeDirMissing",
       {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + dir_ + "/gone"},
       "ovalboth: cannot open display wayland-0: XDG_RUNTIME_DIR names " + dir_ + "/gone, which does not exist" + hint},
      {"RuntimeDirAFile",
       {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + file},
       "ovalboth: cannot open display wayland-0: XDG_RUNTIME_DIR names " + file + ", which is not a directory" + hint},
      {"EightBitDisplay",
       {"DISPLAY=" + eightBit.Name()},
       "ovalboth: cannot open display " + eightBit.Name() + ": the display's pixels are of no kind a window"},
      {"EightBitDisplayWindowAskedFor",
       {"DISPLAY=" + eightBit.Name(), "GRAPH_DISPLAY=window"},
       "ovalboth: cannot open the graphics window on display " + eightBit.Name() +
           ": the display's pixels are of no kind a window"},
  });
}

}  // namespace
