/*
 * Keeps the table of every command and derives help text, paging, sub-command lookup and usage
 * from it. kCommands gives each command its words, run function, PageRule and SubCommand rows in
 * help order. commandOf finds a row by any of its words, findCommand returns only runnable rows,
 * and findSubCommand picks the row the second word selects. shouldPage, helpRequested and subUsage
 * take the full word list, command word first, and build on these lookups. buildUsage renders the
 * table once into the cached text that usageText returns.
 */
#include "kivo/commands.h"

#include <algorithm>

#include "base/flags.h"
#include "cmd/cmd.h"
#include "kivo/completion.h"
#include "output/output.h"

namespace kivo {
namespace {

// Where the descriptions of the command list begin.
constexpr size_t kDescriptionColumn = 42;

// The fixed top of the help; buildUsage appends the command list from kCommands after it.
constexpr std::string_view kHelpHead =
    "kivo — terminal client for kivocloud\n"
    "\n"
    "Usage:\n"
    "  kivo <command> [flags]\n"
    "\n"
    "Commands:\n";

// The sections after the command list.
constexpr std::string_view kHelpTail = R"(Global flags:
  --json                                  emit raw JSON instead of human-readable output
  --plain                                 print a static list instead of the interactive browser
  --no-color                              disable ANSI color
  --no-pager                              don't pipe output through less (or $PAGER)
  -v, --version                           print version and exit
  -h, --help                              show this help

Browsing:
  On a terminal, 'todos', 'words', 'grammar', 'kb' and 'feeds' open a
  full-screen browser instead of printing and exiting. Its first screen is
  drawn from the local cache before the network answers; the server's rows
  replace it as they arrive.

  Keys:
    ↑↓ / j k      move                enter   open the entry
    /             filter              space   tick a todo off / mark read
    f             favorite            o       open an article in your browser
    r             refresh             d       delete (press twice)
    q / esc       back, then quit

