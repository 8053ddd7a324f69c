#include "kivo/commands.h"

#include "cmd/cmd.h"
#include "output/output.h"

namespace kivo {
namespace {

// Where the descriptions of the command list begin.
constexpr size_t kDescriptionColumn = 42;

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

const std::vector<Command> kCommands = {
    {{"auth"},
     cmd::Auth,
     {},
     {{"auth login [-u USER] [-p PASS] [--server URL]", "", {}},
      {"auth logout", "", {}},
      {"auth whoami", "", {}}}},
    {{"capture"},
     cmd::Capture,
     {},
     {{"capture [TEXT...]", "read TEXT (or stdin), parse #tags, save", {}}}},
    {{"todos"},
     cmd::Todos,
     {Paging::kPlain, {{"done", Paging::kNever}, {"open", Paging::kNever}}, Paging::kPlain},
     {{"todos [--done|--all] [--tag X]", "list todos (default: open only)", {}},
      {"todos done <id>", "mark a todo complete", {}},
      {"todos open <id>", "reopen a todo", {}}},
     true},
    {{"review"},
     cmd::Review,
     {Paging::kAlways, {}, Paging::kAlways},
     {{"review [--period week|month] [--kind a,b] [--tag X] [--favorite] [--offset N]", "", {}}},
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
     {{"feeds [list] [--tag X] [--refresh]", "read the news inbox", {}},
      {"feeds saved", "articles you kept", {}},
      {"feeds sources", "the feeds you subscribe to", {}},
      {"feeds add <url> [--title T] [--tag a,b]", "", {}},
      {"feeds rm <id>", "", {}},
      {"feeds refresh", "fetch every source now", {}}}},
    {{"words"},
     cmd::Words,
     {Paging::kPlain, {{"show", Paging::kAlways}}, Paging::kNever},
     {{"words [list]", "list words (flags: --tag, --favorite, --limit, --offset)", {}},
      {"words show <id>", "show full word entry (definition, example, etc.)", {}},
      {"words fav|unfav <id>", "toggle favorite", {}},
      {"words rm <id>", "delete a word entry", {}},
      {"words tag <id> <slug,slug,...>", "replace the entry's tags", {}},
      {"words backfill [--dry-run] [--limit N]",
       "",
       {"re-run word lookup for entries missing", "pronunciation/meanings (legacy schema)"}}}},
    {{"grammar"},
     cmd::Grammar,
     {Paging::kPlain, {{"show", Paging::kAlways}}, Paging::kNever},
     {{"grammar [list|show|fav|unfav|rm|tag]",
       "same surface as 'words', for grammar entries",
       {}}}},
    {{"kb", "knowledge"},
     cmd::Knowledge,
     {Paging::kPlain, {{"show", Paging::kAlways}, {"search", Paging::kAlways}}, Paging::kNever},
     {{"kb [list]", "knowledge pages your tag behaviors read", {}},
      {"kb search <query>", "search the knowledge base", {}},
      {"kb show <id>", "print one page in full", {}},
      {"kb add \"Title\" [--file F|--body T] [--tag slug,...]",
       "",
       {"add a page (reads stdin when piped);", "--tag pins it into those tags' behaviors"}},
      {"kb edit <id> [--title T] [--body T|--file F] [--tag slug,...|none]", "", {}},
      {"kb rm <id>", "", {}}}},
    {{"mcp"},
     cmd::MCP,
     {},
     {{"mcp",
       "run an MCP server over stdio so an AI agent",
       {"can search and read your kivocloud data", "(see 'kivo mcp --help')"}}}},
    {{"tags"},
     cmd::Tags,
     {Paging::kAlways, {}, Paging::kNever},
     {{"tags [list]", "list tags as a tree", {}},
      {"tags create <name> [--parent X] [--color HEX] [--instructions TEXT]", "", {}},
      {"tags rename <id-or-slug> <new-name>", "", {}},
      {"tags move <id-or-slug> <parent-id-or-slug>", "", {}},
      {"tags edit <id-or-slug> [--color HEX|clear] [--instructions TEXT|clear]", "", {}},
      {"tags rm <id-or-slug>", "", {}}}},
    // Answered by the entry itself; listed for the help text.
    {{"version"}, nullptr, {}, {{"version", "print version, commit and build date", {}}}},
};

// The row whose words hold word, or null.
const Command* commandOf(const std::string& word) {
  for (const auto& c : kCommands) {
    for (std::string_view w : c.words) {
      if (w == word) {
        return &c;
      }
    }
  }
  return nullptr;
}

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
  if ((!sub.empty() && sub[0] == '-') || sub == "list") {
    return rule.listing;
  }
  return rule.other;
}

void appendUsage(std::string& text, const UsageLine& line) {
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
    for (const auto& line : kCommands[i].usage) {
      appendUsage(text, line);
    }
  }
  text += '\n';
  text += kHelpTail;
  return text;
}

}  // namespace

const std::vector<Command>& Commands() {
  return kCommands;
}

const Command* findCommand(const std::string& word) {
  const Command* c = commandOf(word);
  return c != nullptr && c->run != nullptr ? c : nullptr;
}

bool shouldPage(const std::vector<std::string>& words) {
  const Command* c = words.empty() ? nullptr : commandOf(words[0]);
  if (c == nullptr) {
    return false;
  }
  switch (pagingOf(c->paging, words)) {
    case Paging::kAlways:
      return true;
    case Paging::kPlain:
      return output::PlainMode;
    case Paging::kNever:
      break;
  }
  return false;
}

const std::string& usageText() {
  static const std::string text = buildUsage();
  return text;
}

}  // namespace kivo
