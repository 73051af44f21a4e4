// Choosing and opening the plot channel, and its faults with real files and
// devices. Every path that ends the program runs in a child process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal.h"
#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::BytesEqual;
using testsupport::ExitedWith;
using testsupport::Input;
using testsupport::Outcome;
using testsupport::ReadFile;
using namespace worldplot;
using platform::PlotPortKind;
using platform::testing::SetPortDevices;

// Compared with the start of standard error byte for byte, so the CR LF pairs and the three spaces
// at the end count. Other text may follow the prompt on that stream, which is why the tests cut
// the stream to this length first.
constexpr std::string_view Prompt =
    "\r\n\r\n Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:\r\n z.B.: A:\\logar1.dat:   ";

// Replaces whatever the file held. The stream is flushed and closed when it goes out of scope, so
// the bytes are in the file before the caller opens a channel on it or starts a child.
void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Compares device numbers instead of paths, so it tells which device a descriptor really refers
// to. st_rdev means something for device files only; without the S_ISCHR test two regular files
// could pass as the same node.
bool SameNode(int fd, const char* path) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_rdev == b.st_rdev && S_ISCHR(a.st_mode);
}

bool DirIsEmpty(const std::string& dir) { return std::filesystem::is_empty(dir); }

// The paths that end the program run in a forked child of the launcher, with
// `input` on standard input.
class ChannelTest : public testsupport::PlotFixture {
 protected:
  // The body works on the child's own copy of the globals, limits and working directory, so
  // nothing it sets reaches the parent or the next case. What the parent can judge is the exit
  // code, the two output streams and the files left behind. A body that returns counts as exit
  // code 0.
  static Outcome InChild(std::function<void()> body, std::string input = {}) {
    return testsupport::Run({.body = std::move(body), .input = Input::Bytes, .bytes = std::move(input)});
  }
};

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

using ChannelNames = ChannelTest;

// Both device lists are searched in order: the missing path is passed over, then the printers'
// decoy, which exists but is no character device, so /dev/null and /dev/zero are the first to
// qualify. Two different devices let the test tell a printer name from a serial one.
TEST_F(ChannelNames, PortNamesOpenTheFirstCharacterDeviceInAnyCase) {
  // A regular file in the list is no port and must stay untouched.
  const std::string decoy = Path("decoy");
  WriteFileBytes(decoy, "keep");
  const std::string missing = Path("missing");
  const char* const printers[] = {missing.c_str(), decoy.c_str(), "/dev/null"};
  const char* const serials[] = {missing.c_str(), "/dev/zero"};
  SetPortDevices(printers, serials);
  // A port name taken for a file name would be created relative to the working directory. Moving
  // into the scratch directory makes such a file show up in the entry count at the end.
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);

  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {{"Lpt1", "/dev/null"}, {"LPT1", "/dev/null"}, {"lpt1", "/dev/null"}, {"PRN", "/dev/null"},
                        {"prn", "/dev/null"},  {"COM1", "/dev/zero"}, {"com1", "/dev/zero"}, {"Aux", "/dev/zero"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPlotChannel(c.name);
    EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::Device);
    EXPECT_TRUE(SameNode(PlotFile.Port.Handle, c.device));
    // The name is kept as it was given: "lpt1" stays in lower case although the lookup ignores
    // case.
    EXPECT_EQ(PlotFile.Name.View(), c.name);
  }
  // Kind 1 is the printer and kind 0 the serial port; the second call also has to replace the
  // name, which ends up as "COM1".
  SelectPlotDevice(1);
  EXPECT_TRUE(SameNode(PlotFile.Port.Handle, "/dev/null"));
  SelectPlotDevice(0);
  EXPECT_TRUE(SameNode(PlotFile.Port.Handle, "/dev/zero"));
  EXPECT_EQ(PlotFile.Name.View(), "COM1");

  std::filesystem::current_path(previous);
  EXPECT_EQ(ReadFile(decoy), "keep");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "only the decoy";
}

