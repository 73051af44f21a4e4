// The fault table of what a run leaves behind: the picture and the record
// are put in place whole at the end of a good run, and a run that fails, is
// refused or is killed leaves the user's files as they were. Also the key
// wait on input that never ends, and the display that cannot be opened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "oval/programs.h"
#include "platform_testing.h"
#include "support/launch.h"
#include "support/test_support.h"

namespace {

using testsupport::ExpectCompletePng;
using testsupport::Input;
using testsupport::ListDir;
using Names = std::vector<std::string>;

using testsupport::Programs;
const std::string Precious = "precious\n";
const std::string Hint = "set GRAPH_DISPLAY=png:FILE to draw into a PNG file, or GRAPH_DISPLAY=term in a terminal";
const std::string NotOpenLine = "BGI Error: Graphics not initialized (use InitGraph)\r\n";

// What a directory holds: each name with its content, or the target of a
// symbolic link.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    held[name] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                    : testsupport::ReadFile(entry.path());
  }
  return held;
}

using Links = std::vector<std::pair<std::string, std::string>>;  // {name, target}

class OutputFault : public testsupport::RunDirTest {
 protected:
  void TearDown() override {
    ::chmod(At("ro").c_str(), 0755);
    RunDirTest::TearDown();
  }
  // An existing file that every user may write, so that an unprivileged run
  // meets the same files as root.
  void KeepForEveryone(const std::string& name, const std::string& content = Precious) const {
    const int fd = ::open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(At(name).c_str(), 0666), 0);
  }
  void MakeLinks(const Links& links) const {
    for (const auto& [name, target] : links) std::filesystem::create_symlink(target, At(name));
  }
  // ovalboth with args; GRAPH_DISPLAY unset when display is empty.
  testsupport::Launch Program(const std::string& display, std::vector<std::string> args, bool unprivileged) const {
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .args = std::move(args), .cwd = cwd_};
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY", "GRAPH_DISPLAY"};
    if (!display.empty()) launch.set = {"GRAPH_DISPLAY=" + display};
    launch.unprivileged = unprivileged;
    launch.seconds = 20;
    return launch;
  }
  std::string At(const std::string& name) const { return cwd_ + "/" + name; }
  void Keep(const std::string& name) const {
    std::filesystem::remove(At(name));
    const int fd = ::open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, Precious.data(), Precious.size()), static_cast<ssize_t>(Precious.size()));
    ::close(fd);
  }
  testsupport::Outcome Run(const std::string& display, Input input = Input::Null) const {
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.set = {"GRAPH_DISPLAY=" + display};
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    launch.input = input;
    launch.seconds = 20;
    return testsupport::Run(launch);
  }
};

// Input that never runs dry: the typed-ahead keys are dropped in bounded
// number, then one key ends the wait.
TEST_F(OutputFault, EndlessInputEndsTheKeyWait) {
  for (const char* exe : Programs) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
      SCOPED_TRACE(std::string(exe) + " " + device);
      testsupport::Launch launch{.exe = exe, .cwd = cwd_};
      launch.set = {"GRAPH_DISPLAY=png:a.png"};
      launch.input = Input::File;
      launch.inputPath = device;
      launch.seconds = 10;
      const auto outcome = testsupport::Run(launch);
      ASSERT_FALSE(outcome.hung) << "the key wait never ended";
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      ExpectCompletePng(At("a.png"));
      std::filesystem::remove(At("a.png"));
    }
  }
}

