// The command line as a pure function: a table of good and bad arguments.
#include "oval/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "support/launch.h"

namespace {

using oval::ParseCommandLine;
using oval::Request;
using worldplot::SerialFlow;

// Turns the strings of a row into the pointer list ParseCommandLine takes. The list starts with
// the first argument, not the program's name, so an empty row is a run without arguments. The
// pointers lead into args and hold only as long as its strings do.
oval::CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  return ParseCommandLine(argv);
}

TEST(CommandLine, GoodArguments) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Which request wins is part of the answer: "--version --help" gives Help, though --version
    // comes first.
    Request what;
    // Stays true when help wins over a plot, as for "--plot x --help".
    bool plot;
    // "-" comes back as an empty target, so standard output is told from no plot at all by the
    // plot field alone.
    std::string target;
    bool portrait;
    // True if --serial is given or if the target's name is enough: "com1" is serial without the
    // option, while "Lpt1" is not.
    bool serial;
    // Speed and flow can each be left out of --serial: ",rts" keeps the speed 9600, and "115200"
    // keeps the flow Query.
    uint32_t speed;
    SerialFlow flow;
    // The default hangs on the target: without --timeout the tcp row expects 300 seconds, the
    // others 60. An explicit value replaces either, as 86400 does in the Network row.
    uint32_t timeout;
  } rows[] = {
      {"None", {}, Request::Run, false, "", false, false, 9600, SerialFlow::Query, 60},
      {"File", {"--plot", "out.plt"}, Request::Run, true, "out.plt", false, false, 9600, SerialFlow::Query, 60},
      {"EqualsAndPortrait",
       {"--portrait", "--plot=out.plt"},
       Request::Run,
       true,
       "out.plt",
       true,
       false,
       9600,
       SerialFlow::Query,
       60},
      {"StandardOutput", {"--plot", "-"}, Request::Run, true, "", false, false, 9600, SerialFlow::Query, 60},
      {"PrinterPort", {"--plot", "Lpt1"}, Request::Run, true, "Lpt1", false, false, 9600, SerialFlow::Query, 60},
      {"SerialPortByName", {"--plot", "com1"}, Request::Run, true, "com1", false, true, 9600, SerialFlow::Query, 60},
      {"UsbSerialWithXon",
       {"--plot", "/dev/ttyUSB0", "--serial", "19200,xon"},
       Request::Run,
       true,
       "/dev/ttyUSB0",
       false,
       true,
       19200,
       SerialFlow::Xon,
       60},
      {"AnyTerminalWithRts",
       {"--plot", "/dev/pts/3", "--serial=,rts"},
       Request::Run,
       true,
       "/dev/pts/3",
       false,
       true,
       9600,
       SerialFlow::Rts,
       60},
      {"SpeedOnly",
       {"--serial", "115200", "--plot", "/dev/ttyS1"},
       Request::Run,
       true,
       "/dev/ttyS1",
       false,
       true,
       115200,
       SerialFlow::Query,
       60},
      {"NoFlowControl",
       {"--plot", "/dev/ttyS0", "--serial", "300,none", "--timeout", "5"},
       Request::Run,
       true,
       "/dev/ttyS0",
       false,
       true,
       300,
       SerialFlow::Off,
       5},
      {"Network",
       {"--plot", "tcp:printer.local:9100", "--timeout=86400"},
       Request::Run,
       true,
       "tcp:printer.local:9100",
       false,
       false,
       9600,
       SerialFlow::Query,
       86400},
      {"NetworkIpv6",
       {"--plot", "tcp:[::1]:9100"},
       Request::Run,
       true,
       "tcp:[::1]:9100",
       false,
       false,
       9600,
       SerialFlow::Query,
       300},
      {"Help", {"--help"}, Request::Help, false, "", false, false, 9600, SerialFlow::Query, 60},
      {"HelpWins", {"--plot", "x", "--help"}, Request::Help, true, "x", false, false, 9600, SerialFlow::Query, 60},
      {"Version", {"--version"}, Request::Version, false, "", false, false, 9600, SerialFlow::Query, 60},
      {"ShortHelp", {"-h"}, Request::Help, false, "", false, false, 9600, SerialFlow::Query, 60},
      {"HelpBeforeVersion",
       {"--version", "--help"},
       Request::Help,
       false,
       "",
       false,
       false,
       9600,
       SerialFlow::Query,
       60},
      {"HelpTwice", {"--help", "-h"}, Request::Help, false, "", false, false, 9600, SerialFlow::Query, 60},
      {"OptionsEnded", {"--plot", "x", "--"}, Request::Run, true, "x", false, false, 9600, SerialFlow::Query, 60},
      {"NothingButTheEnd", {"--"}, Request::Run, false, "", false, false, 9600, SerialFlow::Query, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto line = Parse(row.args);
    // An ASSERT leaves the whole test, so the rows after a wrong request are not run. The parser's
    // message is printed because a good row that fails has most likely been refused with a reason.
    ASSERT_EQ(line.what, row.what) << line.message;
    EXPECT_EQ(line.plot, row.plot);
    EXPECT_EQ(line.target, row.target);
    EXPECT_EQ(line.portrait, row.portrait);
    // The port is active only for a run that plots. In "--plot x --help" the target is recorded,
    // but the port must stay inactive.
    EXPECT_EQ(line.port.Active, row.plot && row.what == Request::Run);
    EXPECT_EQ(line.port.Serial, row.serial);
    EXPECT_EQ(line.port.Speed, row.speed);
    EXPECT_EQ(line.port.Flow, row.flow);
    EXPECT_EQ(line.port.TimeoutSeconds, row.timeout);
  }
}