// Opening a port that is not there does not end the program, so this test needs no child. The port
// is left in the state NotReady, and the error comes with the first write, as the rows of
// WriteFailuresOnDevices show.
TEST_F(ChannelNames, MissingPortOpensNotReadyAndCreatesNothing) {
  const char* const none[] = {"/nonexistent/lp0"};
  SetPortDevices(none, none);
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  SelectPlotDevice(1);
  EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::NotReady);
  SelectPlotDevice(0);
  EXPECT_EQ(PlotFile.Port.Kind, PlotPortKind::NotReady);
  std::filesystem::current_path(previous);
  EXPECT_TRUE(DirIsEmpty(dir_));
}

TEST_F(ChannelNames, EmptyNameIsStandardOutputAndStaysOpen) {
  const Outcome r = InChild([] {
    OpenPlotChannel("");
    // Owned must be false, or the next open would close descriptor 1 along with the channel. The
    // exit codes 10 and 11 tell the two checks in the child apart.
    if (PlotFile.Port.Handle != STDOUT_FILENO || PlotFile.Port.Owned) std::exit(10);
    PlotWriteText("PU;");
    OpenPlotChannel("/dev/null");
    // F_GETFD fails on a closed descriptor, so this asks whether standard output outlived the
    // change to another channel.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) std::exit(11);
    OpenPlotChannel("");
    // Nothing closes the channel after this write, so "PD;" also depends on the output being
    // completed at the program's end.
    PlotWriteText("PD;");
  });
  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(BytesEqual("PU;PD;", r.out));
}

// The channel keeps 79 characters of a name; a longer one is not cut into
// the name of another file but fails as a path that is not found.
TEST_F(ChannelNames, ANameLongerThan79CharactersIsNotFound) {
  const std::string prefix = dir_ + "/";
  // Guards the subtraction below, which is unsigned and would wrap round for a scratch directory
  // with a longer path.
  ASSERT_LT(prefix.size(), 79u);
  // Exactly 79 characters, and the file exists: a channel that cut the longer names, of 80 and 179
  // characters, would open this one and destroy its contents.
  const std::string name79 = prefix + std::string(79 - prefix.size(), 'm');
  WriteFileBytes(name79, "unrelated");
  for (const std::string& name : {name79 + "l", name79 + std::string(100, 'x')}) {
    const Outcome r = InChild([&] {
      OpenPlotChannel(name);
      PlotWriteText("IN;");
    });
    EXPECT_TRUE(ExitedWith(r, 3));
    EXPECT_EQ(r.err, "Runtime error 003 at 0001:0002.\r\n");
    EXPECT_EQ(ReadFile(name79), "unrelated");
    EXPECT_FALSE(std::filesystem::exists(name));
  }
  // The limit itself still works: a name of 79 characters opens and is overwritten. Opening
  // /dev/null afterwards pushes the buffered text out, so that the file can be read.
  OpenPlotChannel(name79);
  PlotWriteText("IN;");
  OpenPlotChannel("/dev/null");
  EXPECT_EQ(ReadFile(name79), "IN;");
}

// Kinds other than 0, 1 and 2 open the current name again. 3 and -1 stand for both sides of that
// range, and each reopening must truncate the file, so only the text written after the last one
// remains.
TEST_F(ChannelNames, OtherKindReopensTheCurrentNameAndEmptiesIt) {
  const std::string path = Path("plot.plt");
  WriteFileBytes(path, "old contents");
  OpenPlotChannel(path);
  PlotWriteText("first");
  SelectPlotDevice(3);  // writes "first" out, then empties the file
  EXPECT_EQ(ReadFile(path), "");
  PlotWriteText("second");
  SelectPlotDevice(-1);
  EXPECT_EQ(ReadFile(path), "");
  PlotWriteText("third");
  OpenPlotChannel("/dev/null");
  EXPECT_EQ(ReadFile(path), "third");
}

