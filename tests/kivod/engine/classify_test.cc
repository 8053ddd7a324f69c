/*
 * Tests the tag classifier. Words splits text into lowercase tokens, and MatchTags returns up to a
 * limit of tag ids whose names, slug words, inflected forms and, when a WordNet database is
 * passed, synonyms appear in the text, in rank order. The tag helper builds domain::Tag values.
 * writeSynonymWordNet puts a small database in a temporary directory so the synonym cases do not
 * depend on a system copy, while the last test reads the system database and is skipped when it is
 * absent.
 */
#include "kivod/engine/classify.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/engine/wordnet.h"
#include "support/tempdir.h"
#include "wordnet_fixture.h"

namespace kivodtest {
namespace {

using kivod::classify::MatchTags;
using kivod::classify::Words;

// Fills id, name, slug, parent and instructions; every other field keeps its default. Parent
// defaults to none and instructions to empty.
domain::Tag tag(int64_t id, std::string name, std::string slug,
                std::optional<int64_t> parent = std::nullopt, std::string instructions = "") {
  domain::Tag t;
  t.id = id;
  t.name = std::move(name);
  t.slug = std::move(slug);
  t.parent_tag_id = parent;
  t.instructions = std::move(instructions);
  return t;
}

// Any character that is not a letter or digit splits words, so the apostrophe breaks it's into it
// and s, and the slash and hyphen split too. Lowercasing covers non-ASCII letters such as Ä, and
// text with only punctuation yields no words.
TEST(ClassifyTest, Words) {
  EXPECT_EQ(Words("Hello, WORLD! it's 2024"),
            (std::vector<std::string>{"hello", "world", "it", "s", "2024"}));
  EXPECT_EQ(Words("Ärger über Straße"), (std::vector<std::string>{"ärger", "über", "straße"}));
  EXPECT_EQ(Words("work/proj side-project"),
            (std::vector<std::string>{"work", "proj", "side", "project"}));
  EXPECT_TRUE(Words(" ... ").empty());
}

// All cases use a limit of 5. The expected orders rank deeper slugs first, then longer names, then
// earlier position in the text. In the limit case, meeting, proj and book are all at depth two;
// meeting (7 letters) leads, proj comes before book because it appears earlier in the text, then
// side project and reading follow, and home is cut by the limit.
TEST(ClassifyTest, MatchTags) {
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
      {"whole words only", "homework and networking", {}},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchTags(c.text, tags, 5), c.want);
  }
}

// An empty tag list, or a limit of 0 even when a tag matches, gives an empty result.
TEST(ClassifyTest, NoTagsOrNoLimit) {
  EXPECT_TRUE(MatchTags("work", {}, 5).empty());
  EXPECT_TRUE(MatchTags("work", {tag(1, "work", "work")}, 0).empty());
  // The same tag twice in the list is chosen once.
  EXPECT_EQ(MatchTags("work", {tag(1, "work", "work"), tag(1, "work", "work")}, 5),
            (std::vector<int64_t>{1}));
}

// Inflected forms in the text reach the tag's base word: -ing, -ed, -s, -ies or -ied, and a
// doubled consonant before -ing. A tag in the plural matches the singular in the text. Words that
// only share letters or a stem with a tag, such as worker, network or organization, must not
// match.
TEST(ClassifyTest, InflectionsReachTheTagButNearWordsDoNot) {
  const std::vector<domain::Tag> tags = {
      tag(1, "Work", "work"),
      tag(2, "meeting", "work/meeting", 1),
      tag(3, "Recipes", "home/recipes"),
      tag(4, "Study", "study"),
      tag(5, "Run", "run"),
      tag(6, "organ", "organ"),
      tag(7, "Experience", "experience"),
      tag(8, "Universe", "universe"),
      tag(9, "Café", "café"),
      tag(10, "news", "news"),
  };
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"working late", {1}},
      {"worked all day", {1}},
      {"it works now", {1}},
      {"three meetings", {2}},
      {"MEETINGS and working", {2, 1}},
      {"a new recipe", {3}},  // the tag's plural, the text's singular
      {"studied for hours", {4}},
      {"studying again", {4}},
      {"running late", {5}},  // a doubled consonant
      {"two cafés", {9}},     // not English: the plural ending only
      // Near words that share a beginning or a stem but not the word.
      {"network outage", {}},
      {"the worker left", {}},
      {"homework", {}},
      {"join the organization", {}},
      {"a new experiment", {}},
      {"at the university", {}},
      {"new shoes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MatchTags(c.text, tags, 5), c.want);
  }
}