TEST(CommandLine, BadArgumentsSayWhatIsWrong) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // A part of the expected message, not the whole. A row gives as much of it as matters: one row
    // for a wrong speed spells out the full list of speeds, another only "is no serial speed". The
    // limits are tried one step outside: 80 characters against 79, port 65536, 86401 seconds.
    std::string message;
  } rows[] = {
      {"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
      {"ShortUnknown", {"-x"}, "unknown option '-x'"},
      {"Argument", {"x"}, "unexpected argument 'x'"},
      {"LoneDash", {"-"}, "unexpected argument '-'"},
      {"PlotWithoutValue", {"--plot"}, "--plot needs a value"},
      {"PlotEmpty", {"--plot="}, "--plot needs a target"},
      {"PlotAnOption", {"--plot", "--portrait"}, "--plot needs a target"},
      {"PlotTwice", {"--plot", "a", "--plot", "b"}, "--plot is given twice"},
      {"PortraitTwice", {"--plot", "a", "--portrait", "--portrait"}, "--portrait is given twice"},
      {"PortraitWithValue", {"--portrait=yes"}, "--portrait takes no value"},
      {"PortraitAlone", {"--portrait"}, "--portrait needs --plot TARGET"},
      {"SerialAlone", {"--serial", "9600"}, "--serial needs --plot TARGET"},
      {"TimeoutAlone", {"--timeout", "5"}, "--timeout needs --plot TARGET"},
      {"TooLong", {"--plot", std::string(80, 'a')}, "longer than 79 characters"},
      {"NetworkWithoutPort", {"--plot", "tcp:printer"}, "no network target"},
      {"NetworkWithoutHost", {"--plot", "tcp::9100"}, "no network target"},
      {"NetworkPortZero", {"--plot", "tcp:printer:0"}, "no network target"},
      {"NetworkPortTooLarge", {"--plot", "tcp:printer:65536"}, "no network target"},
      {"NetworkPortNotANumber", {"--plot", "tcp:printer:ipp"}, "no network target"},
      {"OddSpeed", {"--plot", "COM1", "--serial", "9601"}, "'9601' is no serial speed"},
      {"SpeedBetweenTheSpeeds",
       {"--plot", "COM1", "--serial", "12345"},
       "'12345' is no serial speed (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200)"},
      {"SpeedWithSign", {"--plot", "COM1", "--serial", "+9600"}, "is no serial speed"},
      {"UnknownFlow", {"--plot", "COM1", "--serial", "9600,dtr"}, "'dtr' is no flow mode"},
      {"EmptySerial", {"--plot", "COM1", "--serial="}, "--serial needs SPEED[,FLOW]"},
      {"SerialToStandardOutput", {"--plot", "-", "--serial", "9600"}, "--serial needs a serial target"},
      {"SerialToNetwork", {"--plot", "tcp:p:9100", "--serial", "9600"}, "--serial needs a serial target"},
      {"SerialToPrinter", {"--plot", "LPT1", "--serial", "9600"}, "--serial needs a serial target"},
      {"TimeoutZero", {"--plot", "a", "--timeout", "0"}, "'0' is no number of seconds"},
      {"TimeoutNegative", {"--plot", "a", "--timeout", "-5"}, "'-5' is no number of seconds"},
      {"TimeoutTooLong", {"--plot", "a", "--timeout", "86401"}, "is no number of seconds"},
      {"TimeoutWithoutValue", {"--plot", "a", "--timeout"}, "--timeout needs a value"},
      {"OptionAfterTheEnd", {"--", "--help"}, "unexpected argument '--help'"},
      {"ArgumentAfterTheEnd", {"--plot", "x", "--", "y"}, "unexpected argument 'y'"},
      {"TheEndTwice", {"--", "--"}, "unexpected argument '--'"},
      {"TheEndWithValue", {"--=x"}, "unknown option '--=x'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto line = Parse(row.args);
    ASSERT_EQ(line.what, Request::Error);
    EXPECT_NE(std::string(line.message).find(row.message), std::string::npos) << line.message;
    // The message must be a single line, whatever argument it quotes.
    EXPECT_EQ(std::string(line.message).find('\n'), std::string::npos);
  }
}

// The command an early end names repeats the run's arguments for a POSIX
// shell, without a --resume-at of its own, ready for the offset.
TEST(CommandLine, ResumeCommandQuotesWhatTheShellWouldSplit) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Compared whole, with the blank at its end, so that the offset can be written straight behind
    // it. Inside single quotes a shell expands nothing, but a quote cannot stand there itself:
    // it's.svg becomes 'it'\''s.svg', which closes the quotes, adds an escaped one and opens them
    // again. An old --resume-at goes together with its value, in both the two-word and the "="
    // form.
    std::string command;
  } rows[] = {
      {"Plain",
       {"--plot", "/dev/ttyUSB0", "--serial", "9600,xon"},
       "prog --plot /dev/ttyUSB0 --serial 9600,xon --resume-at "},
      {"Network", {"--plot=tcp:[::1]:9100"}, "prog '--plot=tcp:[::1]:9100' --resume-at "},
      {"Blank", {"--plot", "my plot.plt"}, "prog --plot 'my plot.plt' --resume-at "},
      {"Quote", {"--preview", "it's.svg", "--plot", "-"}, "prog --preview 'it'\\''s.svg' --plot - --resume-at "},
      {"Dollar", {"--plot", "$HOME/x"}, "prog --plot '$HOME/x' --resume-at "},
      {"Empty", {"--plot", ""}, "prog --plot '' --resume-at "},
      {"OldResumeDropped", {"--resume-at", "500", "--plot", "COM1", "--resume-at=9"}, "prog --plot COM1 --resume-at "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> argv;
    // The arguments go to ResumeCommand as typed, without a parse, since the command has to repeat
    // their spelling: "--plot=..." stays one word and "--plot" with its target stays two.
    for (const auto& arg : row.args) argv.push_back(arg.c_str());
    EXPECT_EQ(oval::ResumeCommand("prog", argv), row.command);
  }
}