// A run that fails leaves every existing file as it was and creates none,
// whichever output fails and whenever: a picture, a record, the preview or
// the plot, at the start, at the end or between (a picture into a device is
// written as graphics close, after the plot file is complete). A name that
// is legal but whose temporary file's name is not is said at the start.
TEST_F(OutputFault, FailedRunKeepsTheFilesItWouldHaveReplaced) {
  const std::string longName = std::string(246, 'r') + ".txt";
  struct Row {
    const char* name;
    std::string display;
    Names args;
    Names kept;
    int code;
    std::string report;
  } rows[] = {
      {"LaterAdapterCannotCreate",
       "png:ok.png,png:/nonexistent/x.png",
       {},
       {"ok.png"},
       1,
       "cannot create /nonexistent/x.png: No such file or directory"},
      {"WindowWithoutDisplay", "record:r.txt,window", {}, {"r.txt"}, 1, "cannot open the graphics window"},
      {"PictureCannotBeWritten",
       "png:ok.png,record:r.txt,png:/dev/full",
       {"--plot", "p.plt", "--preview", "v.svg"},
       {"ok.png", "p.plt", "r.txt", "v.svg"},
       1,
       "cannot write the picture to /dev/full: No space left on device"},
      {"OnlyPictureIntoAFullDevice",
       "png:/dev/full",
       {"--plot", "p.plt", "--preview", "v.svg"},
       {"p.plt", "v.svg"},
       1,
       "cannot write the picture to /dev/full: No space left on device"},
      {"RecordCannotBeWritten",
       "png:ok.png,record:/dev/full",
       {"--plot", "p.plt"},
       {"ok.png", "p.plt"},
       1,
       "cannot write the record to /dev/full: No space left on device"},
      {"PlotCannotBeWritten",
       "png:ok.png,record:r.txt",
       {"--plot", "/dev/full", "--preview", "v.svg"},
       {"ok.png", "r.txt", "v.svg"},
       159,
       "Writing to /dev/full failed: No space left on device"},
      {"PreviewCannotBeWritten",
       "png:ok.png,record:r.txt",
       {"--plot", "p.plt", "--preview", "/dev/full"},
       {"ok.png", "p.plt", "r.txt"},
       1,
       "cannot write the preview to /dev/full: No space left on device"},
      {"PreviewIntoAMissingDirectory",
       "png:ok.png",
       {"--plot", "p.plt", "--preview", "nodir/v.svg"},
       {"ok.png", "p.plt"},
       1,
       "cannot write the preview to nodir/v.svg: No such file or directory"},
      {"TemporaryNameTooLong",
       "png:ok.png,record:" + longName,
       {"--plot", "p.plt"},
       {"ok.png", "p.plt", longName},
       1,
       "cannot make a temporary file beside " + longName + ": File name too long"},
  };
  for (const Row& row : rows) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (existing ? " over existing files" : " into an empty directory"));
      for (const std::string& name : row.kept) {
        if (existing) Keep(name);
      }
      auto launch = Program(row.display, row.args, false);
      launch.input = Input::Null;
      const auto outcome = testsupport::Run(launch);
      ASSERT_FALSE(outcome.hung);
      EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code)) << outcome.err;
      EXPECT_NE(outcome.err.find(row.report), std::string::npos) << outcome.err;
      Names expected = existing ? row.kept : Names{};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListDir(cwd_), expected);
      for (const std::string& name : row.kept) {
        if (existing) {
          EXPECT_EQ(testsupport::ReadFile(At(name)), Precious) << name;
        }
        std::filesystem::remove(At(name));
      }
    }
  }
}

// The file size limit (a full disk's stand-in) met by one output, or a close
// that loses a write, fails the run and leaves every file as it was: the
// preview's too, which is never written in place.
TEST_F(OutputFault, FileSizeLimitKeepsEveryFile) {
  // The limit lies above every file but the one that meets it.
  struct Row {
    const char* name;
    std::string display;
    Names args;
    long limit;
    int code;
    std::string report;
  } rows[] = {
      {"Preview",
       "png:ok.png,record:r.txt",
       {"--plot", "/dev/null", "--preview", "v.svg"},
       16384,
       1,
       "ovalboth: cannot write the preview to v.svg: File too large\r\n"},
      {"PlotFile", "png:ok.png", {"--plot", "p.plt", "--preview", "v.svg"}, 8192, 101, "Runtime error 101 at "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* name : {"ok.png", "r.txt", "p.plt", "v.svg"}) Keep(name);
    auto launch = Program(row.display, row.args, false);
    launch.fileSizeLimit = row.limit;
    const auto outcome = testsupport::Run(launch);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code)) << outcome.err;
    EXPECT_NE(outcome.err.find(row.report), std::string::npos) << testsupport::Escaped(outcome.err);
    EXPECT_EQ(ListDir(cwd_), (Names{"ok.png", "p.plt", "r.txt", "v.svg"}));
    for (const char* name : {"ok.png", "r.txt", "p.plt", "v.svg"})
      EXPECT_EQ(testsupport::ReadFile(At(name)), Precious) << name;
  }
}

// A record that cannot be written fails the run like a picture: a full
// device, a pipe whose reader has gone, the file size limit.
TEST_F(OutputFault, RecordThatCannotBeWrittenEndsWith1) {
  struct Row {
    const char* name;
    std::string file;
    long sizeLimit;
    bool closedPipe;
    const char* reason;
  } rows[] = {{"FullDevice", "/dev/full", -1, false, "No space left on device"},
              {"ReaderGone", "/dev/stdout", -1, true, "Broken pipe"},
              {"FileSizeLimit", "r.txt", 4096, false, "File too large"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::Launch launch{.exe = OVALBOTH_EXE, .cwd = cwd_};
    launch.set = {"GRAPH_DISPLAY=record:" + row.file};
    launch.fileSizeLimit = row.sizeLimit;
    int fds[2] = {-1, -1};
    if (row.closedPipe) {
      ASSERT_EQ(::pipe(fds), 0);
      ::close(fds[0]);
      launch.stdoutFd = fds[1];
    }
    launch.seconds = 20;
    const auto outcome = testsupport::Run(launch);
    if (row.closedPipe) ::close(fds[1]);
    ASSERT_FALSE(outcome.hung);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "ovalboth: cannot write the record to " + row.file + ": " + row.reason + "\r\n");
    EXPECT_EQ(ListDir(cwd_), Names{}) << "a partial record was left behind";
  }
}

