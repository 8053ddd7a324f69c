/*
 * Tests the offline explain helpers. ChooseBehavior picks which attached tag's instructions to
 * run, inheriting them through parent links. SearchWords picks the words to search for, and
 * Excerpt cuts a text to a length around the first matching word. Compose writes the reply from a
 * task, those words, and the matched knowledge pages and entries.
 */
#include "kivod/engine/explain.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivodtest {
namespace {

using kivod::explain::ChooseBehavior;
using kivod::explain::Compose;
using kivod::explain::Excerpt;
using kivod::explain::SearchWords;

// The name is the last slug segment. For a/b/deep, rfind finds the second slash and the name is
// deep; a slug with no slash is its own name.
domain::Tag tag(int64_t id, std::string slug, std::optional<int64_t> parent,
                std::string instructions = "") {
  domain::Tag t;
  t.id = id;
  t.slug = slug;
  t.name = slug.substr(slug.rfind('/') == std::string::npos ? 0 : slug.rfind('/') + 1);
  t.parent_tag_id = parent;
  t.instructions = std::move(instructions);
  return t;
}

// Among the attached ids, the tag with the longest slug wins, and a tie goes to the id listed
// first. The walk then climbs parents from the winner to the first tag with non-blank
// instructions, and scope lists the tags visited. A cycle (6 to 7 to 6), a parent id absent from
// the list, or a chain of only blank instructions gives no result. The c/x case shows that the
// winner is chosen before the walk and is not replaced when its walk fails.
TEST(ExplainTest, ChooseBehavior) {
  const std::vector<domain::Tag> tags = {
      tag(1, "a", std::nullopt, "Summarise."),
      tag(2, "a/b", 1),
      tag(3, "c", std::nullopt, " \t\n "),  // blank: no behavior
      tag(4, "dd", std::nullopt, "Translate."),
      tag(5, "ee", std::nullopt, "Define."),
      tag(6, "loop1", 7),
      tag(7, "loop2", 6),
      tag(8, "orphan", 99),
      tag(9, "a/b/deep", 2, "Own instructions."),
      tag(10, "c/x", 3),
  };
  struct Case {
    std::string name;
    std::vector<int64_t> ids;
    std::optional<int64_t> tag_id;
    std::string instructions;
    std::vector<int64_t> scope;
  } cases[] = {
      {"own instructions", {1}, 1, "Summarise.", {1}},
      {"inherited: the attached tag runs its ancestor's", {2}, 2, "Summarise.", {2, 1}},
      {"longer slug wins", {1, 2}, 2, "Summarise.", {2, 1}},
      {"nearest instructions on the walk", {9}, 9, "Own instructions.", {9}},
      {"equal length: the first", {5, 4}, 5, "Define.", {5}},
      {"equal length, other order", {4, 5}, 4, "Translate.", {4}},
      {"blank instructions are none", {3, 10}, std::nullopt, "", {}},
      {"cycle ends the walk", {6}, std::nullopt, "", {}},
      {"missing parent ends the walk", {8}, std::nullopt, "", {}},
      {"unknown ids are skipped", {42, 4}, 4, "Translate.", {4}},
      {"no ids", {}, std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = ChooseBehavior(tags, c.ids);
    // Checking has_value first keeps the dereference of c.tag_id below from running on an empty
    // optional.
    ASSERT_EQ(choice.has_value(), c.tag_id.has_value());
    if (choice) {
      EXPECT_EQ(choice->tag_id, *c.tag_id);
      EXPECT_EQ(choice->instructions, c.instructions);
      EXPECT_EQ(choice->scope, c.scope);
      // tag_slug must be the slug of the attached tag that won, not of the ancestor the
      // instructions came from: in the inherited case it is a/b.
      for (const auto& t : tags) {
        if (t.id == *c.tag_id) {
          EXPECT_EQ(choice->tag_slug, t.slug);
        }
      }
    }
  }
  EXPECT_FALSE(ChooseBehavior({}, {1, 2}));
}

// Results are lowercased and kept in first-appearance order. A repeated word appears once (Dune
// twice gives one dune), common function words are dropped, and the list stops at the given count.
TEST(ExplainTest, SearchWords) {
  EXPECT_EQ(SearchWords("I finished reading Dune by Frank Herbert, and Dune was great!", 8),
            (std::vector<std::string>{"finished", "reading", "dune", "frank", "herbert", "great"}));
  EXPECT_EQ(SearchWords("the and of to it is", 8), std::vector<std::string>{});
  EXPECT_EQ(SearchWords("alpha beta gamma delta", 2), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(SearchWords("Über Straße", 8), (std::vector<std::string>{"über", "straße"}));
}

// Runs of whitespace collapse to one space. A cut end is marked with …, and the window opens at
// most a third of max before the match. Matching ignores case and also accepts the word with a
// plural ending. In the multi-byte case the result is 12 characters, ellipsis included, but far
// more bytes, so max counts characters.
TEST(ExplainTest, Excerpt) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> words;
    size_t max;
    std::string want;
  } cases[] = {
      {"short text whole, spaces collapsed", "  a   short\n\ntext ", {"zzz"}, 40, "a short text"},
      {"no match: the beginning",
       "one two three four five six seven",
       {"zzz"},
       15,
       "one two three…"},
      {"around the match, starting at most a third before it",
       "one two three four five six seven eight nine ten",
       {"seven"},
       18,
       "…six seven eight…"},
      {"plural matches",
       "one two three four five six sevens eight nine ten",
       {"seven"},
       18,
       "…six sevens eight…"},
      {"match near the start",
       "alpha beta gamma delta epsilon zeta eta theta",
       {"beta"},
       20,
       "alpha beta gamma…"},
      {"case-insensitive",
       "lorem ipsum DOLOR sit amet consectetur adipiscing elit",
       {"dolor"},
       20,
       "…ipsum DOLOR sit amet…"},
      {"no words", "one two three four five six seven", {}, 15, "one two three…"},
      {"multi-byte text", "äää ööö üüü ßßß ééé", {"ßßß"}, 12, "…üüü ßßß ééé"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Excerpt(c.text, c.words, c.max), c.want) << c.name;
  }
}

// Newlines in the instructions become spaces in the quoted line. A 500-character instruction is
// cut and ends in an ellipsis inside the closing quote. Sections with no matches are left out, and
// when nothing matches one no-match line stands in their place. An empty word list is stated as
// such, and a page with an empty title is shown as # and its id.
TEST(ExplainTest, ComposeSaysWhatWasDoneAndFound) {
  kivod::BehaviorTask task{"reading", "Relate the note\nto my reading list.", "Dune", 7};
  std::string found = Compose(task, {"dune"}, {{1, "Reading list", "…Dune by Frank Herbert…"}},
                              {{5, "Finished Dune", "great book"}});
  EXPECT_EQ(found,
            "Ran the behavior of #reading: “Relate the note to my reading list.”\n"
            "Searched your knowledge pages and entries for: dune.\n"
            "\n"
            "From your knowledge pages:\n"
            "- Reading list: …Dune by Frank Herbert…\n"
            "\n"
            "From your entries:\n"
            "- Finished Dune: great book\n"
            "\n"
            "(Offline answer: no language model is configured on this server, so the "
            "instructions were not carried out; these are the notes they would draw on.)");
  std::string none = Compose(task, {"dune", "sand"}, {}, {});
  EXPECT_NE(none.find("for: dune, sand.\n"), std::string::npos) << none;
  EXPECT_NE(none.find("\nNo matching notes found.\n"), std::string::npos) << none;
  EXPECT_EQ(none.find("From your"), std::string::npos) << none;
  std::string nowords = Compose(task, {}, {{1, "", ""}}, {});
  EXPECT_NE(nowords.find("no words to search for"), std::string::npos) << nowords;
  EXPECT_NE(nowords.find("- #1\n"), std::string::npos) << nowords;
  std::string longInstructions =
      Compose({"x", std::string(500, 'i'), "", std::nullopt}, {}, {}, {});
  EXPECT_NE(longInstructions.find(std::string(240, 'i') + "…”"), std::string::npos);
}

// An excerpt that, ignoring case, spacing and ellipses, is the title or a piece of it is dropped,
// leaving just the title. An excerpt that starts with the title keeps only what follows the
// punctuation. A title found only inside a longer word does not count.
TEST(ExplainTest, ComposeLeavesOutExcerptsThatRepeatTheTitle) {
  kivod::BehaviorTask task{"reading", "Relate it.", "Dune", 7};
  struct Case {
    std::string name;
    std::string title;
    std::string excerpt;
    std::string line;
  } cases[] = {
      {"the title itself", "Finished Dune", "Finished Dune", "- Finished Dune\n"},
      {"in another case, spaced and cut", "Finished Dune", " finished\n dune…",
       "- Finished Dune\n"},
      {"a piece of the title", "Dune by Frank Herbert", "…Frank Herbert…",
       "- Dune by Frank Herbert\n"},
      {"the title, then more", "Finished Dune", "Finished Dune. Great book",
       "- Finished Dune: Great book\n"},
      {"a word entry's text", "serendipity", "serendipity: (noun) luck",
       "- serendipity: (noun) luck\n"},
      {"the title inside a longer word is kept", "Dune", "Dunes of Namibia",
       "- Dune: Dunes of Namibia\n"},
      {"another text is kept", "Reading list", "…Dune by Frank Herbert…",
       "- Reading list: …Dune by Frank Herbert…\n"},
      {"without a title, the id and the excerpt", "", "sand worms", "- #9: sand worms\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Compose(task, {"dune"}, {}, {{9, c.title, c.excerpt}});
    EXPECT_NE(out.find("From your entries:\n" + c.line + "\n"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kivodtest