// Only a run that sends its stream or its preview to standard output is
// refused for a terminal there, and only then.
TEST(CommandLine, StreamToATerminalIsAnError) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Handed in as a plain value, so the test gives the same result wherever its own standard
    // output leads.
    bool terminal;
    Request what;
  } rows[] = {
      {"StandardOutputIsATerminal", {"--plot", "-"}, true, Request::Error},
      {"StandardOutputIsAPipe", {"--plot", "-"}, false, Request::Run},
      {"AFile", {"--plot", "out.plt"}, true, Request::Run},
      {"PreviewAlone", {"--preview", "page.svg"}, true, Request::Run},
      {"PreviewOnATerminal", {"--preview", "-"}, true, Request::Error},
      {"PreviewOnAPipe", {"--preview", "-"}, false, Request::Run},
      {"ScreenOnly", {}, true, Request::Run},
      {"Help", {"--plot", "-", "--help"}, true, Request::Help},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The check works on an already parsed line and changes only a run: with --help the request
    // stays Help, even for "--plot -" on a terminal.
    const oval::CommandLine line = oval::RefuseStreamToTerminal(Parse(row.args), row.terminal);
    EXPECT_EQ(line.what, row.what);
    if (row.what == Request::Error) {
      // rfind from position 0 can match only at the start, so this asks whether the message begins
      // with the option's name. It takes that name from args[0], so a row that expects an error
      // must put the refused option first.
      EXPECT_EQ(std::string(line.message).rfind(row.args[0] + " -: standard output is a terminal; ", 0), 0u)
          << line.message;
    }
  }
}