  Add --plain (or KIVO_PLAIN=1) for the old static output — that is also
  what you get when the output is piped anywhere.

Paging:
  Static read commands (review, tags list, kb, *-show, and anything with
  --plain) pipe their output through $PAGER, falling back to
  'less -R -F -X -i'. Short output exits immediately (-F); longer output
  gives '/' search, scroll and 'q' to quit.
  Turn paging off per call with --no-pager, or persistently with
  KIVO_NO_PAGER=1. The pager process also gets LESS=RFXi, so the same
  flags apply to a bare 'less'.

Environment:
  KIVO_SERVER                             default API base URL (overrides config)
  KIVO_CONFIG                             path to config file (default: $XDG_CONFIG_HOME/kivo/config.json)
  KIVO_NO_PAGER                           if set, disables the pager
  PAGER                                   pager program and flags (falls back to 'less -R -F -X -i')
)";

// SubCommand rows fill their fields in order: words, synopsis, description, more, about, flags,
// flagsAnywhere, listed, operand. A row with an empty description and an about text, such as "auth
// login", shows only its synopsis in the help list, and the about text appears in its own usage.
// Grammar's rows after the first set listed false, so the help shows one grammar line. The
// "version" row has no run function, so findCommand never returns it, but it still appears in the
// help.
const std::vector<Command> kCommands = {
    {{"auth"},
     cmd::Auth,
     {},
     {{{"login"},
       "auth login [-u USER] [-p PASS] [--server URL]",
       "",
       {},
       "sign in and store the tokens (prompts for what the flags leave out)",
       &cmd::kAuthLoginFlags},
      {{"logout"}, "auth logout", "", {}, "end the session and forget the stored tokens"},
      {{"whoami"}, "auth whoami", "", {}, "print the signed-in account"}}},
    {{"capture"},
     cmd::Capture,
     {},
     {{{},
       "capture [TEXT...]",
       "read TEXT (or stdin), parse #tags, save",
       {},
       "",
       &cmd::kCaptureFlags,
       false,
       true,
       Operand::kCapture}}},
    {{"todos"},
     cmd::Todos,
     {Paging::kPlain, {{"done", Paging::kNever}, {"open", Paging::kNever}}, Paging::kPlain},
     {{{},
       "todos [--done|--all] [--tag X]",
       "list todos (default: open only)",
       {},
       "",
       &cmd::kTodosFlags},
      {{"done"}, "todos done <id>", "mark a todo complete"},
      {{"open"}, "todos open <id>", "reopen a todo"}},
     true},
    {{"review"},
     cmd::Review,
     {Paging::kAlways, {}, Paging::kAlways},
     {{{},
       "review [--period week|month] [--kind a,b] [--tag X] [--favorite] [--offset N]",
       "",
       {},
       "list the entries of one calendar week or month, grouped by day",
       &cmd::kReviewFlags}},
     true},
    {{"feeds", "feed", "news"},
     cmd::Feeds,
     {Paging::kPlain,
      {{"inbox", Paging::kPlain},
       {"items", Paging::kPlain},
       {"saved", Paging::kPlain},
       {"sources", Paging::kPlain},
       {"favorites", Paging::kPlain}},
      Paging::kNever},
     {{{"list", "inbox", "items"},
       "feeds [list] [--tag X] [--refresh]",
       "read the news inbox",
       {},
       "",
       &cmd::kFeedsFlags},
      {{"saved", "favorites"}, "feeds saved", "articles you kept", {}, "", &cmd::kFeedsSavedFlags},
      {{"sources"}, "feeds sources", "the feeds you subscribe to"},
      {{"add"},
       "feeds add <url> [--title T] [--tag a,b]",
       "",
       {},
       "subscribe to a feed",
       &cmd::kFeedsAddFlags,
       true},
      {{"rm"}, "feeds rm <id>", "", {}, "unsubscribe from a feed"},
      {{"refresh"}, "feeds refresh", "fetch every source now"}}},
    {{"words"},
     cmd::Words,
     {Paging::kPlain, {{"show", Paging::kAlways}}, Paging::kNever},
     {{{"list"},
       "words [list]",
       "list words (flags: --tag, --favorite, --limit, --offset)",
       {},
       "",
       &cmd::kWordsFlags},
      {{"show"}, "words show <id>", "show full word entry (definition, example, etc.)"},
      {{"fav", "unfav"}, "words fav|unfav <id>", "toggle favorite"},
      {{"rm"}, "words rm <id>", "delete a word entry"},
      {{"tag"}, "words tag <id> <slug,slug,...>", "replace the entry's tags"},
      {{"backfill"},
       "words backfill [--dry-run] [--limit N]",
       "",
       {"re-run word lookup for entries missing", "pronunciation/meanings (legacy schema)"},
       "",
       &cmd::kWordsBackfillFlags}}},
    {{"grammar"},
     cmd::Grammar,
     {Paging::kPlain, {{"show", Paging::kAlways}}, Paging::kNever},
     {{{"list"},
       "grammar [list|show|fav|unfav|rm|tag]",
       "same surface as 'words', for grammar entries",
       {},
       "list grammar entries",
       &cmd::kGrammarFlags},
      {{"show"}, "grammar show <id>", "", {}, "show a full grammar entry", nullptr, false, false},
      {{"fav", "unfav"},
       "grammar fav|unfav <id>",
       "",
       {},
       "toggle favorite",
       nullptr,
       false,
       false},
      {{"rm"}, "grammar rm <id>", "", {}, "delete a grammar entry", nullptr, false, false},
      {{"tag"},
       "grammar tag <id> <slug,slug,...>",
       "",
       {},
       "replace the entry's tags",
       nullptr,
       false,
       false}}},
    {{"kb", "knowledge"},
     cmd::Knowledge,
     {Paging::kPlain, {{"show", Paging::kAlways}, {"search", Paging::kAlways}}, Paging::kNever},
     {{{"list"},
       "kb [list]",
       "knowledge pages your tag behaviors read",
       {},
       "",
       &cmd::kKbListFlags},
      {{"search"}, "kb search <query>", "search the knowledge base"},
      {{"show"}, "kb show <id>", "print one page in full"},
      {{"add"},
       "kb add \"Title\" [--file F|--body T] [--tag slug,...]",
       "",
       {"add a page (reads stdin when piped);", "--tag pins it into those tags' behaviors"},
       "",
       &cmd::kKbAddFlags,
       true},
      {{"edit"},
       "kb edit <id> [--title T] [--body T|--file F] [--tag slug,...|none]",
       "",
       {},
       "change a page's title, text or tags",
       &cmd::kKbEditFlags,
       true},
      {{"rm"}, "kb rm <id>", "", {}, "delete a page"}}},
    {{"mcp"},
     cmd::MCP,
     {},
     {{{},
       "mcp",
       "run an MCP server over stdio so an AI agent",
       {"can search and read your kivocloud data", "(see 'kivo mcp --help')"}}},
     false,
     true},
    {{"tags"},
     cmd::Tags,
     {Paging::kAlways, {}, Paging::kNever},
     {{{"list"}, "tags [list]", "list tags as a tree"},
      {{"create"},
       "tags create <name> [--parent X] [--color HEX] [--instructions TEXT]",
       "",
       {},
       "create a tag",
       &cmd::kTagsCreateFlags,
       true},
      {{"rename"},
       "tags rename <id-or-slug> <new-name>",
       "",
       {},
       "rename a tag",
       nullptr,
       false,
       true,
       Operand::kTag},
      {{"move"},
       "tags move <id-or-slug> <parent-id-or-slug>",
       "",
       {},
       "move a tag under another parent",
       nullptr,
       false,
       true,
       Operand::kTag},
      {{"edit"},
       "tags edit <id-or-slug> [--color HEX|clear] [--instructions TEXT|clear]",
       "",
       {},
       "change a tag's color or instructions",
       &cmd::kTagsEditFlags,
       true,
       true,
       Operand::kTag},
      {{"rm"},
       "tags rm <id-or-slug>",
       "",
       {},
       "delete a tag",
       nullptr,
       false,
       true,
       Operand::kTag}}},
    {{"completion"},
     Completion,
     {},
     {{{}, "completion bash|zsh|fish", "print a shell completion script"}}},
    // Answered by the entry itself; listed for the help text.
    {{"version"}, nullptr, {}, {{{}, "version", "print version, commit and build date"}}, true},
};

// The row whose words hold word, or null.
const Command* commandOf(const std::string& word) {
  // The first row in table order that holds the word wins, so an alias such as "news" finds the
  // feeds row; rows without a run function are found too.
  for (const auto& c : kCommands) {
    for (std::string_view w : c.words) {
      if (w == word) {
        return &c;
      }
    }
  }
  return nullptr;
}

// Worked examples with the feeds rule: "feeds" alone and "feeds --tag x" get listing (kPlain),
// "feeds saved" matches subs (kPlain), and "feeds add" gets other (kNever). The subs are checked
// before the "-" and "list" tests.
Paging pagingOf(const PageRule& rule, const std::vector<std::string>& words) {
  if (words.size() < 2) {
    return rule.listing;
  }
  const std::string& sub = words[1];
  for (const auto& [word, paging] : rule.subs) {
    if (sub == word) {
      return paging;
    }
  }
  // An empty second word passes neither test and gets other.
  if ((!sub.empty() && sub[0] == '-') || sub == "list") {
    return rule.listing;
  }
  return rule.other;
}

// The description starts at column 42: after the two-space indent, a 20-character synopsis is
// padded with 20 spaces. The more lines are indented straight to that column, and a line without a
// description gets no padding.
void appendUsage(std::string& text, const SubCommand& line) {
  const std::string indent(kDescriptionColumn, ' ');
  text += "  ";
  text += line.synopsis;
  if (!line.description.empty()) {
    text += std::string(kDescriptionColumn - 2 - line.synopsis.size(), ' ');
    text += line.description;
  }
  text += '\n';
  for (std::string_view more : line.more) {
    text += indent;
    text += more;
    text += '\n';
  }
}

std::string buildUsage() {
  std::string text(kHelpHead);
  for (size_t i = 0; i < kCommands.size(); ++i) {
    if (i > 0 && !kCommands[i].sameGroup) {
      text += '\n';
    }
    for (const auto& sub : kCommands[i].subs) {
      // Rows with listed false, such as grammar's later forms, are left out of the list.
      if (sub.listed) {
        appendUsage(text, sub);
      }
    }
  }
  text += '\n';
  text += kHelpTail;
  return text;
}

bool isHelpWord(std::string_view w) {
  return w == "-h" || w == "-help" || w == "--help";
}

// The words after the command word and after the sub-word that chose sub.
std::vector<std::string> operandWords(const SubCommand* sub,
                                      const std::vector<std::string>& words) {
  size_t skip = 1;
  if (sub != nullptr && words.size() > 1) {
    for (std::string_view w : sub->words) {
      if (w == words[1]) {
        skip = 2;
      }
    }
  }
  return {words.begin() + static_cast<std::ptrdiff_t>(std::min(skip, words.size())), words.end()};
}

// Parses words with the sub-command's flags, with the listing kept quiet. Flags are looked
// for among and after the positional words too (so "kivo todos 5 --help" asks for help),
// except in capture text, whose words after the first are the text itself.
base::Status parseLikeTheCommand(const SubCommand& sub, const std::vector<std::string>& words) {
  base::FlagSet fs(*sub.flags);
  // The flag set's own printing is discarded, so a help request or a bad flag prints nothing here.
  fs.SetOutput([](std::string_view) {});
  std::vector<std::string> rest = words;
  for (;;) {
    // Each parse stops at the first positional word; the loop drops that word and parses the rest.
    // For "5 --help", the second pass parses "--help" and returns the help error. The loop ends
    // when no words are left, or at once for capture text.
    KIVO_TRY(fs.Parse(rest));
    const auto& left = fs.Args();
    if (sub.operand == Operand::kCapture || left.empty()) {
      return base::Ok();
    }
    rest.assign(left.begin() + 1, left.end());
  }
}

std::string aboutOf(const SubCommand& sub) {
  // The about text wins; otherwise the description and the more lines are joined by single spaces.
  // Words backfill, whose description is empty, therefore gets its two more lines joined with no
  // leading space.
  if (!sub.about.empty()) {
    return std::string(sub.about);
  }
  std::string text(sub.description);
  for (std::string_view more : sub.more) {
    text += text.empty() ? "" : " ";
    text += more;
  }
  return text;
}

}  // namespace

