/*
 * Tests the classify engine's word splitter and tag matcher. Words is checked to lowercase text
 * and split it at spaces, punctuation, apostrophes, slashes and hyphens. MatchTags is run over one
 * fixed tag set with a limit of five, and each case checks which tag ids come back and in what
 * order. The expected order puts deeper tags first, then longer names, then tags named earlier in
 * the text.
 */
#include "kivod/engine/classify.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivodtest {
namespace {

using kivod::classify::MatchTags;
using kivod::classify::Words;

// Fills only the fields the matcher is given here; parent defaults to none for a top-level tag.
domain::Tag tag(int64_t id, std::string name, std::string slug,
                std::optional<int64_t> parent = std::nullopt) {
  domain::Tag t;
  t.id = id;
  t.name = std::move(name);
  t.slug = std::move(slug);
  t.parent_tag_id = parent;
  return t;
}

TEST(ClassifyTest, Words) {
  EXPECT_EQ(Words("Hello, WORLD! it's 2024"),
            (std::vector<std::string>{"hello", "world", "it", "s", "2024"}));
  EXPECT_EQ(Words("Ärger über Straße"), (std::vector<std::string>{"ärger", "über", "straße"}));
  EXPECT_EQ(Words("work/proj side-project"),
            (std::vector<std::string>{"work", "proj", "side", "project"}));
  EXPECT_TRUE(Words(" ... ").empty());
}

TEST(ClassifyTest, MatchTags) {
  // Depth follows the slug path: "Recipes" has no parent id but a three-part slug, and the
  // deepest-first case still expects it ahead of Home.
  const std::vector<domain::Tag> tags = {
      tag(1, "Work", "work"),
      tag(2, "proj", "work/proj", 1),
      tag(3, "Home", "home"),
      tag(4, "Side Project", "side-project"),
      tag(5, "meeting", "work/meeting", 1),
      tag(6, "x", "x"),
      tag(7, "Reading", "reading"),
      tag(8, "Book", "reading/book", 7),
      tag(9, "Café", "café"),
      tag(10, "a", "a"),
      tag(11, "Recipes", "home/cooking/recipes"),
  };
  struct Case {
    std::string name;
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"nothing", "buy milk", {}},
      {"name, any case", "call the HOME office", {3}},
      {"whole words only", "homework and working", {}},
      {"nested by its own word", "finish the proj report", {2}},
      {"nested and parent, nested first", "work on proj", {2, 1}},
      {"slug path words", "work proj", {2, 1}},
      {"parent word alone", "work late", {1}},
      {"multi-word name", "my side project is fun", {4}},
      {"hyphenated slug", "side-project ideas", {4}},
      {"plural", "three meetings today at work", {5, 1}},
      {"plural es", "two workes", {1}},
      {"one-letter tags never match", "x marks a spot", {}},
      {"deeper first, then longer phrase, then earlier",
       "home reading book side project proj",
       {8, 2, 4, 7, 3}},
      {"non-ASCII", "lunch at the CAFÉ", {9}},
      {"deepest first", "new recipes for home", {11, 3}},
      {"at most the limit", "work proj home side project meeting reading book", {5, 2, 8, 4, 7}},
  };
  // Ranking traced on the last case: meeting, proj and book are depth two, and meeting has the
  // longer name, so it goes first. Proj comes before book by position. At depth one, "side
  // project" (12 characters) beats reading (7). Work and home are cut off by the limit, giving {5,
  // 2, 8, 4, 7}.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchTags(c.text, tags, 5), c.want);
  }
}

TEST(ClassifyTest, NoTagsOrNoLimit) {
  EXPECT_TRUE(MatchTags("work", {}, 5).empty());
  // A limit of zero yields nothing even though the tag matches.
  EXPECT_TRUE(MatchTags("work", {tag(1, "work", "work")}, 0).empty());
  // The same tag twice in the list is chosen once.
  EXPECT_EQ(MatchTags("work", {tag(1, "work", "work"), tag(1, "work", "work")}, 5),
            (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace kivodtest
