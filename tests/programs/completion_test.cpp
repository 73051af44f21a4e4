// The bash completion of both programs, in a real interactive bash on a
// pseudo-terminal: keys are typed with a TAB, and the line the completion
// left is run as printf's arguments, so that its words are seen as bash
// splits them (a file name with a space is one word, a directory's slash is
// followed by no space).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/launch.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class Completion : public testsupport::RunDirTest {
 protected:
  void SetUp() override {
    RunDirTest::SetUp();
    std::ofstream(cwd_ + "/my file.plt") << "";
    std::ofstream(cwd_ + "/page.svg") << "";
    std::filesystem::create_directory(cwd_ + "/sub");
  }

  // Reads what the terminal shows until `marker` has come (at most ten
  // seconds); what came before it.
  std::string ReadUntil(int terminal, const std::string& marker) {
    std::string shown;
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (shown.find(marker) == std::string::npos && Clock::now() < limit) {
      pollfd wait{terminal, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(terminal, chunk, sizeof chunk);
      if (n <= 0) break;
      shown.append(chunk, static_cast<std::size_t>(n));
    }
    return shown;
  }

  // The words of the line that `keys` left, as "<word>" each.
  std::string Words(const std::string& shown, const std::string& program) {
    const std::size_t at = shown.rfind("<" + program + ">");
    if (at == std::string::npos) return "no words in: " + testsupport::Escaped(shown);
    return shown.substr(at, shown.find('\r', at) - at);
  }
};

TEST_F(Completion, RealBashGetsWholeWords) {
  struct Row {
    const char* keys;   // typed at the prompt, TAB for completion
    const char* words;  // the line's words afterwards
  } rows[] = {
      {"ovalboth --plot my\t", "<ovalboth><--plot><my file.plt>"},
      {"ovalone --plot my\t --portrait", "<ovalone><--plot><my file.plt><--portrait>"},
      {"ovalboth --plot su\tx.plt", "<ovalboth><--plot><sub/x.plt>"},
      {"ovalboth --plot tc\tprinter:9100", "<ovalboth><--plot><tcp:printer:9100>"},
      {"ovalboth --plot=CO\t", "<ovalboth><--plot=COM1>"},
      {"ovalboth --plot=my\t", "<ovalboth><--plot=my file.plt>"},
      {"ovalboth --plot=su\tx.plt", "<ovalboth><--plot=sub/x.plt>"},
      {"ovalboth --plot tcp:\t", "<ovalboth><--plot><tcp:>"},
      {"ovalboth --preview pa\t", "<ovalboth><--preview><page.svg>"},
      {"ovalboth --paper le\t", "<ovalboth><--paper><letter>"},
      {"ovalone --pens=1\t5", "<ovalone><--pens=15>"},
      {"ovalboth --serial 19200,r\t", "<ovalboth><--serial><19200,rts>"},
      {"ovalboth --port\t", "<ovalboth><--portrait>"},
      {"ovalboth -- --p\t", "<ovalboth><--><--p>"},
  };
  testsupport::Launch launch{.exe = "bash", .args = {"--norc", "--noprofile", "-i"}, .cwd = cwd_};
  launch.set = {"PS1=$ ", "INPUTRC=/dev/null", "TERM=xterm", "HOME=" + cwd_};
  launch.input = testsupport::Input::Terminal;
  launch.controlling = true;
  testsupport::Child bash = testsupport::Start(launch);
  const int terminal = bash.terminal;
  // The marker's echo is not the marker: only the command's output is.
  const auto run = [&](const std::string& line, int n) {
    const std::string command = line + "; echo MARK$((1000+" + std::to_string(n) + "))\n";
    EXPECT_EQ(::write(terminal, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    return ReadUntil(terminal, "MARK" + std::to_string(1000 + n));
  };
  run(std::string("source ") + COMPLETION_SCRIPT, 0);
  int n = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(testsupport::Escaped(row.keys));
    // Home, printf in front of the completed line, End, and its line end.
    const std::string keys = std::string(row.keys) + "\x01printf '<%s>' \x05; echo";
    const std::string program = std::string(row.keys).substr(0, std::string(row.keys).find(' '));
    EXPECT_EQ(Words(run(keys, n++), program), row.words);
  }
  EXPECT_EQ(::write(terminal, "exit\n", 5), 5);
  EXPECT_TRUE(testsupport::ExitedWith(testsupport::Wait(bash), 0));
}

}  // namespace
