/*
 * Holds kivo's command table and the help derived from it. kCommands lists each command with its
 * forms: sub-command words, synopsis, help lines, flag set, run function and FormExtra. Lookups
 * match words against the table through base::FindCommand and base::ChooseForm. The full help is
 * assembled once from kHelpHead, the listed forms, kGlobalFlags and kHelpTail, then cached by
 * usageText, while subUsage renders a single command or form. Before a command runs, helpRequested
 * decides whether its words ask for usage, and shouldPage decides whether its output goes through
 * the pager.
 */
#include "entry/commands.h"

#include <algorithm>

#include "base/flags.h"
#include "cmd/cmd.h"
#include "cmd/helpers.h"
#include "entry/completion.h"

namespace kivo {
namespace {

// Where the descriptions of the command list begin.
constexpr size_t kDescriptionColumn = 42;

// Printed before the command list. kHelpTail follows the global flags.
constexpr std::string_view kHelpHead =
    "kivo — terminal client for kivocloud\n"
    "\n"
    "Usage:\n"
    "  kivo <command> [flags]\n"
    "\n"
    "Commands:\n";

// The sections after the command list and its global flags.
constexpr std::string_view kHelpTail = R"(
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

// Shorthands for the FormExtra values that several forms share. Other combinations are written
// inline, as in "tags edit", which sets both flagsAnywhere and the tag operand.
constexpr FormExtra kPlainPaged = {.paging = Paging::kPlain};
constexpr FormExtra kPaged = {.paging = Paging::kAlways};
constexpr FormExtra kFlagsAnywhere = {.flagsAnywhere = true};
constexpr FormExtra kTagFirst = {.operand = Operand::kTag};

// The order here is the order of the help text. A command's first word is the one completion
// offers, and later words act as aliases (feed, news). sameGroup keeps a command in the previous
// block of the help listing with no blank line between. summary fills the listing line, more adds
// lines under it, and about feeds subUsage. listed=false hides a form from the listing only.
// ownHelp makes helpRequested leave --help to the command itself.
const std::vector<Command> kCommands = {
    {.words = {"auth"},
     .forms = {{.words = {"login"},
                .synopsis = "auth login [-u USER] [-p PASS] [--server URL]",
                .about = "sign in and store the tokens (prompts for what the flags leave out)",
                .flags = &cmd::kAuthLoginFlags,
                .run = cmd::AuthLogin},
               {.words = {"logout"},
                .synopsis = "auth logout",
                .about = "end the session and forget the stored tokens",
                .run = cmd::AuthLogout},
               {.words = {"whoami"},
                .synopsis = "auth whoami",
                .about = "print the signed-in account",
                .run = cmd::AuthWhoami}},
     .unknown = "usage: kivo auth login | logout | whoami"},
    {.words = {"capture"},
     .forms = {{.synopsis = "capture [TEXT...]",
                .summary = "read TEXT (or stdin), parse #tags, save",
                .flags = &cmd::kCaptureFlags,
                .run = cmd::Capture,
                .extra = {.operand = Operand::kCapture}}}},
    {.words = {"todos"},
     .forms = {{.synopsis = "todos [--done|--all] [--tag X]",
                .summary = "list todos (default: open only)",
                .flags = &cmd::kTodosFlags,
                .run = cmd::TodosList,
                .extra = kPlainPaged},
               {.words = {"done"},
                .synopsis = "todos done <id>",
                .summary = "mark a todo complete",
                .run = cmd::TodosSetDone},
               {.words = {"open"},
                .synopsis = "todos open <id>",
                .summary = "reopen a todo",
                .run = cmd::TodosSetDone}},
     .sameGroup = true},
    {.words = {"review"},
     .forms = {{.synopsis = "review [--period week|month] [--kind a,b] [--tag X] [--favorite] "
                            "[--offset N]",
                .about = "list the entries of one calendar week or month, grouped by day",
                .flags = &cmd::kReviewFlags,
                .run = cmd::Review,
                .extra = kPaged}},
     .sameGroup = true},
    {.words = {"feeds", "feed", "news"},
     .forms = {{.words = {"list", "inbox", "items"},
                .synopsis = "feeds [list] [--tag X] [--refresh]",
                .summary = "read the news inbox",
                .flags = &cmd::kFeedsFlags,
                .run = cmd::FeedsList,
                .extra = kPlainPaged},
               {.words = {"saved", "favorites"},
                .synopsis = "feeds saved",
                .summary = "articles you kept",
                .flags = &cmd::kFeedsSavedFlags,
                .run = cmd::FeedsSaved,
                .extra = kPlainPaged},
               {.words = {"sources"},
                .synopsis = "feeds sources",
                .summary = "the feeds you subscribe to",
                .run = cmd::FeedsSources,
                .extra = kPlainPaged},
               {.words = {"add"},
                .synopsis = "feeds add <url> [--title T] [--tag a,b]",
                .about = "subscribe to a feed",
                .flags = &cmd::kFeedsAddFlags,
                .run = cmd::FeedsAdd,
                .extra = kFlagsAnywhere},
               {.words = {"rm"},
                .synopsis = "feeds rm <id>",
                .about = "unsubscribe from a feed",
                .run = cmd::FeedsRemove},
               {.words = {"refresh"},
                .synopsis = "feeds refresh",
                .summary = "fetch every source now",
                .run = cmd::FeedsRefresh}},
     .unknown = "usage: kivo feeds [list|saved|sources|add <url>|rm <id>|refresh]",
     .settingsFirst = true},
    {.words = {"words"},
     .forms = {{.words = {"list"},
                .synopsis = "words [list]",
                .summary = "list words (flags: --tag, --favorite, --limit, --offset)",
                .flags = &cmd::kWordsFlags,
                .run = cmd::EntriesList,
                .extra = kPlainPaged},
               {.words = {"show"},
                .synopsis = "words show <id>",
                .summary = "show full word entry (definition, example, etc.)",
                .run = cmd::EntryShow,
                .extra = kPaged},
               {.words = {"fav", "unfav"},
                .synopsis = "words fav|unfav <id>",
                .summary = "toggle favorite",
                .run = cmd::EntryFavorite},
               {.words = {"rm"},
                .synopsis = "words rm <id>",
                .summary = "delete a word entry",
                .run = cmd::EntryRemove},
               {.words = {"tag"},
                .synopsis = "words tag <id> <slug,slug,...>",
                .summary = "replace the entry's tags",
                .run = cmd::EntryTag},
               {.words = {"backfill"},
                .synopsis = "words backfill [--dry-run] [--limit N]",
                .more = {"re-run word lookup for entries missing",
                         "pronunciation/meanings (legacy schema)"},
                .flags = &cmd::kWordsBackfillFlags,
                .run = cmd::WordsBackfill}},
     .unknown = "usage: kivo words [list|show <id>|fav <id>|unfav <id>|rm <id>|tag <id> "
                "<slug,...>]",
     .settingsFirst = true},
    {.words = {"grammar"},
     .forms = {{.words = {"list"},
                .synopsis = "grammar [list|show|fav|unfav|rm|tag]",
                .summary = "same surface as 'words', for grammar entries",
                .about = "list grammar entries",
                .flags = &cmd::kGrammarFlags,
                .run = cmd::EntriesList,
                .extra = kPlainPaged},
               {.words = {"show"},
                .synopsis = "grammar show <id>",
                .about = "show a full grammar entry",
                .run = cmd::EntryShow,
                .listed = false,
                .extra = kPaged},
               {.words = {"fav", "unfav"},
                .synopsis = "grammar fav|unfav <id>",
                .about = "toggle favorite",
                .run = cmd::EntryFavorite,
                .listed = false},
               {.words = {"rm"},
                .synopsis = "grammar rm <id>",
                .about = "delete a grammar entry",
                .run = cmd::EntryRemove,
                .listed = false},
               {.words = {"tag"},
                .synopsis = "grammar tag <id> <slug,slug,...>",
                .about = "replace the entry's tags",
                .run = cmd::EntryTag,
                .listed = false}},
     .unknown = "usage: kivo grammar [list|show <id>|fav <id>|unfav <id>|rm <id>|tag <id> "
                "<slug,...>]",
     .settingsFirst = true},
    {.words = {"kb", "knowledge"},
     .forms = {{.words = {"list"},
                .synopsis = "kb [list]",
                .summary = "knowledge pages your tag behaviors read",
                .flags = &cmd::kKbListFlags,
                .run = cmd::KnowledgeList,
                .extra = kPlainPaged},
               {.words = {"search"},
                .synopsis = "kb search <query>",
                .summary = "search the knowledge base",
                .run = cmd::KnowledgeSearch,
                .extra = kPaged},
               {.words = {"show"},
                .synopsis = "kb show <id>",
                .summary = "print one page in full",
                .run = cmd::KnowledgeShow,
                .extra = kPaged},
               {.words = {"add"},
                .synopsis = "kb add \"Title\" [--file F|--body T] [--tag slug,...]",
                .more = {"add a page (reads stdin when piped);",
                         "--tag pins it into those tags' behaviors"},
                .flags = &cmd::kKbAddFlags,
                .run = cmd::KnowledgeAdd,
                .extra = kFlagsAnywhere},
               {.words = {"edit"},
                .synopsis = "kb edit <id> [--title T] [--body T|--file F] [--tag slug,...|none]",
                .about = "change a page's title, text or tags",
                .flags = &cmd::kKbEditFlags,
                .run = cmd::KnowledgeEdit,
                .extra = kFlagsAnywhere},
               {.words = {"rm"},
                .synopsis = "kb rm <id>",
                .about = "delete a page",
                .run = cmd::KnowledgeRemove}},
     .unknown = "usage: kivo kb [list|search <q>|show <id>|add <title>|edit <id>|rm <id>]",
     .settingsFirst = true},
    {.words = {"mcp"},
     .forms = {{.synopsis = "mcp",
                .summary = "run an MCP server over stdio so an AI agent",
                .more = {"can search and read your kivocloud data", "(see 'kivo mcp --help')"},
                .run = cmd::MCP}},
     .ownHelp = true},
    {.words = {"tags"},
     .forms = {{.words = {"list"},
                .synopsis = "tags [list]",
                .summary = "list tags as a tree",
                .flags = &cmd::kTagsListFlags,
                .run = cmd::TagsList,
                .extra = kPaged},
               {.words = {"create"},
                .synopsis = "tags create <name> [--parent X] [--color HEX] [--instructions TEXT]",
                .about = "create a tag",
                .flags = &cmd::kTagsCreateFlags,
                .run = cmd::TagsCreate,
                .extra = kFlagsAnywhere},
               {.words = {"rename"},
                .synopsis = "tags rename <id-or-slug> <new-name>",
                .about = "rename a tag",
                .run = cmd::TagsRename,
                .extra = kTagFirst},
               {.words = {"move"},
                .synopsis = "tags move <id-or-slug> <parent-id-or-slug>",
                .about = "move a tag under another parent",
                .run = cmd::TagsMove,
                .extra = kTagFirst},
               {.words = {"edit"},
                .synopsis =
                    "tags edit <id-or-slug> [--color HEX|clear] [--instructions TEXT|clear]",
                .about = "change a tag's color or instructions",
                .flags = &cmd::kTagsEditFlags,
                .run = cmd::TagsEdit,
                .extra = {.flagsAnywhere = true, .operand = Operand::kTag}},
               {.words = {"rm"},
                .synopsis = "tags rm <id-or-slug>",
                .about = "delete a tag",
                .run = cmd::TagsRemove,
                .extra = kTagFirst}},
     .unknown = "usage: kivo tags [list|create|rename|move|edit|rm]",
     .settingsFirst = true},
    {.words = {"completion"},
     .forms = {{.synopsis = "completion bash|zsh|fish",
                .summary = "print a shell completion script",
                .run = Completion}}},
    // Answered by the entry itself; listed for the help text.
    {.words = {"version"},
     .forms = {{.synopsis = "version", .summary = "print version, commit and build date"}},
     .sameGroup = true},
};

void appendUsage(std::string& text, const Form& line) {
  const std::string indent(kDescriptionColumn, ' ');
  text += "  ";
  text += line.synopsis;
  if (!line.summary.empty()) {
    text += std::string(kDescriptionColumn - 2 - line.synopsis.size(), ' ');
    text += line.summary;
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
    for (const auto& form : kCommands[i].forms) {
      if (form.listed) {
        appendUsage(text, form);
      }
    }
  }
  text += "\nGlobal flags:\n";
  // Each global flag is padded to the same column as the command summaries. For example, "
  // --json" has 8 characters and gets 34 spaces. The spelling must stay shorter than 40 characters
  // for the unsigned padding.
  for (const GlobalFlag& f : kGlobalFlags) {
    std::string line = "  " + std::string(f.spelling);
    line += std::string(kDescriptionColumn - line.size(), ' ');
    text += line + std::string(f.help) + "\n";
  }
  text += kHelpTail;
  return text;
}

// The spellings that ask for help when no flag set is declared. The scan in helpRequested stops at
// "--" before it reaches them.
bool isHelpWord(std::string_view w) {
  return w == "-h" || w == "-help" || w == "--help";
}

// Parses words with the form's flags, with the listing kept quiet. Flags are looked for
// among and after the positional words too (so "kivo todos 5 --help" asks for help), except
// in capture text, whose words after the first are the text itself.
base::Status parseLikeTheCommand(const Form& form, const std::vector<std::string>& words) {
  // A parser over the form's declarations, used only to learn whether help was asked for.
  base::FlagSet fs(*form.flags);
  fs.SetOutput([](std::string_view) {});
  if (form.extra.operand == Operand::kCapture) {
    return fs.Parse(words);
  }
  // A parse error, including a help request, is returned to helpRequested, which tests it for
  // base::ErrHelp.
  KIVO_TRY(cmd::parseFlags(fs, words));
  return base::Ok();
}

}  // namespace

// Entries are spelling, help, manual text and anywhere. -v and -h set anywhere to false, so
// completion never offers them, and -h carries a longer manual wording.
const std::vector<GlobalFlag> kGlobalFlags = {
    {"--json", "emit raw JSON instead of human-readable output"},
    {"--plain", "print a static list instead of the interactive browser"},
    {"--no-color", "disable ANSI color"},
    {"--no-pager", "don't pipe output through less (or $PAGER)"},
    {"-v, --version", "print version and exit", {}, false},
    {"-h, --help", "show this help", "show the help, or a command's usage after its words", false},
};

const std::vector<Command>& Commands() {
  return kCommands;
}

// Yields null for words FindCommand does not know, and for entries whose first form has no run
// function, such as "version". These fall to whatever the caller does with an unknown word.
const Command* findCommand(const std::string& word) {
  const Command* c = base::FindCommand(kCommands, word);
  return c != nullptr && !c->forms.empty() && c->forms.front().run != nullptr ? c : nullptr;
}

// Unknown words, an empty list, or words that choose no form all mean no paging. For example, a
// list form marked kPlain pages only when plain is true, so without --plain the full-screen
// browser runs outside any pager. "kb show 3" is kAlways and pages regardless.
bool shouldPage(const std::vector<std::string>& words, bool plain) {
  const Command* c = words.empty() ? nullptr : base::FindCommand(kCommands, words[0]);
  const Form* form = c == nullptr ? nullptr : base::ChooseForm(*c, words).form;
  if (form == nullptr) {
    return false;
  }
  // kNever leaves the switch and reaches the final false.
  switch (form->extra.paging) {
    case Paging::kAlways:
      return true;
    case Paging::kPlain:
      return plain;
    case Paging::kNever:
      break;
  }
  return false;
}

// Returns false for unknown or flag-less commands (findCommand), and for ownHelp commands such as
// mcp, which then get --help as an ordinary word. When the chosen form declares flags, the answer
// is whatever its own parser says, so help is detected exactly where the command would read flags.
bool helpRequested(const std::vector<std::string>& words) {
  const Command* c = words.empty() ? nullptr : findCommand(words[0]);
  if (c == nullptr || c->ownHelp) {
    return false;
  }
  const auto chosen = base::ChooseForm(*c, words);
  if (chosen.form != nullptr && chosen.form->flags != nullptr) {
    base::Status st = parseLikeTheCommand(*chosen.form, chosen.operands);
    return !st && st.error().Is(base::ErrHelp);
  }
  for (const auto& w : chosen.operands) {
    if (w == "--") {
      break;
    }
    if (isHelpWord(w)) {
      return true;
    }
  }
  return false;
}

// An unknown or missing command word falls back to the full help text.
std::string subUsage(const std::vector<std::string>& words) {
  const Command* c = words.empty() ? nullptr : base::FindCommand(kCommands, words[0]);
  if (c == nullptr) {
    return usageText();
  }
  const Form* form = base::ChooseForm(*c, words).form;
  // The whole command is shown when no form is chosen, or when nothing but flags follows the
  // command word and the command has several forms. For example, "kivo tags --help" lists all six
  // tags synopses. "kivo capture --help" has only one form and shows just that line.
  const bool whole =
      form == nullptr || ((words.size() < 2 || words[1].starts_with("-")) && c->forms.size() > 1);
  std::string out;
  if (whole) {
    for (size_t i = 0; i < c->forms.size(); ++i) {
      // Later lines are indented by seven spaces so each synopsis aligns under the one after
      // "usage: ".
      out += (i == 0 ? "usage: kivo " : "       kivo ") + std::string(c->forms[i].synopsis) + "\n";
    }
  } else {
    out += "usage: kivo " + std::string(form->synopsis) + "\n";
  }
  // Even when every synopsis is listed, a chosen form still adds its description and its flag
  // listing.
  if (form != nullptr) {
    if (const std::string about = base::AboutText(form->about, form->summary, form->more);
        !about.empty()) {
      out += "\n" + about + "\n";
    }
    if (form->flags != nullptr && !form->flags->flags.empty()) {
      out += "\nflags:\n" + base::FlagListing(*form->flags);
    }
  }
  return out;
}

// Built on the first call and reused for the rest of the run; static initialization in C++ runs it
// once.
const std::string& usageText() {
  static const std::string text = buildUsage();
  return text;
}

}  // namespace kivo