// The manual page's list of GRAPH_DISPLAY's words is written by hand: it
// holds every word of the adapter list, in its order, each with the words
// the usage gives it.
TEST(CommandLine, ManualListsTheDisplayWordsOfTheAdapterList) {
  std::ifstream in(OVAL_MAN_PAGE);
  ASSERT_TRUE(in) << OVAL_MAN_PAGE;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named page instead of a string.
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With the newlines around it the name matches only as a line of its own, not where it is
  // mentioned in running text.
  const std::size_t start = page.find("\n.B GRAPH_DISPLAY\n");
  ASSERT_NE(start, std::string::npos);
  // The block ends at the first .RE behind the name, so a nested .RS and .RE pair inside the list
  // would cut it short.
  const std::size_t end = page.find("\n.RE\n", start);
  ASSERT_NE(end, std::string::npos);
  const std::string block = page.substr(start, end - start);

  // The list is rebuilt as man page source and compared as text, so the manual must match it to
  // the line break: a meaning wrapped over two lines there would fail.
  std::string expected;
  for (const auto& word : platform::DisplayWords()) {
    // Only the first entry carries the indent. A .TP without a number keeps the one before it.
    expected.append(expected.empty() ? "\n.TP 14" : "\n.TP");
    // A word that takes a file name is set with .BI, which alternates bold and italic, so FILE has
    // to be an argument of its own. For a word of the form abcFILE, file is 3 and the line becomes
    // ".BI abc FILE".
    const std::size_t file = word.Word.find("FILE");
    if (file == std::string::npos) {
      expected.append("\n.B ").append(word.Word);
    } else {
      expected.append("\n.BI ").append(word.Word, 0, file).append(" FILE");
    }
    expected.append("\n").append(word.Meaning);
  }
  // The .RS in front ties the first word to the start of the list, and the search for one unbroken
  // text also finds a wrong order or a foreign entry between two words.
  EXPECT_NE(block.find(".RS" + expected), std::string::npos)
      << "the manual's list:" << block << "\nthe adapter list's:" << expected;
}

