#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/commands.h"
#include "cmd/call.h"

namespace kivo {

// Whether a form's output goes through the pager: never, always, or only with --plain
// (without it a list opens the full-screen browser, which must not run inside a pager).
enum class Paging { kNever, kAlways, kPlain };

// What the positional words of a form are, for completion.
enum class Operand {
  kNone,
  kTag,      // a tag id or slug first
  kCapture,  // free text in which a word beginning with "#" names a tag
};

// What kivo keeps of a form besides what every program's table holds.
struct FormExtra {
  Paging paging = Paging::kNever;
  bool flagsAnywhere = false;  // flags may stand between and after the positional words
  Operand operand = Operand::kNone;
};

using Command = base::Command<cmd::Run, FormExtra>;
using Form = Command::FormType;

// Every command in the order of the help text.
const std::vector<Command>& Commands();

// The runnable command for a command word (exact and case-sensitive), or null.
const Command* findCommand(const std::string& word);

// Whether the output of the form that words (the command word first) name goes through the
// pager; plain: --plain was given.
bool shouldPage(const std::vector<std::string>& words, bool plain);

// Whether words (the command word first) ask for the usage of their form instead of running
// it: "-h", "-help" or "--help" where the form's own flag parser reads flags.
bool helpRequested(const std::vector<std::string>& words);

// The usage of the form that words name (or of the whole command when they name none): its
// "usage:" lines, what it does, and its flags with their defaults.
std::string subUsage(const std::vector<std::string>& words);

// The help text, printed unchanged by "kivo help" and after an unknown command word.
const std::string& usageText();

// A global flag as the help, the manual and completion know it.
struct GlobalFlag {
  std::string_view spelling;     // "--json", or "-v, --version"
  std::string_view help;         // in the help text
  std::string_view manual = {};  // in the manual page, when it says more than help
  bool anywhere = true;          // may stand anywhere among the words; else only first
};
extern const std::vector<GlobalFlag> kGlobalFlags;

}  // namespace kivo