const std::vector<Command>& Commands() {
  return kCommands;
}

const Command* findCommand(const std::string& word) {
  const Command* c = commandOf(word);
  // A row without a run function, such as "version", is treated like an unknown word here.
  return c != nullptr && c->run != nullptr ? c : nullptr;
}

bool shouldPage(const std::vector<std::string>& words) {
  // Rows with an empty PageRule, such as auth, mcp and version, default to kNever and never page.
  const Command* c = words.empty() ? nullptr : commandOf(words[0]);
  if (c == nullptr) {
    return false;
  }
  switch (pagingOf(c->paging, words)) {
    case Paging::kAlways:
      return true;
    case Paging::kPlain:
      // kPlain pages only under --plain, so the full-screen browser never runs inside the pager.
      return output::PlainMode;
    case Paging::kNever:
      break;
  }
  return false;
}

std::string flagSpelling(std::string_view name) {
  // "u" gives "-u" and "server" gives "--server".
  return (name.size() == 1 ? "-" : "--") + std::string(name);
}

std::string flagListing(const base::FlagSetDecl& decl) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const auto& f : decl.flags) {
    std::string left = flagSpelling(f.name);
    // An empty type name or default text is left out, so a flag without them shows only its
    // spelling and help.
    if (const std::string type = base::TypeName(f); !type.empty()) {
      left += " " + type;
    }
    std::string right = f.help;
    if (const std::string def = base::DefaultText(f); !def.empty()) {
      right += " (default " + def + ")";
    }
    // width is the longest left column, and every help text starts two spaces past it.
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : rows) {
    out += "  " + left + std::string(width - left.size() + 2, ' ') + right + "\n";
  }
  return out;
}