// A run killed in its key wait (the plot and the preview complete, the
// picture and the record not yet) leaves the files it was writing as they
// were, and nothing else: its unnamed files go with it. Where the build has none (WORLDPLOT_UNNAMED_FILES 0: no
// O_TMPFILE), the named temporary file of each is all that is left besides.
TEST_F(OutputFault, KilledRunLeavesExistingFilesAsTheyWere) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over existing files" : "into an empty directory");
    const Names files{"ok.png", "p.plt", "r.txt", "v.svg"};
    if (existing) {
      for (const std::string& name : files) Keep(name);
    }
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    testsupport::Child child = testsupport::Start({.exe = OVALBOTH_EXE,
                                                   .args = {"--plot", "p.plt", "--preview", "v.svg"},
                                                   .cwd = cwd_,
                                                   .set = {"GRAPH_DISPLAY=png:ok.png,record:r.txt"},
                                                   .input = Input::Descriptor,
                                                   .inputFd = keys[0]});
    const pid_t pid = child.pid;
    ::close(keys[0]);
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
      const auto lines = testsupport::RecordSoFar(pid, At("r.txt"));
      waiting = !lines.empty() && lines.back() == "Line 609 469 629 449";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << "the end marker was never drawn";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(testsupport::EndedBySignal(testsupport::Wait(child), SIGKILL));
    ::close(keys[1]);
    Names expected = existing ? files : Names{};
    if (!WORLDPLOT_UNNAMED_FILES) {
      for (const std::string& file : files) expected.push_back("." + file + "." + std::to_string(pid) + ".0.tmp");
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(ListDir(cwd_), expected);
    if (existing) {
      for (const std::string& name : files) EXPECT_EQ(testsupport::ReadFile(At(name)), Precious) << name;
    }
    for (const std::string& name : ListDir(cwd_)) std::filesystem::remove(At(name));
  }
}

// A good run replaces a file whole: its permissions stay, and a symbolic
// link stays a link to the file with the new content.
TEST_F(OutputFault, GoodRunReplacesTheFileWholeKeepingItsModeAndLinks) {
  Keep("ok.png");
  ASSERT_EQ(::chmod(At("ok.png").c_str(), 0600), 0);
  Keep("r.txt");
  std::filesystem::create_symlink("r.txt", At("link.txt"));
  const auto outcome = Run("png:ok.png,record:link.txt");
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(ListDir(cwd_), (Names{"link.txt", "ok.png", "r.txt"}));
  ExpectCompletePng(At("ok.png"));
  struct stat st {};
  ASSERT_EQ(::stat(At("ok.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(At("link.txt")));
  const auto record = testsupport::ReadLines(At("r.txt"));
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), "CloseGraph");
}

// Two outputs into one file are refused before anything is drawn, by the
// file itself: the same name, another spelling of it, a hard link.
TEST_F(OutputFault, TwoOutputsIntoOneFileAreRefused) {
  struct Row {
    const char* name;
    std::string display;
    bool hardLink;  // y.png is a second name of an existing x.png
  } rows[] = {{"SameName", "png:x.png,record:x.png", false},
              {"OtherSpelling", "png:x.png,record:./x.png", false},
              {"FullPath", "png:x.png,record:" + cwd_ + "/x.png", false},
              {"HardLink", "png:x.png,record:y.png", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.hardLink) {
      Keep("x.png");
      ASSERT_EQ(::link(At("x.png").c_str(), At("y.png").c_str()), 0);
    }
    const auto outcome = Run(row.display);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.err.find("ovalboth: refusing to write two outputs into one file: x.png"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.find("\r\n") + 2), NotOpenLine);
    EXPECT_EQ(ListDir(cwd_), row.hardLink ? (Names{"x.png", "y.png"}) : Names{});
    if (row.hardLink) {
      EXPECT_EQ(testsupport::ReadFile(At("x.png")), Precious);
    }
    std::filesystem::remove(At("x.png"));
    std::filesystem::remove(At("y.png"));
  }
  // A device takes any number of writers.
  EXPECT_EQ(Run("png:/dev/null,record:/dev/null").code, 0);
  // The word after "term:" names no file: it shares no name with a file or
  // the plot target (the terminal is then refused for its own reason).
  for (const auto& [display, plot] :
       {std::pair{"term:sixel,record:sixel", Names{}}, std::pair{"term:sixel", Names{"--plot", "sixel"}}}) {
    const auto outcome = testsupport::Run(Program(display, plot, false));
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find("\r\n")),
              "ovalboth: cannot draw in the terminal: standard output is not a terminal");
  }
}

