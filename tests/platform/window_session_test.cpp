// The window's shared pieces without a window: its keys and close, with hooks
// that log what the session asks of the system, and the picture's place.
#include "display/window/window_session.h"

#include <gtest/gtest.h>

#include <string>

#include "display/window/window_picture.h"

namespace {

using platform::window::CloseKey;
using platform::window::Hooks;
using platform::window::Picture;
using platform::window::PlacePicture;
using platform::window::Session;

Session session;
std::string calls;     // one letter a hook: Pump, Present, Awaited, Wait
bool due = false;      // what presentDue answers
char typedOnWait = 0;  // what the next wait pushes; 0: it requests the close

const Hooks hooks{
    [] { calls += 'P'; },
    [] {
      calls += 'S';
      session.dirty = false;
    },
    [] { return due; },
    [] { calls += 'A'; },
    [] {
      calls += 'W';
      if (typedOnWait) {
        session.PushKey(typedOnWait);
      } else {
        session.RequestClose();
      }
    },
};

class WindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    session = Session{};
    session.Opened();
    calls.clear();
    due = false;
    typedOnWait = 'k';
  }
};

// Keys typed before the close come first; the close then reads as one more
// key, and after it has been read it comes back after one "no".
TEST_F(WindowSession, CloseReadsAsAKeyAfterTheTypedOnesAndComesBackAfterOneNo) {
  session.PushKey('a');
  EXPECT_TRUE(session.RequestClose());
  EXPECT_FALSE(session.RequestClose());
  EXPECT_TRUE(session.KeyPressed(hooks));
  EXPECT_EQ(session.ReadKey(hooks), 'a');
  EXPECT_TRUE(session.KeyPressed(hooks));
  EXPECT_EQ(session.ReadKey(hooks), CloseKey);
  EXPECT_FALSE(session.KeyPressed(hooks));
  EXPECT_TRUE(session.KeyPressed(hooks));
  EXPECT_EQ(session.ReadKey(hooks), CloseKey);
  EXPECT_EQ(calls.find('W'), std::string::npos) << "a closed window is not waited for";
}

TEST_F(WindowSession, FullRingDropsTheKeysAfterIt) {
  for (int i = 0; i < 70; ++i) session.PushKey(static_cast<char>('0' + i));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(session.ReadKey(hooks), static_cast<char>('0' + i)) << i;
  EXPECT_FALSE(session.KeyPressed(hooks));
  session.PushKey('x');
  EXPECT_EQ(session.ReadKey(hooks), 'x');
}

// The title says a key is awaited once the queue is empty; the changed frame
// is shown before the sleep, and not again for a close.
TEST_F(WindowSession, ReadKeyShowsTheFrameThenWaits) {
  session.dirty = true;
  EXPECT_EQ(session.ReadKey(hooks), 'k');
  EXPECT_EQ(calls, "PASW");
  calls.clear();
  typedOnWait = 0;
  session.dirty = true;
  EXPECT_EQ(session.ReadKey(hooks), CloseKey);
  EXPECT_EQ(calls, "PASW");
  calls.clear();
  session.dirty = true;
  EXPECT_FALSE(session.KeyPressed(hooks));
  EXPECT_EQ(calls, "P");
}

TEST_F(WindowSession, FrameChangedPresentsOnlyWhenAFramesTimeHasPassed) {
  session.FrameChanged(hooks);
  EXPECT_EQ(calls, "");
  EXPECT_TRUE(session.dirty);
  due = true;
  session.FrameChanged(hooks);
  EXPECT_EQ(calls, "PS");
  EXPECT_FALSE(session.dirty);
  session.Closed();
  EXPECT_FALSE(session.KeyPressed(hooks));
}

TEST(WindowPicture, PlacesTheFrameInAnArea) {
  struct Case {
    const char* name;
    int areaWidth, areaHeight;
    Picture expected;
  };
  const Case cases[] = {
      {"Exact", 640, 480, {false, 1, 0, 0, 640, 480}},
      {"LargerCentred", 1400, 1000, {false, 2, 60, 20, 1280, 960}},
      {"OnEdgeOfScale3", 1920, 1440, {false, 3, 0, 0, 1920, 1440}},
      {"NarrowerScaledDown", 320, 480, {true, 1, 0, 120, 320, 240}},
      {"LowerScaledDown", 640, 240, {true, 1, 160, 0, 320, 240}},
      {"Degenerate", 0, 0, {true, 1, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = PlacePicture(c.areaWidth, c.areaHeight);
    EXPECT_EQ(p.smaller, c.expected.smaller);
    EXPECT_EQ(p.scale, c.expected.scale);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

}  // namespace