const SubCommand* findSubCommand(const Command& c, const std::vector<std::string>& words) {
  // A second word beginning with "-" is a flag and never selects a sub-command by name.
  const bool named = words.size() > 1 && !words[1].starts_with("-");
  const SubCommand* fallback = nullptr;
  for (const auto& sub : c.subs) {
    for (std::string_view w : sub.words) {
      if (named && w == words[1]) {
        return &sub;
      }
    }
    const bool isList = std::find(sub.words.begin(), sub.words.end(), "list") != sub.words.end();
    if (fallback == nullptr && (sub.words.empty() || (isList && !named))) {
      fallback = &sub;
    }
  }
  return fallback;
}

bool helpRequested(const std::vector<std::string>& words) {
  const Command* c = words.empty() ? nullptr : findCommand(words[0]);
  // Commands that answer help themselves, such as mcp, and rows without a run function report
  // false.
  if (c == nullptr || c->ownHelp) {
    return false;
  }
  const SubCommand* sub = findSubCommand(*c, words);
  const std::vector<std::string> rest = operandWords(sub, words);
  if (sub != nullptr && sub->flags != nullptr) {
    // With a flag set, help counts only when that parser returns the help error; any other parse
    // error gives false, and the command then meets that error itself.
    base::Status st = parseLikeTheCommand(*sub, rest);
    return !st && st.error().Is(base::ErrHelp);
  }
  // Without a flag set, any help word before "--" counts; words after "--" are operands.
  for (const auto& w : rest) {
    if (w == "--") {
      break;
    }
    if (isHelpWord(w)) {
      return true;
    }
  }
  return false;
}