// A display that is named but cannot be opened: the one line says which,
// no library adds its own, and every line ends in CR LF.
TEST_F(OutputFault, DisplayThatCannotBeOpenedIsNamed) {
  struct Row {
    const char* name;
    std::vector<std::string> set;
    std::string line;
  };
  // A build without the window adapter says so in place of opening the display.
  const std::string display =
      WORLDPLOT_HAS_WINDOW ? "cannot open display :4095; " : "this build has no window adapter for display :4095; ";
  const Row rows[] = {
      {"Default", {"DISPLAY=:4095"}, display + Hint},
      {"DefaultWithWayland", {"DISPLAY=:4095", "WAYLAND_DISPLAY=wayland-4095"}, display + Hint},
      {"Window",
       {"DISPLAY=:4095", "GRAPH_DISPLAY=window"},
       WORLDPLOT_HAS_WINDOW ? "cannot open the graphics window on display :4095"
                            : "cannot open the graphics window: this build has no window adapter"},
      {"Nothing", {}, "no display found; " + Hint},
  };
  for (const char* exe : Programs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(exe) + " " + row.name);
      testsupport::Launch launch{.exe = exe, .cwd = cwd_};
      launch.unset = {"GRAPH_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
      launch.set = row.set;
      // The window library's session bus connection is never freed.
      launch.set.push_back("LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
      launch.seconds = 20;
      const auto outcome = testsupport::Run(launch);
      EXPECT_EQ(outcome.code, 1);
      const std::string program = std::filesystem::path(exe).filename();
      EXPECT_EQ(outcome.err, program + ": " + row.line + "\r\n" + NotOpenLine);
      EXPECT_EQ(ListDir(cwd_), Names{});
    }
  }
}

// A run whose graphics do not start, refused or failed, whoever runs it:
// every output it names (pictures, records, the plot target) was compared
// with the others before any of them was written, so every file is as it
// was and nothing is created.
TEST_F(OutputFault, RunThatDoesNotStartTouchesNoFile) {
  const std::string intoY = "refusing to draw into y.png: it is the plot file";
  const auto intoPlot = [](const std::string& name) {
    return "refusing to write the preview into " + name + ": it is the plot file";
  };
  const std::string fromAbove = "../" + std::filesystem::path(cwd_).filename().string() + "/x.txt";
  struct Row {
    const char* name;
    std::string display;  // GRAPH_DISPLAY
    std::string plot;     // --plot's target
    std::string line;     // the first line on standard error
    Links links = {};
    bool hardLink = false;   // h.png is a second name of y.png
    bool outputIsY = false;  // standard output is y.png, as after >y.png or >>y.png
    std::string preview{};   // --preview's file, empty: none
  } rows[] = {
      {"PlotFileIsThePicture", "png:y.png", "y.png", intoY},
      {"PlotFileIsAHardLinkOfIt", "png:y.png", "h.png", intoY, {}, true},
      {"PlotFileIsASymbolicLinkToIt", "png:y.png", "s.png", intoY, {{"s.png", "y.png"}}},
      {"PlotFileIsTheRecord", "record:x.txt", "x.txt", "refusing to draw into x.txt: it is the plot file"},
      {"StandardOutputIsThePicture", "png:y.png", "-", intoY, {}, false, true},
      {"TwoOutputsInOneBesideThePlotFile", "png:a.png,record:./a.png", "p.plt",
       "refusing to write two outputs into one file: a.png and ./a.png"},
      {"PictureCannotBeCreated", "png:nodir/a.png", "p.plt", "cannot create nodir/a.png: No such file or directory"},
      // The preview is one of the outputs too, by any name.
      {"PreviewIsThePlotFile", "png:/dev/null", "p.plt", intoPlot("./p.plt"), {}, false, false, "./p.plt"},
      {"PreviewIsASymbolicLinkToThePlotFile",
       "png:/dev/null",
       "p.plt",
       intoPlot("s.plt"),
       {{"s.plt", "p.plt"}},
       false,
       false,
       "s.plt"},
      {"PreviewIsThePicture",
       "png:y.png",
       "p.plt",
       "refusing to write two outputs into one file: y.png",
       {},
       false,
       false,
       "y.png"},
      {"PreviewIsTheRecordFromAbove",
       "record:x.txt",
       "p.plt",
       "refusing to write two outputs into one file: x.txt and " + fromAbove,
       {},
       false,
       false,
       fromAbove},
      {"PreviewOnStandardOutputIsThePlotFile",
       "png:/dev/null",
       "-",
       intoPlot("/dev/stdout"),
       {},
       false,
       true,
       "/dev/stdout"},
      {"PreviewThroughItsDescriptorIsThePlotFile",
       "png:/dev/null",
       "-",
       intoPlot("/dev/fd/1"),
       {},
       false,
       true,
       "/dev/fd/1"},
      {"PreviewOnStandardOutputIsThePicture",
       "png:y.png",
       "p.plt",
       "refusing to write two outputs into one file: y.png and standard output",
       {},
       false,
       true,
       "-"},
      // With no display at all the plot is drawn without a screen; with no
      // adapter graphics cannot start.
      {"NoAdapter", "none", "p.plt", "BGI Error: Graphics not initialized (use InitGraph)"},
  };
  for (const Row& row : rows) {
    for (bool existing : {true, false}) {
      for (bool unprivileged : {false, true}) {
        if (row.hardLink && !existing) continue;
        SCOPED_TRACE(std::string(row.name) + (existing ? " over existing files" : " into an empty directory") +
                     (unprivileged ? ", unprivileged" : ""));
        if (existing) {
          for (const char* name : {"y.png", "x.txt", "a.png", "p.plt"}) KeepForEveryone(name);
        }
        if (row.hardLink) {
          ASSERT_EQ(::link(At("y.png").c_str(), At("h.png").c_str()), 0);
        }
        if (row.outputIsY && !existing) KeepForEveryone("y.png", "");
        MakeLinks(row.links);
        const auto before = Snapshot(cwd_);
        Names args{"--plot", row.plot};
        if (!row.preview.empty()) args.insert(args.end(), {"--preview", row.preview});
        auto launch = Program(row.display, args, unprivileged);
        const int output = row.outputIsY ? ::open(At("y.png").c_str(), O_WRONLY | O_APPEND) : -1;
        launch.stdoutFd = output;
        const auto outcome = testsupport::Run(launch);
        if (output >= 0) ::close(output);
        EXPECT_TRUE(testsupport::ExitedWith(outcome, 1));
        const std::string first = outcome.err.substr(0, outcome.err.find("\r\n"));
        EXPECT_EQ(first, row.line.starts_with("BGI ") ? row.line : "ovalboth: " + row.line);
        EXPECT_EQ(Snapshot(cwd_), before);
        for (const auto& entry : std::filesystem::directory_iterator(cwd_)) std::filesystem::remove(entry.path());
      }
    }
  }
}