TEST_F(ChannelNames, DiskFileIsWrittenInBlocksAndCompletely) {
  const std::string path = Path("plot.plt");
  OpenPlotChannel(path);
  std::string all;
  // The commands differ in length so that a block ends inside one. Commands 0 to 9 take 99 bytes,
  // 10 to 99 take 1080 and each later one 14, so command 600 starts at byte 8179 and the first
  // 8192 bytes stop just before its semicolon. The loop ends at 9005 bytes, which leaves 813 for
  // the next open to write out.
  for (int i = 0; all.size() < 9000; ++i) {
    PlotOp op{};
    op.Text("PD;PA").Int(i).Text(",").Int(-i).Text(";");
    all += op.View();
    PlotWrite(op.View(), {loc::PlotWriteText, 1});
  }
  // Read while the channel is still open: one full block is in the file and the rest is still held
  // back.
  EXPECT_EQ(ReadFile(path).size(), 8192u);
  EXPECT_EQ(ReadFile(path), all.substr(0, 8192));
  OpenPlotChannel("/dev/null");
  EXPECT_TRUE(BytesEqual(all, ReadFile(path)));
}

TEST_F(ChannelNames, LastBlockReachesTheFileOnEveryWayOut) {
  struct Case {
    const char* name;
    void (*end)();
    int exitCode;
  };
  const Case cases[] = {
      {"NormalEnd", [] { std::exit(0); }, 0},
      {"GraphicsFailure", [] { std::exit(1); }, 1},
      {"RuntimeError",
       [] {
         RunError(152, {0x00AB, 0x0CDE});
       },
       152},
  };
  // The cases share one path. Each open empties the file, so the text of an earlier case cannot
  // make a later one pass.
  const std::string path = Path("plot.plt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = InChild([&] {
      OpenPlotChannel(path);
      PlotWriteText("IN;SP1;");
      // The channel is still open here and its 7 bytes are far from filling a block, so they reach
      // the file only if this way out writes the buffer.
      c.end();
    });
    EXPECT_TRUE(ExitedWith(r, c.exitCode));
    EXPECT_EQ(ReadFile(path), "IN;SP1;");
  }
}

// ---------------------------------------------------------------------------
// The prompt
// ---------------------------------------------------------------------------

using PlotPrompt = ChannelTest;

// The prompt goes to standard error, which keeps it out of a plot sent to standard output. That
// stream must hold the plot commands and nothing else.
TEST_F(PlotPrompt, AsksInGermanAndEmptyLineIsStandardOutput) {
  const Outcome r = InChild(
      [] {
        SelectPlotDevice(2);
        PlotWriteText("SP0;");
      },
      "\n");
  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(BytesEqual(Prompt, r.err.substr(0, Prompt.size())));
  EXPECT_TRUE(BytesEqual("SP0;", r.out));
}

TEST_F(PlotPrompt, TypedNames) {
  const char* const printers[] = {"/dev/null"};
  SetPortDevices(printers, printers);
  struct Case {
    const char* name;
    std::string line;
    std::string file;  // where the stream must be, empty: not in the directory
  };
  // The first row needs both CR and LF taken off, or the file name would end in a carriage return.
  // The port row's bytes vanish into /dev/null, so neither standard output nor the directory may
  // show them.
  const Case cases[] = {
      {"FileWithCrLf", Path("plot.plt") + "\r\n", Path("plot.plt")},
      {"PortInOtherCase", "lPt1\n", ""},
      {"NetworkNameIsAFile", "tcp:127.0.0.1:9\n", Path("tcp:127.0.0.1:9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cwd = dir_;
    const Outcome r = InChild(
        [&] {
          // Done in the child, so a relative name such as the "tcp:" one lands in the scratch
          // directory while the parent's working directory stays as it is.
          std::filesystem::current_path(cwd);
          SelectPlotDevice(2);
          PlotWriteText("SP1;");
        },
        c.line);
    EXPECT_TRUE(ExitedWith(r, 0));
    EXPECT_EQ(r.out, "");
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(c.file), "SP1;");
      // Removing the expected file first lets the check for an empty directory find a stray one in
      // each row.
      std::filesystem::remove(c.file);
    }
    EXPECT_TRUE(DirIsEmpty(dir_));
  }
}