// A database in which "jogging" and "running" share a synset, "athletics" is another name of
// sport, and "minor" is mostly an adjective.
void writeSynonymWordNet(const std::string& dir) {
  // Minor is listed as a noun in the child synset and again in the adjective file below, so one
  // case can show a word that is mostly an adjective giving no synonym.
  WriteWordNetFiles(dir, "noun",
                    {
                        "%%%%%%%0 04 n 02 jogging 0 running 0 000 | running at a slow pace  ",
                        "%%%%%%%1 04 n 02 sport 0 athletics 0 000 | a physical diversion  ",
                        "%%%%%%%2 18 n 04 child 0 kid 0 minor 0 ox 0 000 | a young person  ",
                        "%%%%%%%3 10 n 01 note 0 000 | a brief written record  ",
                        "%%%%%%%4 10 n 02 page 0 leaf 0 000 | one side of a sheet  ",
                    },
                    {
                        "athletics n 1 0 1 0 %%%%%%%1",
                        "child n 1 0 1 0 %%%%%%%2",
                        "jogging n 1 0 1 0 %%%%%%%0",
                        "kid n 1 0 1 0 %%%%%%%2",
                        "leaf n 1 0 1 0 %%%%%%%4",
                        "minor n 1 0 1 0 %%%%%%%2",
                        "note n 1 0 1 0 %%%%%%%3",
                        "ox n 1 0 1 0 %%%%%%%2",
                        "page n 1 0 1 0 %%%%%%%4",
                        "running n 1 0 1 0 %%%%%%%0",
                        "sport n 1 0 1 0 %%%%%%%1",
                    });
  WriteWordNetFiles(dir, "adj", {"%%%%%%%0 00 a 01 minor 0 000 | of lesser importance  "},
                    {"minor a 1 0 1 1 %%%%%%%0"});
  // The verb and adverb files are written empty, so the database knows no verbs or adverbs.
  WriteWordNetFiles(dir, "verb", {}, {});
  WriteWordNetFiles(dir, "adv", {}, {});
}

// A synonym can come from a tag's name, from the name's base form (kids to kid) or from a word in
// its instructions. A name match ranks above these, so Kids comes before Sport in the kids case.
// db->get() passes a plain pointer to the opened database as the optional fourth argument.
TEST(ClassifyTest, SynonymsOfNamesAndInstructions) {
  testsupport::TempDir dir;
  writeSynonymWordNet(dir.Path());
  auto db = kivod::wordnet::Database::Open(dir.Path());
  ASSERT_TRUE(db) << db.error().Message();
  const std::vector<domain::Tag> tags = {
      tag(1, "Sport", "sport", std::nullopt, "Log my running distance and pace."),
      tag(2, "Kids", "family/kids"),
      tag(3, "Work", "work"),
      tag(4, "Reading", "reading", std::nullopt, "Add a note about the page to the list."),
  };
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"went jogging", {1}},           // a synonym of a word of the instructions
      {"went running", {1}},           // a word of the instructions
      {"athletics meet", {1}},         // a synonym of the name
      {"the child's party", {2}},      // of the name's base form
      {"a minor issue", {}},           // mostly an adjective: no synonym
      {"an ox cart", {}},              // under three letters
      {"jogging after work", {3, 1}},  // names rank above synonyms and instructions
      {"jogging with the kids", {2, 1}},
      {"a note to self", {}},  // words that any instruction uses say nothing
      {"a leaf in the wind", {}},
      {"log the distance", {}},  // unknown to the database
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MatchTags(c.text, tags, 5, db->get()), c.want);
  }
  // Without a database only names count.
  EXPECT_TRUE(MatchTags("went jogging", tags, 5).empty());
  EXPECT_EQ(MatchTags("jogging with the kids", tags, 5), (std::vector<int64_t>{2}));
}

// Skips rather than fails when the path holds no database. The wanted results depend on the
// definitions in the system copy.
TEST(ClassifyTest, SynonymsFromTheRealWordNet) {
  auto db = kivod::wordnet::Database::Shared(kSystemWordNet);
  if (!db) {
    GTEST_SKIP() << "no WordNet at " << kSystemWordNet;
  }
  const std::vector<domain::Tag> tags = {
      tag(1, "Sport", "sport"),
      tag(2, "Movies", "movies"),
      tag(3, "Kids", "family/kids"),
      tag(4, "Programming", "programming"),
      tag(5, "Travel", "travel"),
      tag(6, "Work", "work"),
      tag(7, "Fitness", "fitness", std::nullopt, "Track my running and swimming."),
      tag(8, "Vacation", "vacation"),
  };
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"athletics club", {1}},
      {"saw a film", {2}},
      {"the children are asleep", {3}},
      {"a minor issue", {}},
      {"scheduling the release", {}},
      {"move the meeting", {}},
      {"travelling light", {5}},
      {"network outage at the office", {}},
      {"went swimming", {7}},
      {"holiday in Spain", {8}},
      // An activity reaches what its definition calls it: jogging is running, cycling and
      // skiing are sports.
      {"went jogging", {7}},
      {"cycling to work", {6, 1}},
      {"went skiing", {1}},
      {"working late", {6}},
      {"shopping for shoes", {}},
      {"the swimming pool", {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MatchTags(c.text, tags, 5, db->get()), c.want);
  }
}

}  // namespace
}  // namespace kivodtest