// A symbolic link stays a link, whether its target is there or not: the end
// of its chain gets the content, as a shell's > gives it. A chain that does
// not end, or ends in a missing directory, is refused in the system's words
// and nothing is created.
TEST_F(OutputFault, LinksStayLinks) {
  struct Row {
    const char* name;
    Links links;
    std::string display;
    std::string plot;  // --plot's target, empty: none
    int code;
    std::string err;   // all of standard error
    std::string made;  // the file that gets the content, empty: none
  } rows[] = {
      {"DanglingToThePicture", {{"l.png", "missing.png"}}, "png:l.png", "", 0, "", "missing.png"},
      {"DanglingChain", {{"a.png", "b.png"}, {"b.png", "c.png"}}, "png:a.png", "", 0, "", "c.png"},
      {"DanglingToTheRecord", {{"l.txt", "r.txt"}}, "record:l.txt", "", 0, "", "r.txt"},
      {"DanglingToThePlotFile", {{"l.plt", "p.plt"}}, "png:/dev/null", "l.plt", 0, "", "p.plt"},
      {"Loop",
       {{"loop.png", "loop.png"}},
       "png:loop.png",
       "",
       1,
       "ovalboth: cannot create loop.png: Too many levels of symbolic links\r\n" + NotOpenLine,
       ""},
      {"IntoAMissingDirectory",
       {{"l.png", "nodir/x.png"}},
       "png:l.png",
       "",
       1,
       "ovalboth: cannot create l.png: No such file or directory\r\n" + NotOpenLine,
       ""},
      {"LoopAsThePlotFile",
       {{"loop.plt", "loop.plt"}},
       "png:/dev/null",
       "loop.plt",
       3,
       "ovalboth: Cannot write to loop.plt: Too many levels of symbolic links.\r\nRuntime error 003 at 0001:0002.\r\n",
       ""},
  };
  for (const Row& row : rows) {
    for (bool unprivileged : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (unprivileged ? ", unprivileged" : ""));
      MakeLinks(row.links);
      const auto outcome =
          testsupport::Run(Program(row.display, row.plot.empty() ? Names{} : Names{"--plot", row.plot}, unprivileged));
      EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code));
      EXPECT_EQ(outcome.err, row.err);
      Names expected;
      for (const auto& [name, target] : row.links) {
        expected.push_back(name);
        EXPECT_TRUE(std::filesystem::is_symlink(At(name))) << name;
        if (std::filesystem::is_symlink(At(name))) {
          EXPECT_EQ(std::filesystem::read_symlink(At(name)), target);
        }
      }
      if (!row.made.empty()) expected.push_back(row.made);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListDir(cwd_), expected);
      if (row.made.ends_with(".png")) ExpectCompletePng(At(row.made));
      if (row.made.ends_with(".txt")) {
        EXPECT_EQ(testsupport::ReadLines(At(row.made)).back(), "CloseGraph");
      }
      if (row.made.ends_with(".plt")) {
        EXPECT_TRUE(testsupport::ReadFile(At(row.made))
                        .ends_with("SP0;\x1b"
                                   "E"));
      }
      for (const auto& entry : std::filesystem::directory_iterator(cwd_)) std::filesystem::remove(entry.path());
    }
  }
}