// The usage is made from the tables the parser and the display use: every
// word GRAPH_DISPLAY takes has its line, and every option the usage shows is
// one the parser knows.
TEST(CommandLine, UsageShowsEveryDisplayWordAndOnlyKnownOptions) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* to = open_memstream(&text, &size);
  ASSERT_NE(to, nullptr);
  oval::WriteUsage(to, "prog");
  // The stream must be closed before text and size are read, as open_memstream brings them up to
  // date only on a flush or close. The buffer then belongs to the caller, hence the free once it
  // is copied.
  std::fclose(to);
  const std::string usage(text, size);
  std::free(text);

  // Without a lower bound an empty list would pass the loop below unchecked.
  ASSERT_GE(platform::DisplayWords().size(), 8u);
  for (const auto& word : platform::DisplayWords()) {
    SCOPED_TRACE(word.Word);
    EXPECT_FALSE(word.Meaning.empty());
    // The newline and two blanks demand a line of the word's own, and the blank behind it keeps a
    // longer word with the same beginning from counting.
    EXPECT_NE(usage.find("\n  " + word.Word + " "), std::string::npos);
  }
  EXPECT_NE(usage.find("Unset or empty, the first that can be shown of: window, term ("), std::string::npos);

  // Takes the long name of an option that starts a line behind exactly two blanks, with or without
  // a short form before it: "  -h, --help " gives "--help" in group 1. Options named inside a
  // description do not match.
  const std::regex optionAtLineStart("\n  (?:-[a-z], )?(--[a-z-]+)( [A-Z]|\n| )");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), optionAtLineStart); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    SCOPED_TRACE(name);
    ++options;
    // The usage does not tell this test which options take a value, so each is tried both ways.
    // One of the two may well be an error, such as a missing value or an unexpected argument; only
    // "unknown option" counts as a failure.
    const auto alone = Parse({name});
    const auto withValue = Parse({name, "COM1"});
    for (const auto& line : {alone, withValue}) {
      EXPECT_EQ(std::string(line.message).find("unknown option"), std::string::npos) << line.message;
    }
  }
  // Shows that the pattern found the options at all, as a loop without matches would pass. An
  // option added to the usage or taken from it changes this number.
  EXPECT_EQ(options, 13);
  EXPECT_NE(usage.find("\n  -h, --help "), std::string::npos);
  const std::string synopsis =
      "Usage: prog\n"
      "       prog --plot TARGET [OPTION]...\n"
      "       prog --preview FILE.svg [OPTION]...\n"
      "       prog -h | --help | --version\n";
  EXPECT_EQ(usage.substr(0, synopsis.size()), synopsis);
}

// The usage fits a terminal of 80 columns with a column to spare, whatever
// the program is called, and breaks its lines only between words: every
// word of the option table and of the display list is in it whole.
TEST(CommandLine, UsageFitsSeventyNineColumns) {
  // Names of different lengths, up to 26 characters, because the name is part of the text and
  // shifts what follows it on a line.
  for (const char* program : {"ovalboth", "ovalone", "a-program-with-a-long-name"}) {
    SCOPED_TRACE(program);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* to = open_memstream(&text, &size);
    ASSERT_NE(to, nullptr);
    oval::WriteUsage(to, program);
    std::fclose(to);
    const std::string usage(text, size);
    std::free(text);
    std::size_t start = 0;
    // end is the newline of the line that begins at start, so end - start is its length without
    // the newline, counted in bytes.
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
      // An empty line has no last character: end - 1 would be the newline before it, or lie in
      // front of the text.
      if (end > start) {
        EXPECT_NE(usage[end - 1], ' ') << "a line ends in a space: " << usage.substr(start, end - start);
      }
    }
    // After the loop start is just behind the last newline. That is the end of the text only if
    // the text ends with one: for "ab\ncd" start is 3 and the size 5.
    EXPECT_EQ(start, usage.size()) << "the usage ends inside a line";
    for (const auto& word : platform::DisplayWords()) {
      // Cuts the meaning at its blanks. For "a bc" the pieces are "a" and "bc"; the last one has
      // no blank behind it, so space is set to the size, and from then lies past the end and stops
      // the loop.
      for (std::size_t from = 0, space = 0; from < word.Meaning.size(); from = space + 1) {
        space = word.Meaning.find(' ', from);
        if (space == std::string_view::npos) space = word.Meaning.size();
        const std::string piece(word.Meaning.substr(from, space - from));
        // A word broken across two lines would not be found, while a line break in place of a
        // blank does no harm.
        EXPECT_NE(usage.find(piece), std::string::npos) << piece;
      }
    }
  }
}

// The built programs, started as every test starts them (a cross build's
// through its emulator): the usage on standard output, exit code 0.
TEST(CommandLine, BuiltProgramsAnswerHelp) {
  for (const char* exe : testsupport::Programs) {
    SCOPED_TRACE(exe);
    const auto outcome = testsupport::Run({.exe = exe, .args = {"--help"}});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    // The text looked for leaves out the program's name, so it fits each program of the list.
    EXPECT_NE(outcome.out.find("--plot TARGET"), std::string::npos) << outcome.out;
  }
}

}  // namespace
