#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace base {
struct FlagSetDecl;
}

namespace kivo {

// A command: takes the context and the words after the command word.
using CommandFunc = base::Status (*)(const base::Context&, const std::vector<std::string>&);

// Whether output goes through the pager: never, always, or only with --plain (without it a
// list command opens the full-screen browser, which must not run inside a pager).
enum class Paging { kNever, kAlways, kPlain };

// The paging of a command by its sub-word (the word after the command word).
struct PageRule {
  Paging listing = Paging::kNever;  // no sub-word, a word beginning with "-", or "list"
  std::vector<std::pair<std::string_view, Paging>> subs;  // these sub-words, before the above
  Paging other = Paging::kNever;                          // any other sub-word
};

// What the positional words of a sub-command are, for completion.
enum class Operand {
  kNone,
  kTag,      // a tag id or slug first
  kCapture,  // free text in which a word beginning with "#" names a tag
};

// One form of a command: the sub-words that choose it, its synopsis in the help's command list
// (with its description in the column beside it and further description lines under that
// column), and the flags it reads.
struct SubCommand {
  std::vector<std::string_view> words;  // none: the command alone (also before a flag)
  std::string_view synopsis;            // after "kivo "
  std::string_view description = {};
  std::vector<std::string_view> more = {};
  std::string_view about =
      {};  // what it does, for its own usage when the list shows no description
  const base::FlagSetDecl* flags = nullptr;
  bool flagsAnywhere = false;  // flags may stand between and after the positional words
  bool listed = true;          // a line of the help's command list
  Operand operand = Operand::kNone;
};

// A command word with everything the entry knows of it.
struct Command {
  std::vector<std::string_view> words;  // the command word, then its aliases
  CommandFunc run;                      // null while the command is not built: unknown word
  PageRule paging;
  std::vector<SubCommand> subs;  // the first without words, or with "list", is the default
  bool sameGroup = false;        // listed right under the previous command, without a blank line
  bool ownHelp = false;          // the command answers -h and --help itself
};

// Every command in the order of the help text.
const std::vector<Command>& Commands();

// The runnable command for a command word (exact and case-sensitive), or null.
const Command* findCommand(const std::string& word);

// Whether the static output of the command named by words goes through the pager.
bool shouldPage(const std::vector<std::string>& words);

// The sub-command that words (the command word first) name: the one whose sub-word is the
// second word, else the command's default; null when there is neither.
const SubCommand* findSubCommand(const Command& c, const std::vector<std::string>& words);

// Whether words (the command word first) ask for the usage of their sub-command instead of
// running it: "-h", "-help" or "--help" where the sub-command's own flag parser reads flags.
bool helpRequested(const std::vector<std::string>& words);

// The usage of the sub-command that words name (or of the whole command when they name
// none): its "usage:" lines, what it does, and its flags with their defaults.
std::string subUsage(const std::vector<std::string>& words);

// A flag as written on the command line: "-u" for a one-letter name, else "--name".
std::string flagSpelling(std::string_view name);

// The flags of decl, one a line: spelling and type, then the help and any default.
std::string flagListing(const base::FlagSetDecl& decl);

// The help text, printed unchanged by "kivo help" and after an unknown command word.
const std::string& usageText();

}  // namespace kivo