// A close that fails (a network file system's lost write, made to happen
// through the platform's hook) is a failed write: the plot file's ends the
// run with its runtime error at the plot's end (where no picture is written
// after it: a run without a screen), a picture's or a record's with exit 1,
// and the file it would have replaced stays as it was.
TEST_F(OutputFault, FailingCloseIsAFailedWrite) {
  struct Row {
    const char* name;
    std::string display;
    Names args;
    int code;
    std::string err;   // how standard error ends
    std::string kept;  // the file that is as it was
    Names alsoKept = {};
    std::string before = {};  // a line said before it
  } rows[] = {
      {"PlotFile",
       "",
       {"--plot", "p.plt"},
       101,
       ": Cannot write to p.plt: Input/output error; no file of the run was replaced.\r\nRuntime error 101 at "
       "0004:0003.\r\n",
       "p.plt",
       {},
       ": no display found; drawing without a screen"},
      {"Picture", "png:ok.png", {}, 1, ": cannot write ok.png: Input/output error\r\n", "ok.png"},
      {"Record", "record:r.txt", {}, 1, ": cannot write r.txt: Input/output error\r\n", "r.txt"},
      // With several files the first to be closed says it, once; none is replaced.
      {"EveryOutput",
       "png:ok.png,record:r.txt",
       {"--plot", "p.plt", "--preview", "v.svg"},
       1,
       ": cannot write v.svg: Input/output error\r\n",
       "ok.png",
       {"p.plt", "r.txt", "v.svg"}},
  };
  for (const Row& row : rows) {
    for (bool unprivileged : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (unprivileged ? ", unprivileged" : ""));
      KeepForEveryone(row.kept);
      for (const std::string& name : row.alsoKept) KeepForEveryone(name);
      auto launch = Program(row.display, {}, unprivileged);
      launch.body = [&row] {
        platform::testing::FailClosesOfWrittenFiles(EIO);
        std::vector<const char*> argv{"ovalboth"};
        for (const std::string& arg : row.args) argv.push_back(arg.c_str());
        std::exit(oval::RunProgram(ovalboth::Program, "ovalboth", static_cast<int>(argv.size()), argv.data()));
      };
      const auto outcome = testsupport::Run(launch);
      EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code));
      EXPECT_TRUE(outcome.err.ends_with(row.err)) << testsupport::Escaped(outcome.err);
      // Said once: nothing before it but its own line, nothing after.
      EXPECT_NE(outcome.err.find(row.before), std::string::npos) << testsupport::Escaped(outcome.err);
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'),
                std::count(row.err.begin(), row.err.end(), '\n') + (row.before.empty() ? 0 : 1))
          << testsupport::Escaped(outcome.err);
      Names kept = row.alsoKept;
      kept.push_back(row.kept);
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(ListDir(cwd_), kept);
      for (const std::string& name : kept) EXPECT_EQ(testsupport::ReadFile(At(name)), Precious) << name;
      for (const auto& entry : std::filesystem::directory_iterator(cwd_)) std::filesystem::remove(entry.path());
    }
  }
}

