// The adapter list, GRAPH_DISPLAY's reading and the loops over the chosen
// adapters. No adapter is named here but in the list.
#include "display/display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "io/output_set.h"
#include "io/program_name.h"

namespace platform::adapters {

// The records, one in each adapter's file.
extern const Adapter Window;
extern const Adapter Terminal;
extern const Adapter Png;
extern const Adapter Record;

namespace {
// The one list of adapters. Its order is that of GRAPH_DISPLAY's error line
// and of --help, and the first available one is the default.
const Adapter* const List[] = {&Window, &Terminal, &Png, &Record};
}  // namespace

const std::string_view NoDisplayHint =
    "set GRAPH_DISPLAY=png:FILE to draw into a PNG file, or GRAPH_DISPLAY=term in a terminal";

namespace {
std::string unavailable;
}  // namespace

void NoteUnavailable(std::string_view why) {
  if (unavailable.empty()) unavailable = why;
}

std::string_view UnavailableNote() { return unavailable; }

void Complain(std::string_view what, std::string_view subject, std::string_view reason) {
  std::fprintf(stderr, "%s: %.*s%.*s%.*s\r\n", fdio::ProgramName(), static_cast<int>(what.size()), what.data(),
               static_cast<int>(subject.size()), subject.data(), static_cast<int>(reason.size()), reason.data());
}

void ComplainErrno(std::string_view what, std::string_view subject) {
  const std::string reason = std::string(": ") + std::strerror(errno);
  Complain(what, subject, reason);
}

}  // namespace platform::adapters

namespace platform::display {
namespace {

using adapters::Adapter;
using adapters::Slot;

constexpr std::size_t MaxAdapters = 8;

struct Listed {
  const Adapter* adapter;
  Slot slot;
};

struct Choice {
  bool made;            // Choose has run since the last reset
  bool displayMissing;  // GRAPH_DISPLAY unset and no adapter available
  std::size_t count;
  Listed list[MaxAdapters];
  bool overrideSet;
  std::string overrideList;
};

Choice choice{};
std::string defaultList;  // the program's list for an unset GRAPH_DISPLAY
// The call that gave it, which a report about the list names.
std::string defaultSetter = "SetDisplayDefault";
bool screenlessAllowed = false;

// In place of a display when none can be shown and a plot is being sent: the
// frame is drawn and shown nowhere, and there are no keys to wait for (a key
// wait ends at once, as at the end of the input). Not in the list: it is no
// word of GRAPH_DISPLAY.
// "no display found", or the named display that did not open, then what
// happens instead.
void ComplainNoDisplay(std::string_view then) {
  const std::string_view why = adapters::UnavailableNote();
  adapters::Complain(why.empty() ? "no display found" : why, "; ", then);
}

bool ScreenlessOpen(Slot& slot) {
  ComplainNoDisplay("drawing without a screen and sending the whole plot (GRAPH_DISPLAY=png:FILE keeps the picture)");
  slot.open = true;
  return true;
}
bool ScreenlessFinish(Slot& slot) {
  slot.open = false;
  return true;
}
void ScreenlessDrop(Slot& slot) { slot.open = false; }
bool NoKeyPressed() { return false; }
char NoKeys() { return keys::EndOfInput; }
const keyboard::KeySource NoKeySource{NoKeyPressed, NoKeys};

const Adapter Screenless{.name = "",
                         .description = "",
                         .open = ScreenlessOpen,
                         .finish = ScreenlessFinish,
                         .drop = ScreenlessDrop,
                         .keys = &NoKeySource};

// `word` is one of the adapter's options.
bool HasOption(const Adapter& a, std::string_view word) {
  for (const adapters::Option& option : a.options) {
    if (option.word == word) return true;
  }
  return false;
}

// The keys of the first open adapter that has them go to the keyboard;
// called whenever adapters have opened or closed.
void HandOverKeys() {
  const keyboard::KeySource* keys = nullptr;
  for (std::size_t i = 0; i < choice.count && !keys; ++i) {
    const Listed& l = choice.list[i];
    if (l.slot.open) keys = l.adapter->keys;
  }
  keyboard::UseAdapterKeys(keys);
}

// The adapter that an item of GRAPH_DISPLAY names, with its file in `file`;
// null when it names none.
const Adapter* Named(std::string_view item, std::string_view& file) {
  for (const Adapter* a : adapters::List) {
    if (!a->takesFile && item == a->name) {
      file = {};
      return a;
    }
    if (!a->takesFile && item.size() > a->name.size() + 1 && item.starts_with(a->name) && item[a->name.size()] == ':' &&
        HasOption(*a, item.substr(a->name.size() + 1))) {
      file = item.substr(a->name.size() + 1);
      return a;
    }
    if (a->takesFile && item.size() > a->name.size() && item.starts_with(a->name)) {
      file = item.substr(a->name.size());
      return a;
    }
  }
  return nullptr;
}

std::vector<DisplayWord> MakeWords() {
  std::vector<DisplayWord> words;
  for (const Adapter* a : adapters::List) {
    words.push_back({std::string(a->name) + (a->takesFile ? "FILE" : ""), a->description, a->available != nullptr});
    for (const adapters::Option& option : a->options) {
      words.push_back({std::string(a->name) + ":" + std::string(option.word), option.description, false});
    }
  }
  words.push_back({"none", "no adapter: graphics cannot start", false});
  return words;
}

// "window, term, term:sixel, ..., png:FILE, record:FILE or none", from the list.
std::string AdapterWords() {
  std::string joined;
  const std::span<const DisplayWord> words = Words();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += i + 1 == words.size() ? " or " : ", ";
    joined += words[i].Word;
  }
  return joined;
}

// Parses a GRAPH_DISPLAY value into the choice. False, with one line on
// standard error naming the bad item and where the list came from (`source`:
// the variable, or the call that gave the program's list), when an item is
// not understood.
bool ParseAdapters(std::string_view adapterList, std::string_view source) {
  std::size_t start = 0;
  while (start <= adapterList.size()) {
    std::size_t end = adapterList.find(',', start);
    if (end == std::string_view::npos) end = adapterList.size();
    std::string_view item = adapterList.substr(start, end - start);
    start = end + 1;

    if (item == "none") continue;
    std::string_view file;
    const Adapter* adapter = Named(item, file);
    if (!adapter) {
      adapters::Complain(std::string(source) + ": unknown display adapter \"", item,
                         "\" (use " + AdapterWords() + ", joined by commas)");
      return false;
    }
    bool seen = false;
    for (std::size_t i = 0; i < choice.count; ++i) {
      seen = seen || (choice.list[i].adapter == adapter && choice.list[i].slot.file == file);
    }
    if (seen) continue;
    if (choice.count == MaxAdapters) {
      adapters::Complain(std::string(source) + ": more than 8 display adapters in \"", adapterList, "\"");
      return false;
    }
    Listed& listed = choice.list[choice.count++];
    listed = Listed{adapter, Slot{}};
    listed.slot.file = std::string(file);
  }
  return true;
}

}  // namespace