TEST_F(PlotPrompt, MissingDirectoryEndsWithError3) {
  const Outcome r = InChild([] { SelectPlotDevice(2); }, Path("nope/plot.plt") + "\n");
  EXPECT_TRUE(ExitedWith(r, 3));
  const std::string report = "Runtime error 003 at 0001:0002.\r\n";
  // Stops the test before the subtraction below can wrap round on a short output. The start and
  // the end of the stream are compared separately, so text between prompt and report does not
  // matter.
  ASSERT_GE(r.err.size(), report.size());
  EXPECT_TRUE(BytesEqual(Prompt, r.err.substr(0, Prompt.size())));
  EXPECT_TRUE(BytesEqual(report, r.err.substr(r.err.size() - report.size())));
}

TEST_F(PlotPrompt, FailedConsoleWriteEndsBeforeTheNameIsRead) {
  const std::string name = Path("plot.plt");
  const Outcome r = InChild(
      [] {
        const int full = open("/dev/full", O_WRONLY);
        // Writes to /dev/full fail with "no space left", so the prompt cannot be shown. A usable
        // name is already waiting on standard input; if it were read all the same, the file would
        // appear.
        dup2(full, STDERR_FILENO);
        SelectPlotDevice(2);
      },
      name + "\n");
  // Standard error is the broken stream, so no report can be expected on it. The test asks for any
  // ending other than success and does not fix the code.
  EXPECT_FALSE(r.exited && r.code == 0) << testsupport::Escaped(r.err);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// ---------------------------------------------------------------------------
// Faults
// ---------------------------------------------------------------------------

using ChannelFaults = ChannelTest;

TEST_F(ChannelFaults, OpenFailuresReportTheSystemError) {
  // The child runs as an unprivileged user when the test runs as root, for
  // which permission bits do not hold.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string readOnly = Path("readonly.plt");
  WriteFileBytes(readOnly, "keep");
  // No write permission for anyone, and contents that would show a truncation: a refused open must
  // leave the file as it was.
  chmod(readOnly.c_str(), 0444);
  const std::string sysfsFile = "/sys/kernel/uevent_seqnum";
  struct Case {
    const char* name;
    std::string target;
    int code;
  };
  // A path that cannot be followed to its end gives 3, whether a directory is missing or a file
  // stands in its place. A target that exists but cannot be opened for writing gives 5.
  const Case cases[] = {
      {"MissingDirectory", Path("nope/plot.plt"), 3},
      {"FileAsDirectory", readOnly + "/plot.plt", 3},
      {"Directory", dir_, 5},
      {"ReadOnlyFile", readOnly, 5},
      {"ReadOnlyKernelFile", sysfsFile, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not every system offers this kernel file; the row is then passed over with a note instead of
    // failing.
    if (c.target == sysfsFile && !std::filesystem::exists(sysfsFile)) {
      std::printf("note: row %s not run, this system has no %s\n", c.name, sysfsFile.c_str());
      continue;
    }
    // Calls Run directly because InChild has no way to ask for the unprivileged user.
    const Outcome r = testsupport::Run({.body = [&] { OpenPlotChannel(c.target); }, .unprivileged = true});
    EXPECT_TRUE(ExitedWith(r, c.code));
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0001:0002.\r\n", c.code);
    EXPECT_TRUE(BytesEqual(report, r.err));
  }
  chmod(readOnly.c_str(), 0644);
  EXPECT_EQ(ReadFile(readOnly), "keep");
  EXPECT_EQ(testsupport::ListDir(dir_), std::vector<std::string>{"readonly.plt"});
}

TEST_F(ChannelFaults, TooManyOpenFilesEndsWithError4) {
  const Outcome r = InChild([&] {
    // Static because the exit handler is a lambda without captures and could not reach an ordinary
    // local.
    static rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    // The sanitizers' exit checks need descriptors again.
    std::atexit([] { setrlimit(RLIMIT_NOFILE, &before); });
    // Only the soft limit drops to 0. The hard limit stays, so the exit handler can raise the soft
    // one again without privileges. Descriptors already open go on working, which is how the
    // report still gets out on standard error.
    const rlimit none{0, before.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    OpenPlotChannel(Path("plot.plt"));
  });
  EXPECT_TRUE(ExitedWith(r, 4));
  EXPECT_TRUE(BytesEqual("Runtime error 004 at 0001:0002.\r\n", r.err));
}

TEST_F(ChannelFaults, WriteFailuresOnDevices) {
  const char* const none[] = {"/nonexistent/lp0"};
  const char* const full[] = {"/dev/full"};
  const std::string fifo = Path("fifo");  // the open must not wait for a reader
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* report;
    int code;
  };
  // The reports name 000C:0001, the place of the text write, and not 0001:0002 as a failed open
  // does: these targets fail at the first write. 152 stands for a port that is not ready, 159 for
  // a device that takes no more, 103 for a channel that was never opened.
  const Case cases[] = {
      {"PrinterNotReady",
       [&] {
         SetPortDevices(none, none);
         SelectPlotDevice(1);
       },
       "Runtime error 152 at 000C:0001.\r\n", 152},
      {"SerialNotReady",
       [&] {
         SetPortDevices(none, none);
         SelectPlotDevice(0);
       },
       "Runtime error 152 at 000C:0001.\r\n", 152},
      {"FullDeviceByName", [] { OpenPlotChannel("/dev/full"); }, "Runtime error 159 at 000C:0001.\r\n", 159},
      {"FullDeviceAsPrinter",
       [&] {
         SetPortDevices(full, full);
         OpenPlotChannel("PRN");
       },
       "Runtime error 159 at 000C:0001.\r\n", 159},
      {"FifoWithoutReader",
       [&] {
         // Opening a FIFO for writing normally blocks until someone reads it. Here the open has to
         // come back at once and leave the port not ready, so the program ends at the write
         // instead of hanging.
         mkfifo(fifo.c_str(), 0600);
         OpenPlotChannel(fifo);
       },
       "Runtime error 152 at 000C:0001.\r\n", 152},
      {"NeverOpened", [] {}, "Runtime error 103 at 000C:0001.\r\n", 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = InChild([&] {
      c.open();
      PlotWriteText("IN;");
    });
    EXPECT_TRUE(ExitedWith(r, c.code));
    EXPECT_TRUE(BytesEqual(c.report, r.err));
  }
}

TEST_F(ChannelFaults, PrinterPortWithShippedUse) {
  // The programs open "Lpt1" twice and, with the plotter off, write nothing.
  const std::string cwd = dir_;
  const Outcome quiet = InChild([&] {
    std::filesystem::current_path(cwd);
    // No command follows, so this part passes with or without a printer on the machine; choosing
    // the port must neither print anything nor leave a file called "Lpt1".
    SelectPlotDevice(1);
    SelectPlotDevice(1);
  });
  EXPECT_TRUE(ExitedWith(quiet, 0));
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(DirIsEmpty(dir_));

  // Then the plotter on, on a machine without a printer: not ready at the first command.
  const Outcome r = InChild([] {
    static const char* const none[] = {"/nonexistent/lp0"};
    SetPortDevices(none, none);
    SelectPlotDevice(1);
    // A pen move reports its own place, 0005:0001, where the text write of the other tests reports
    // 000C:0001.
    PlotterMoveTo({0, 0});
  });
  EXPECT_TRUE(ExitedWith(r, 152));
  EXPECT_TRUE(BytesEqual("Runtime error 152 at 0005:0001.\r\n", r.err));
}

TEST_F(ChannelFaults, StandardOutputWhoseReaderHasGone) {
  // data carries the child's standard output; go carries one byte back, which tells the child that
  // the reading end has been closed.
  int data[2], go[2];
  ASSERT_EQ(pipe(data), 0);
  ASSERT_EQ(pipe(go), 0);
  // The child writes to the pipe and waits on fd 3 for the reader to go.
  testsupport::Child child = testsupport::Start({.body =
                                                     [] {
                                                       OpenPlotChannel("");
                                                       PlotterLineTo({1, 2}, 8);
                                                       char byte = 0;
                                                       // Blocks until the parent has closed its reading
                                                       // end, so the second line is sure to meet a pipe
                                                       // without a reader. Exit code 90 means the signal
                                                       // byte never came, which keeps a broken test apart
                                                       // from a wrong error code.
                                                       if (read(3, &byte, 1) != 1) std::exit(90);
                                                       PlotterLineTo({3, 4}, 8);
                                                     },
                                                 .stdoutFd = data[1],
                                                 .fds = {{3, go[0]}}});
  // The parent gives up its copies of the child's ends. With data's writing end still open here,
  // the read loop would see no end of file if the child died early, and would hang.
  close(data[1]);
  close(go[0]);
  std::string got(32, '\0');
  std::size_t have = 0;
  const std::string first = "SP8;PD;PA1,2;";
  // A pipe may deliver the bytes in pieces. They must arrive while the child is waiting, so output
  // to a pipe cannot be held back until a block is full, as it is for a disk file.
  while (have < first.size()) {
    const ssize_t n = read(data[0], got.data() + have, first.size() - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Must come before the byte is sent: otherwise the child could write its second line while a
  // reader still exists, and the write would succeed.
  close(data[0]);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  const Outcome r = testsupport::Wait(child);
  got.resize(have);
  EXPECT_EQ(got, first);
  // An exit code means the child was not killed by SIGPIPE, the default result of writing to a
  // pipe nobody reads; the failed write has to come back as an error and be reported.
  EXPECT_TRUE(ExitedWith(r, 160));
  EXPECT_TRUE(BytesEqual("Runtime error 160 at 0006:0001.\r\n", r.err));
}

TEST_F(ChannelFaults, FullDiskReportsWhereTheBlockFailed) {
  // A file size limit makes the disk "full" at a chosen offset: during the
  // writes, or when the last block is written out at the program's end.
  // What reached the file is the whole-run fault tests' to check.
  struct Case {
    const char* name;
    rlim_t limit;
    std::size_t written;
    const char* report;
  };
  // With 9000 bytes in pieces of 50, the 164th write passes 8192 and sends a block that the limit
  // cuts at 5000, so the text write reports it. 150 bytes fill no block; they go out when the
  // program ends, pass the limit of 100 and are reported from 000E:0001.
  const Case cases[] = {
      {"DuringABlock", 5000, 9000, "Runtime error 101 at 000C:0001.\r\n"},
      {"AtProgramEnd", 100, 150, "Runtime error 101 at 000E:0001.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string all(c.written, 'A');
    const Outcome r = InChild([&] {
      const rlimit limit{c.limit, c.limit};
      // Passing this limit also raises SIGXFSZ, which ends a process by default. The expected exit
      // code 101 therefore needs the write to fail with an error instead.
      setrlimit(RLIMIT_FSIZE, &limit);
      OpenPlotChannel(Path("plot.plt"));
      for (std::size_t at = 0; at < all.size(); at += 50) PlotWriteText(std::string_view(all).substr(at, 50));
    });
    EXPECT_TRUE(ExitedWith(r, 101));
    EXPECT_TRUE(BytesEqual(c.report, r.err));
  }
}

// ---------------------------------------------------------------------------
// The client's runtime error handler
// ---------------------------------------------------------------------------

using RunErrorHandling = ChannelTest;

// Each report as one line on standard output: "number unit:step atExit".
void PrintReport(const RunErrorReport& report) {
  char line[64];
  // Written with write and not printf, so the line goes out at once, in order with the tests'
  // other direct writes and also when the report comes during the program's end. For error 3 on
  // opening it reads "3 0001:0002 0".
  const int n = std::snprintf(line, sizeof line, "%d %04X:%04X %d\n", report.Number, report.Unit, report.Step,
                              report.AtExit ? 1 : 0);
  (void)!write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
}

// A handler that returns takes the report in place of the ending: the run
// goes on with the plotter off and nothing written, and the next channel
// opened is written to again.
TEST_F(RunErrorHandling, AHandlerThatReturnsLetsTheRunGoOn) {
  const std::string good = Path("good.plt");
  const Outcome r = InChild([&] {
    // The call returns the handler it replaces; null stands for the default of printing the report
    // and exiting.
    EXPECT_EQ(SetRunErrorHandler(PrintReport), nullptr);
    PlotterOn = true;
    SelectPlotTarget(Path("nope/plot.plt"));
    if (!PlotterOn) (void)!write(STDOUT_FILENO, "off\n", 4);
    PlotWriteText("lost");  // dropped, and not reported a second time
    SelectPlotTarget(good);
    PlotWriteText("SP1;");
    // 7 is neither the error's 3 nor the 0 of a plain return, so it proves that the run got this
    // far and chose its own exit code.
    std::exit(7);
  });
  EXPECT_TRUE(ExitedWith(r, 7));
  EXPECT_EQ(r.out, "3 0001:0002 0\noff\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(good), "SP1;");
}

TEST_F(RunErrorHandling, TheHandlerSeesEveryWayTheChannelFails) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int exitCode;
    std::string out;
  };
  const std::string dir = dir_;
  const Case cases[] = {
      // A handler may throw: the caller catches it where it chose the target.
      {"Thrown",
       [dir] {
         // Throws the number with the type of the report's field. A catch clause does not convert
         // between integer types, so the int16_t below must match that field exactly.
         SetRunErrorHandler([](const RunErrorReport& report) { throw report.Number; });
         try {
           SelectPlotTarget(dir + "/nope/plot.plt");
         } catch (int16_t number) {
           std::printf("caught %d\n", number);
         }
       },
       0, "caught 3\n"},
      // The last block fails at the program's end: the handler is told, and
      // the exit code stays the program's.
      {"AtExit",
       [dir] {
         const rlimit limit{100, 100};
         setrlimit(RLIMIT_FSIZE, &limit);
         SetRunErrorHandler(PrintReport);
         OpenPlotChannel(dir + "/plot.plt");
         PlotWriteText(std::string(150, 'A'));
         // The 150 bytes are still in the buffer, so the failure comes after the exit code has
         // been chosen: AtExit is 1 in the report and the code stays 0.
         std::exit(0);
       },
       0, "101 000E:0001 1\n"},
      // A prompt whose console fails opens nothing, not even standard output.
      {"Prompt",
       [] {
         SetRunErrorHandler(PrintReport);
         const int full = open("/dev/full", O_WRONLY);
         dup2(full, STDERR_FILENO);
         SelectPlotDevice(2);
         // The handler returned, so the run goes on with no channel open. The text must be
         // dropped: falling back to standard output would add it to the one report line expected
         // there.
         PlotWriteText("not on standard output");
       },
       0, "160 000D:0002 0\n"},
      // Back to the default: the report and its exit code, as ever.
      {"DefaultAgain",
       [dir] {
         SetRunErrorHandler(PrintReport);
         // Null takes PrintReport out again. Standard output therefore stays empty and the failed
         // open ends the child with code 3.
         SetRunErrorHandler(nullptr);
         SelectPlotTarget(dir + "/nope/plot.plt");
       },
       3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets the same line on standard input, but only the prompt case has a use for it: a
    // name is ready there, so nothing but the failed console can stop the open.
    const Outcome r = InChild(c.body, "plot.plt\n");
    EXPECT_TRUE(ExitedWith(r, c.exitCode)) << testsupport::Escaped(r.err);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