// A directory the user may not write, holding a file the user may: the
// file itself gets the content, the one way left (it keeps its inode), but
// only when the run's files are put in place: a run that fails, before
// drawing or at the end, leaves it as it was. A file the user may not
// write, or a new one, is refused.
TEST_F(OutputFault, ReadOnlyDirectoryWritesAWritableFileInPlace) {
  ASSERT_EQ(::mkdir(At("ro").c_str(), 0777), 0);
  struct Row {
    const char* name;
    std::string display;
    int code;
    std::string err;
    std::string written;  // the file that has the new content, empty: every file as it was
    Names args = {};
  } rows[] = {
      {"Picture", "png:ro/x.png", 0, "", "ro/x.png"},
      {"Record", "record:ro/r.txt", 0, "", "ro/r.txt"},
      {"LaterOutputFails", "png:ro/x.png,png:nodir/y.png", 1,
       "ovalboth: cannot create nodir/y.png: No such file or directory\r\n" + NotOpenLine, ""},
      {"FileNotWritable", "png:ro/locked.png", 1,
       "ovalboth: cannot create ro/locked.png: Permission denied\r\n" + NotOpenLine, ""},
      {"NewFile", "png:ro/new.png", 1, "ovalboth: cannot create ro/new.png: Permission denied\r\n" + NotOpenLine, ""},
      // Its content waits until the run's files are put in place: a failure
      // at the end leaves it as it was, and so does one of the plot.
      {"LaterOutputFailsAtTheEnd", "png:ro/x.png,png:/dev/full", 1,
       "ovalboth: cannot write the picture to /dev/full: No space left on device\r\n", ""},
      {"PlotFile", "png:/dev/null", 0, "", "ro/r.txt", {"--plot", "ro/r.txt"}},
      {"PlotFileWhenAPictureFails",
       "png:ro/x.png,png:/dev/full",
       1,
       "ovalboth: cannot write the picture to /dev/full: No space left on device\r\n",
       "",
       {"--plot", "ro/r.txt"}},
      // The preview is never written in place: refused at the start, before
      // the plot file is touched.
      {"PreviewNotInPlace",
       "png:/dev/null",
       1,
       "ovalboth: cannot write the preview to ro/x.png: Permission denied\r\n",
       "",
       {"--plot", "ro/r.txt", "--preview", "ro/x.png"}},
      {"PreviewOverAFileNotWritable",
       "png:/dev/null",
       1,
       "ovalboth: cannot write the preview to ro/locked.png: Permission denied\r\n",
       "",
       {"--preview", "ro/locked.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::chmod(At("ro").c_str(), 0777);
    ::chmod(At("ro/locked.png").c_str(), 0644);
    KeepForEveryone("ro/x.png");
    KeepForEveryone("ro/r.txt");
    KeepForEveryone("ro/locked.png");
    ASSERT_EQ(::chmod(At("ro/locked.png").c_str(), 0444), 0);
    // Root writes into any directory: the run is an unprivileged user's.
    ASSERT_EQ(::chmod(At("ro").c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(At(row.written.empty() ? "ro/x.png" : row.written).c_str(), &before), 0);
    const auto snapshot = Snapshot(At("ro"));
    const auto outcome = testsupport::Run(Program(row.display, row.args, true));
    EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code));
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(ListDir(At("ro")), (Names{"locked.png", "r.txt", "x.png"}));
    if (row.written.empty()) {
      EXPECT_EQ(Snapshot(At("ro")), snapshot);
    } else {
      if (row.written.ends_with(".png")) {
        ExpectCompletePng(At(row.written));
      } else if (!row.args.empty()) {
        EXPECT_TRUE(testsupport::ReadFile(At(row.written))
                        .ends_with("SP0;\x1b"
                                   "E"));
      } else {
        EXPECT_EQ(testsupport::ReadLines(At(row.written)).back(), "CloseGraph");
      }
      struct stat after {};
      ASSERT_EQ(::stat(At(row.written).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    }
  }
}

// Each failure says what failed: the temporary file beside a file that could
// be written, and a working directory that is gone, both for a picture and
// for the plot file.
TEST_F(OutputFault, MessagesNameTheRealCause) {
  struct Row {
    const char* name;
    std::string display;
    Names plot;
    bool deletedDirectory;  // the program starts in a directory that is then removed
    int code;
    std::string rootErr, userErr;  // all of standard error, as root and as another user
  } rows[] = {
      {"TemporaryBesideAKernelFile",
       "png:/proc/version",
       {},
       false,
       1,
       "ovalboth: cannot make a temporary file beside /proc/version: No such file or directory\r\n" + NotOpenLine,
       "ovalboth: cannot create /proc/version: Permission denied\r\n" + NotOpenLine},
      {"PictureInADeletedDirectory",
       "png:x.png",
       {},
       true,
       1,
       "ovalboth: cannot create x.png: the working directory has been deleted\r\n" + NotOpenLine,
       ""},
      {"PlotFileInADeletedDirectory",
       "png:/dev/null",
       {"--plot", "x.plt"},
       true,
       3,
       "ovalboth: Cannot write to x.plt: the working directory has been deleted.\r\nRuntime error 003 at "
       "0001:0002.\r\n",
       ""},
  };
  for (const Row& row : rows) {
    for (bool unprivileged : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (unprivileged ? ", unprivileged" : ""));
      auto launch = Program(row.display, row.plot, unprivileged);
      if (row.deletedDirectory) {
        ASSERT_EQ(::mkdir(At("gone").c_str(), 0777), 0);
        // The shell is started, not the program, so the launcher copies the
        // shell; another user reaches the program only in a copy of its own,
        // in the working directory that is open to everyone.
        std::string exe = OVALBOTH_EXE;
        if (unprivileged) {
          ASSERT_EQ(::mkdir(At("bin").c_str(), 0755), 0);
          exe = At("bin/ovalboth");
          std::filesystem::copy_file(OVALBOTH_EXE, exe);
          ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
        }
        launch.args.insert(launch.args.begin(), {"-c", "cd gone && rmdir ../gone && exec \"$0\" \"$@\"", exe});
        launch.exe = "/bin/sh";
      }
      const auto outcome = testsupport::Run(launch);
      std::filesystem::remove_all(At("bin"));
      EXPECT_TRUE(testsupport::ExitedWith(outcome, row.code));
      const bool asRoot = testsupport::Root() && !unprivileged;
      EXPECT_EQ(outcome.err, asRoot || row.userErr.empty() ? row.rootErr : row.userErr);
      EXPECT_EQ(ListDir(cwd_), Names{});
    }
  }
}

// A FIFO as the picture or the preview that nobody reads yet: the program
// says once that it waits for a reader, and the reader gets the whole file.
TEST_F(OutputFault, FifoWithoutAReaderIsWaitedFor) {
  struct Row {
    const char* name;
    std::string display;
    Names args;
    std::string fifo;
    std::string start, end;  // the content's first and last bytes
  } rows[] = {
      {"Picture", "png:fifo.png", {}, "fifo.png", "\x89PNG\r\n\x1a\n", std::string("IEND\xae\x42\x60\x82", 8)},
      {"Preview", "png:/dev/null", {"--preview", "fifo.svg"}, "fifo.svg", "<?xml", "</svg>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(::mkfifo(At(row.fifo).c_str(), 0666), 0);
    testsupport::Child child = testsupport::Start(Program(row.display, row.args, false));
    const std::string waiting = "ovalboth: " + row.fifo + " is a FIFO: waiting for a reader\r\n";
    std::string said;
    for (int i = 0; i < 1000 && said.empty(); ++i) {
      said = testsupport::ReadFile(child.io + "/stderr");
      if (said.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(said, waiting);
    const int reader = ::open(At(row.fifo).c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string content;
    char block[4096];
    for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;) content.append(block, static_cast<std::size_t>(n));
    ::close(reader);
    const auto outcome = testsupport::Wait(child);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0));
    EXPECT_EQ(outcome.err, waiting);
    EXPECT_TRUE(content.starts_with(row.start)) << testsupport::Escaped(content.substr(0, 16));
    EXPECT_TRUE(content.ends_with(row.end)) << testsupport::Escaped(content.substr(content.size() - 16));
    std::filesystem::remove(At(row.fifo));
  }
}

// "--preview -" is standard output: the SVG goes there, beside a plot file
// or alone, and no file is made. The preview or a picture into the plot's
// own pipe is refused, by any name of it.
TEST_F(OutputFault, PreviewOnStandardOutput) {
  auto named = Program("png:/dev/null", {"--preview", "v.svg"}, false);
  ASSERT_TRUE(testsupport::ExitedWith(testsupport::Run(named), 0));
  const std::string svg = testsupport::ReadFile(At("v.svg"));
  std::filesystem::remove(At("v.svg"));
  for (const Names& plot : {Names{}, Names{"--plot", "p.plt"}}) {
    SCOPED_TRACE(plot.empty() ? "alone" : "beside a plot file");
    Names args = plot;
    args.insert(args.end(), {"--preview", "-"});
    const auto outcome = testsupport::Run(Program("png:/dev/null", args, false));
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << outcome.err;
    EXPECT_TRUE(outcome.out == svg) << "standard output is not the preview";
    EXPECT_EQ(ListDir(cwd_), plot.empty() ? Names{} : Names{"p.plt"});
    std::filesystem::remove(At("p.plt"));
  }
  // The plot's pipe is one output, whoever else names it.
  struct Row {
    std::string display;
    Names args;
    std::string line;
  } rows[] = {
      {"png:/dev/null", {"--preview", "/dev/stdout"}, "refusing to write the preview into /dev/stdout"},
      {"png:/dev/null", {"--preview", "/dev/fd/1"}, "refusing to write the preview into /dev/fd/1"},
      {"png:/dev/stdout", {}, "refusing to draw into /dev/stdout"},
      {"record:/dev/fd/1", {}, "refusing to draw into /dev/fd/1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Names args{"--plot", "-"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto launch = Program(row.display, args, false);
    launch.stdoutFd = fds[1];
    const auto outcome = testsupport::Run(launch);
    ::close(fds[1]);
    char byte = 0;
    EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "a byte reached the pipe";
    ::close(fds[0]);
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 1));
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find("\r\n")), "ovalboth: " + row.line + ": it is the plot file");
  }
}

