/*
 * Checks the entry layer's decisions in-process, without starting the binary. It covers which
 * command words get paged with and without --plain, the exact help text, which first words resolve
 * to a command (aliases included), and how global flags are stripped wherever they appear. The
 * last test decides when the interactive browser is chosen: stdin and stdout are pointed at a
 * pseudo-terminal or a pipe, and KIVO_PLAIN is set per case.
 */
#include "entry/entry.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/env.h"
#include "support/redirect.h"

namespace kivo {
namespace {

using Words = std::vector<std::string>;

TEST(Entry, ShouldPageFollowsTheCommandTable) {
  struct Case {
    Words words;
    bool page;       // without --plain
    bool pagePlain;  // with --plain
  };
  const Case cases[] = {
      {{"review"}, true, true},
      {{"review", "--period", "month"}, true, true},
      {{"tags"}, true, true},
      {{"tags", "list"}, true, true},
      {{"tags", "--json"}, true, true},
      {{"tags", "create", "x"}, false, false},
      {{"tags", ""}, false, false},
      {{"todos"}, false, true},
      {{"todos", "--tag", "x"}, false, true},
      {{"todos", "done", "5"}, false, false},
      {{"todos", "open", "5"}, false, false},
      {{"todos", ""}, false, true},
      {{"words"}, false, true},
      {{"words", "list"}, false, true},
      {{"grammar", "-tag"}, false, true},
      {{"words", "show", "3"}, true, true},
      {{"grammar", "rm", "3"}, false, false},
      {{"kb"}, false, true},
      {{"knowledge", "list"}, false, true},
      {{"kb", "show", "3"}, true, true},
      {{"kb", "search", "x"}, true, true},
      {{"kb", "rm", "3"}, false, false},
      {{"feeds"}, false, true},
      {{"feed", "saved"}, false, true},
      {{"news", "inbox"}, false, true},
      {{"feeds", "items"}, false, true},
      {{"feeds", "sources"}, false, true},
      {{"feeds", "favorites"}, false, true},
      {{"feeds", "--refresh"}, false, true},
      {{"feeds", "add", "u"}, false, false},
      {{"feeds", "refresh"}, false, false},
      {{"auth", "whoami"}, false, false},
      {{"capture", "x"}, false, false},
      {{"mcp"}, false, false},
      {{"Review"}, false, false},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the word list that produced it.
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(shouldPage(c.words, false), c.page);
    EXPECT_EQ(shouldPage(c.words, true), c.pagePlain);
  }
}

// The help text is put together from the command table; these are its bytes.
TEST(Entry, HelpTextIsDerivedByteForByte) {
  // Compared byte for byte, including the final newline before the closing delimiter, so any edit
  // to the command table or help wording must be mirrored here.
  EXPECT_EQ(usageText(), R"(kivo — terminal client for kivocloud

Usage:
  kivo <command> [flags]

Commands:
  auth login [-u USER] [-p PASS] [--server URL]
  auth logout
  auth whoami

  capture [TEXT...]                       read TEXT (or stdin), parse #tags, save
  todos [--done|--all] [--tag X]          list todos (default: open only)
  todos done <id>                         mark a todo complete
  todos open <id>                         reopen a todo
  review [--period week|month] [--kind a,b] [--tag X] [--favorite] [--offset N]

  feeds [list] [--tag X] [--refresh]      read the news inbox
  feeds saved                             articles you kept
  feeds sources                           the feeds you subscribe to
  feeds add <url> [--title T] [--tag a,b]
  feeds rm <id>
  feeds refresh                           fetch every source now

  words [list]                            list words (flags: --tag, --favorite, --limit, --offset)
  words show <id>                         show full word entry (definition, example, etc.)
  words fav|unfav <id>                    toggle favorite
  words rm <id>                           delete a word entry
  words tag <id> <slug,slug,...>          replace the entry's tags
  words backfill [--dry-run] [--limit N]
                                          re-run word lookup for entries missing
                                          pronunciation/meanings (legacy schema)

  grammar [list|show|fav|unfav|rm|tag]    same surface as 'words', for grammar entries

  kb [list]                               knowledge pages your tag behaviors read
  kb search <query>                       search the knowledge base
  kb show <id>                            print one page in full
  kb add "Title" [--file F|--body T] [--tag slug,...]
                                          add a page (reads stdin when piped);
                                          --tag pins it into those tags' behaviors
  kb edit <id> [--title T] [--body T|--file F] [--tag slug,...|none]
  kb rm <id>

  mcp                                     run an MCP server over stdio so an AI agent
                                          can search and read your kivocloud data
                                          (see 'kivo mcp --help')

  tags [list]                             list tags as a tree
  tags create <name> [--parent X] [--color HEX] [--instructions TEXT]
  tags rename <id-or-slug> <new-name>
  tags move <id-or-slug> <parent-id-or-slug>
  tags edit <id-or-slug> [--color HEX|clear] [--instructions TEXT|clear]
  tags rm <id-or-slug>

  completion bash|zsh|fish                print a shell completion script
  version                                 print version, commit and build date

Global flags:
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
)");
}

// findCommand maps a first word to a table entry whose words.front() is the canonical name. That
// is how "feed" and "news" resolve to "feeds". "version", though listed in the help, has no entry
// here, and neither do a wrong-case word or the empty string.
TEST(Entry, OnlyBuiltCommandsAreFound) {
  for (const char* word :
       {"auth", "capture", "mcp", "todos", "words", "grammar", "review", "tags", "feeds"}) {
    ASSERT_NE(findCommand(word), nullptr) << word;
    EXPECT_EQ(findCommand(word)->words.front(), word);
  }
  for (const char* word : {"feed", "news"}) {
    ASSERT_NE(findCommand(word), nullptr) << word;
    EXPECT_EQ(findCommand(word)->words.front(), "feeds");
  }
  for (const char* word : {"version", "Auth", ""}) {
    EXPECT_EQ(findCommand(word), nullptr) << word;
  }
}

TEST(Entry, GlobalFlagsAreTakenOutWhereverTheyStand) {
  // ColorOn is process-wide, so it is saved and restored; only non-fatal EXPECTs follow, so the
  // restore at the end always runs.
  const bool color = output::ColorOn;
  output::ColorOn = true;
  Shown shown;
  // Only exact spellings are global flags. Of the eight words, --json, --plain, --no-color and
  // --no-pager are removed, while "--json=true" and "-json" stay as ordinary words. That leaves
  // four in their original order. A repeated --json just sets the flag again.
  const Words words = consumeGlobalFlags(
      {"capture", "--json", "hello", "--plain", "--json=true", "--no-color", "-json", "--no-pager"},
      shown);
  EXPECT_EQ(words, (Words{"capture", "hello", "--json=true", "-json"}));
  EXPECT_TRUE(shown.json);
  EXPECT_TRUE(shown.plain);
  // --no-color acts at once by clearing the global rather than recording it in Shown.
  EXPECT_FALSE(output::ColorOn);
  output::ColorOn = color;
}

// browsable is true only when both stdin and stdout are terminals, neither --json nor --plain is
// given, and KIVO_PLAIN is unset or empty.
TEST(Entry, BrowsingNeedsBothEndsOnATerminalAndNoOverride) {
  int master = -1, slave = -1;
  // The slave end of a new pseudo-terminal serves as the terminal; stdout stays on it for the
  // whole test while stdin is switched per block.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  testsupport::Redirect out(STDOUT_FILENO, slave);
  // Unset first so a KIVO_PLAIN in the test's own environment cannot change the results.
  testsupport::EnvGuard plainEnv("KIVO_PLAIN", nullptr);
  {
    testsupport::Redirect in(STDIN_FILENO, slave);
    EXPECT_TRUE(browsable({}));
    EXPECT_FALSE(browsable({.json = true}));
    EXPECT_FALSE(browsable({.plain = true}));
    {
      // An empty value behaves like unset; the nested "1" guard then turns browsing off.
      testsupport::EnvGuard empty("KIVO_PLAIN", "");
      EXPECT_TRUE(browsable({}));
      testsupport::EnvGuard set("KIVO_PLAIN", "1");
      EXPECT_FALSE(browsable({}));
    }
  }
  {
    // Stdout is still the terminal, so a pipe on stdin alone is enough to refuse browsing.
    testsupport::Redirect in(STDIN_FILENO, fds[0]);
    EXPECT_FALSE(browsable({}));  // input from a pipe
  }
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace kivo