bool Choose() {
  choice.made = true;
  choice.displayMissing = false;
  choice.count = 0;
  const char* env = choice.overrideSet ? choice.overrideList.c_str() : std::getenv("GRAPH_DISPLAY");
  std::string_view source = "GRAPH_DISPLAY";
  if ((!env || !*env) && !defaultList.empty()) {
    env = defaultList.c_str();
    source = defaultSetter;
  }
  if (env && *env) {
    if (!ParseAdapters(env, source)) choice.count = 0;
    return choice.count > 0;
  }
  for (const Adapter* a : adapters::List) {
    if (a->available && a->available()) {
      choice.list[choice.count++] = Listed{a, Slot{}};
      return true;
    }
  }
  if (screenlessAllowed) {
    choice.list[choice.count++] = Listed{&Screenless, Slot{}};
    return true;
  }
  choice.displayMissing = true;
  return false;
}

void AllowScreenless(bool allowed) { screenlessAllowed = allowed; }

bool Chosen() { return choice.made; }
bool AnyChosen() { return choice.count > 0; }

void ReportNoneChosen() {
  if (!choice.displayMissing) return;
  ComplainNoDisplay(adapters::NoDisplayHint);
}

OpenResult Open() {
  // Only the adapters that write files: a word after "term:" names no file.
  // The run's files that a program opened beside them come last.
  constexpr std::size_t MaxRunFiles = 4;
  const Slot* slots[MaxAdapters + MaxRunFiles];
  std::size_t files = 0;
  for (std::size_t i = 0; i < choice.count; ++i) {
    if (choice.list[i].adapter->takesFile) slots[files++] = &choice.list[i].slot;
  }
  const std::size_t runFiles = adapters::OpenRunFiles(slots + files, MaxRunFiles);
  if (!adapters::FilesApart(slots, files + runFiles, runFiles)) return OpenResult::IoError;
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (!l.adapter->open(l.slot)) {
      Drop();
      return l.adapter->takesFile ? OpenResult::IoError : OpenResult::NotDetected;
    }
  }
  HandOverKeys();
  return OpenResult::Ok;
}

void Drawn(const adapters::Call& call) {
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (l.slot.open && l.adapter->drawn) l.adapter->drawn(l.slot, call);
  }
}

bool Finish() {
  bool ok = true;
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (l.adapter->takesFile && (l.slot.open || l.slot.failed) && !l.adapter->finish(l.slot)) ok = false;
  }
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (!l.adapter->takesFile || !l.slot.open) continue;
    if (!ok) {
      adapters::CloseFile(l.slot);
    } else if (!adapters::ReadyFile(l.slot)) {
      adapters::ComplainErrno("cannot write ", l.slot.file);
      ok = false;
    }
  }
  // The files go in place with the run's others, all together, once the
  // last of them is complete (a plot file may be so only at the end).
  if (std::string failed; ok && !outputset::PlaceIfAllReady(failed)) {
    adapters::ComplainErrno("cannot write ", failed);
    ok = false;
  }
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (!l.adapter->takesFile && l.slot.open && !l.adapter->finish(l.slot)) ok = false;
    l.slot.open = false;
  }
  HandOverKeys();
  return ok;
}

void Drop() {
  for (std::size_t i = 0; i < choice.count; ++i) {
    Listed& l = choice.list[i];
    if (l.slot.open) l.adapter->drop(l.slot);
  }
  HandOverKeys();
}

void Reset() {
  Drop();
  choice.made = false;
  choice.displayMissing = false;
  choice.count = 0;
  choice.overrideSet = false;
  choice.overrideList.clear();
  screenlessAllowed = false;
}

void UseList(std::string_view adapterList) {
  choice.overrideSet = true;
  choice.overrideList = std::string(adapterList);
}

std::span<const DisplayWord> Words() {
  static const std::vector<DisplayWord> words = MakeWords();
  return words;
}

void SetDefault(std::string_view adapterList, std::string_view setter) {
  defaultList = std::string(adapterList);
  defaultSetter = std::string(setter);
}

int DescriptorOf(std::string_view file) {
  for (std::size_t i = 0; i < choice.count; ++i) {
    const Listed& l = choice.list[i];
    if (l.slot.open && l.slot.fd >= 0 && l.slot.file == file) return l.slot.fd;
  }
  return -1;
}

}  // namespace platform::display
