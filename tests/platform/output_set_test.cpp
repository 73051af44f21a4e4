// The run's output set in-process, on real files: nothing is put in place
// before every member is ready, a dropped member or a failure of any member
// leaves every place as it was, and a file written in place keeps its inode.
#include "io/output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/file_placer.h"
#include "support/test_support.h"

namespace {

namespace outputset = platform::outputset;
namespace fileplacer = platform::fileplacer;
using Names = std::vector<std::string>;

class OutputSet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir();
    for (const char* name : {"a", "b"}) Write(name, "old");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    const int fd = ::open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  // A member written aside with `content`, ready.
  void ReadyAside(int member, const std::string& name, const std::string& content) const {
    std::string temporary;
    const int fd = fileplacer::OpenTemporary(At(name), nullptr, temporary);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    outputset::Ready(member, fd, At(name), temporary);
  }
  std::string Read(const std::string& name) const { return testsupport::ReadFile(At(name)); }

  std::string dir_;
};

TEST_F(OutputSet, PutsTheFilesInPlaceOnlyWhenAllAreReady) {
  const int a = outputset::Join("a", "");
  const int b = outputset::Join("b", "");
  std::string failed;
  ReadyAside(a, "a", "new a");
  EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(Read("a"), "old") << "placed before b was complete";
  ReadyAside(b, "b", "new b");
  EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(Read("a"), "new a");
  EXPECT_EQ(Read("b"), "new b");
  EXPECT_EQ(testsupport::ListDir(dir_), (Names{"a", "b"}));
}

// A member dropped before or after the others are ready: none is placed, and
// no temporary file is left; the next member begins a new set.
TEST_F(OutputSet, ADroppedMemberPlacesNothing) {
  for (const bool dropFirst : {true, false}) {
    SCOPED_TRACE(dropFirst ? "dropped first" : "dropped last");
    const int a = outputset::Join("a", "");
    const int b = outputset::Join("b", "");
    std::string failed;
    if (dropFirst) outputset::Drop(b);
    ReadyAside(a, "a", "new a");
    if (!dropFirst) outputset::Drop(b);
    EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
    EXPECT_EQ(Read("a"), "old");
    EXPECT_EQ(Read("b"), "old");
    EXPECT_EQ(testsupport::ListDir(dir_), (Names{"a", "b"}));
  }
  const int a = outputset::Join("a", "");
  ReadyAside(a, "a", "again");
  std::string failed;
  EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(Read("a"), "again");
}

// A place that cannot take its file (a directory that is not empty): the
// set says which and puts none of the files after it in place.
TEST_F(OutputSet, AFailingPlaceNamesItself) {
  ASSERT_EQ(::mkdir(At("d").c_str(), 0755), 0);
  Write("d/inside", "x");
  const int d = outputset::Join("d", "");
  const int a = outputset::Join("a", "");
  std::string temporary;
  const int fd = fileplacer::OpenTemporary(At("d"), nullptr, temporary);
  ASSERT_GE(fd, 0);
  outputset::Ready(d, fd, At("d"), temporary);
  ReadyAside(a, "a", "new a");
  std::string failed;
  EXPECT_FALSE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(failed, "d");
  EXPECT_EQ(Read("a"), "old");
  EXPECT_EQ(testsupport::ListDir(dir_), (Names{"a", "b", "d"}));
}

// A file written in place gets the scratch file's content at the end, in
// its own inode, and only when the set is placed.
TEST_F(OutputSet, AFileWrittenInPlaceKeepsItsInode) {
  struct stat before {};
  ASSERT_EQ(::stat(At("a").c_str(), &before), 0);
  const int a = outputset::Join("a", "");
  const int b = outputset::Join("b", "");
  const int into = ::open(At("a").c_str(), O_WRONLY);
  const int scratch = fileplacer::OpenScratch();
  ASSERT_GE(into, 0);
  ASSERT_GE(scratch, 0);
  ASSERT_EQ(::write(scratch, "new a, longer", 13), 13);
  outputset::Ready(a, scratch, At("a"), "", into);
  std::string failed;
  EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(Read("a"), "old");
  ReadyAside(b, "b", "new b");
  EXPECT_TRUE(outputset::PlaceIfAllReady(failed));
  EXPECT_EQ(Read("a"), "new a, longer");
  struct stat after {};
  ASSERT_EQ(::stat(At("a").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Read("b"), "new b");
}

}  // namespace
