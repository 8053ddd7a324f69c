/*
 * Tests two parts of kivo's argument handling that share output's global mode flags: shouldPage,
 * which decides from the command words whether output goes through a pager, and
 * consumeGlobalFlags, which takes the global options out of the words and sets those flags. Each
 * test sets the globals it needs and restores them at the end, so later tests see the defaults.
 */
#include "kivo/entry.h"

#include <gtest/gtest.h>

#include "output/output.h"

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
    SCOPED_TRACE(testing::PrintToString(c.words));
    output::PlainMode = false;
    EXPECT_EQ(shouldPage(c.words), c.page);
    output::PlainMode = true;
    EXPECT_EQ(shouldPage(c.words), c.pagePlain);
  }
  output::PlainMode = false;
}

TEST(Entry, GlobalFlagsAreTakenOutWhereverTheyStand) {
  const bool color = output::ColorOn;
  output::ColorOn = true;
  // Only the exact double-dash forms are removed, wherever they stand; "--json=true" and the
  // single-dash "-json" stay as ordinary words, --no-color turns ColorOn off, and --no-pager is
  // just dropped.
  const Words words = consumeGlobalFlags({"capture", "--json", "hello", "--plain", "--json=true",
                                          "--no-color", "-json", "--no-pager"});
  EXPECT_EQ(words, (Words{"capture", "hello", "--json=true", "-json"}));
  EXPECT_TRUE(output::JSONMode);
  EXPECT_TRUE(output::PlainMode);
  EXPECT_FALSE(output::ColorOn);
  output::JSONMode = output::PlainMode = false;
  output::ColorOn = color;
}

}  // namespace
}  // namespace kivo