// A run removes the temporary files that killed runs left beside each of its
// outputs: its own pattern only, of processes that are gone, and nothing
// else (a running process's, another name's, another user's, a directory, a
// symbolic link, numbers with a leading zero that no run writes).
TEST_F(OutputFault, LeftoversOfKilledRunsAreRemoved) {
  long pidMax = 0;
  std::istringstream(testsupport::ReadFile("/proc/sys/kernel/pid_max")) >> pidMax;
  ASSERT_GT(pidMax, 0);
  const std::string gone = std::to_string(pidMax + 1);  // no process ever has it
  const std::string running = std::to_string(::getpid());
  struct Row {
    const char* name;
    std::string display;
    Names args;
    std::string file;
  } rows[] = {
      {"Picture", "png:a.png", {}, "a.png"},
      {"Record", "record:r.txt", {}, "r.txt"},
      {"Preview", "png:/dev/null", {"--preview", "v.svg"}, "v.svg"},
      {"PlotFile", "png:/dev/null", {"--plot", "p.plt"}, "p.plt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string base = "." + row.file + ".";
    const Names removed{base + gone + ".0.tmp", base + gone + ".17.tmp"};
    Names kept{base + running + ".0.tmp", ".other.png." + gone + ".0.tmp", base + gone + ".0.tmp.old",
               base + gone + ".tmp",      base + "x" + gone + ".0.tmp",    base + "0" + gone + ".0.tmp",
               base + gone + ".00.tmp",   base + gone + ".01.tmp"};
    for (const std::string& name : removed) KeepForEveryone(name);
    for (const std::string& name : kept) KeepForEveryone(name);
    ASSERT_EQ(::mkdir(At(base + gone + ".1.tmp").c_str(), 0755), 0);
    kept.push_back(base + gone + ".1.tmp");
    std::filesystem::create_symlink(row.file, At(base + gone + ".3.tmp"));
    kept.push_back(base + gone + ".3.tmp");
    if (testsupport::Root()) {
      KeepForEveryone(base + gone + ".2.tmp");
      ASSERT_EQ(::chown(At(base + gone + ".2.tmp").c_str(), 65534, 65534), 0);
      kept.push_back(base + gone + ".2.tmp");
    }
    const auto outcome = testsupport::Run(Program(row.display, row.args, false));
    EXPECT_TRUE(testsupport::ExitedWith(outcome, 0)) << outcome.err;
    kept.push_back(row.file);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListDir(cwd_), kept);
    for (const auto& entry : std::filesystem::directory_iterator(cwd_)) std::filesystem::remove_all(entry.path());
  }
}

}  // namespace
