#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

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

// One synopsis of the help's command list, with its description in the column beside it and
// further description lines under that column.
struct UsageLine {
  std::string_view synopsis;
  std::string_view description;
  std::vector<std::string_view> more;
};

// A command word with everything the entry knows of it.
struct Command {
  std::vector<std::string_view> words;  // the command word, then its aliases
  CommandFunc run;                      // null while the command is not built: unknown word
  PageRule paging;
  std::vector<UsageLine> usage;
  bool sameGroup = false;  // listed right under the previous command, without a blank line
};

// Every command in the order of the help text.
const std::vector<Command>& Commands();

// The runnable command for a command word (exact and case-sensitive), or null.
const Command* findCommand(const std::string& word);

// Whether the static output of the command named by words goes through the pager.
bool shouldPage(const std::vector<std::string>& words);

// The help text, printed unchanged by "kivo help" and after an unknown command word.
const std::string& usageText();

}  // namespace kivo