std::string subUsage(const std::vector<std::string>& words) {
  const Command* c = words.empty() ? nullptr : commandOf(words[0]);
  if (c == nullptr) {
    return usageText();
  }
  const SubCommand* sub = findSubCommand(*c, words);
  // The whole command's synopses are used when no row matches, or when the second word is missing
  // or a flag and the command has several forms. So "words" lists every words form, while
  // "capture" prints its one line.
  const bool whole =
      sub == nullptr || ((words.size() < 2 || words[1].starts_with("-")) && c->subs.size() > 1);
  std::string out;
  if (whole) {
    for (size_t i = 0; i < c->subs.size(); ++i) {
      out += (i == 0 ? "usage: kivo " : "       kivo ") + std::string(c->subs[i].synopsis) + "\n";
    }
  } else {
    out += "usage: kivo " + std::string(sub->synopsis) + "\n";
  }
  // Without a matched row, only the usage lines are printed, with no description or flags.
  if (sub != nullptr) {
    if (const std::string about = aboutOf(*sub); !about.empty()) {
      out += "\n" + about + "\n";
    }
    if (sub->flags != nullptr && !sub->flags->flags.empty()) {
      out += "\nflags:\n" + flagListing(*sub->flags);
    }
  }
  return out;
}

const std::string& usageText() {
  // Built on the first call and returned by reference afterwards.
  static const std::string text = buildUsage();
  return text;
}

}  // namespace kivo
