/*
 * Tests the WordNet reader against the small TinyWordNet fixture and against the system database
 * wrapped by SystemWordNet. Fixture tests read through db_. The defensive tests build their own
 * directory with WriteTinyWordNet, then write over or delete files before calling Database::Open
 * or Database::Shared. The cases cover reduction to base forms, sense ranking by tag counts,
 * antonym pointers, collocations, phrase normalization, malformed index and data lines, and the
 * shared per-directory instance.
 */
#include "kivod/engine/wordnet.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "wordnet_fixture.h"

namespace kivodtest {
namespace {

using kivod::wordnet::Database;
using kivod::wordnet::Lookup;
using kivod::wordnet::PartOfSpeech;
using kivod::wordnet::Sense;

// Exact, case-sensitive linear search used by the system-database checks.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The senses of pos, in order.
std::vector<Sense> sensesOf(const Lookup& l, PartOfSpeech pos) {
  // Senses are copied in the order Find returned them, so the filtered list keeps Find's ranking;
  // a part with no senses gives an empty vector, which callers guard with ASSERT before indexing.
  std::vector<Sense> out;
  for (const auto& s : l.senses) {
    if (s.pos == pos) {
      out.push_back(s);
    }
  }
  return out;
}

// Gives the TinyWordNet fixture a test-suite name of its own so TEST_F bodies can use its db_.
class WordNetFixtureTest : public TinyWordNet {};

TEST_F(WordNetFixtureTest, BaseForms) {
  // want is compared whole with ==, so both the order and the count of base forms matter; an empty
  // want means no base form at all, as for "geese" asked as a verb even though it reduces as a
  // noun.
  struct Case {
    std::string word;
    PartOfSpeech pos;
    std::vector<std::string> want;
  } cases[] = {
      {"goose", PartOfSpeech::kNoun, {"goose"}},
      {"geese", PartOfSpeech::kNoun, {"goose"}},    // exception list
      {"dogs", PartOfSpeech::kNoun, {"dog"}},       // -s
      {"boxes", PartOfSpeech::kNoun, {"box"}},      // -xes
      {"stopped", PartOfSpeech::kVerb, {"stop"}},   // -ed, doubled consonant undone
      {"stopping", PartOfSpeech::kVerb, {"stop"}},  // -ing, doubled consonant undone
      {"took", PartOfSpeech::kVerb, {"take"}},      // exception list
      {"taking_off", PartOfSpeech::kVerb, {"take_off"}},
      {"took_off", PartOfSpeech::kVerb, {"take_off"}},
      {"better", PartOfSpeech::kAdjective, {"good"}},  // exception list
      {"dog", PartOfSpeech::kVerb, {}},
      {"geese", PartOfSpeech::kVerb, {}},
      {"s", PartOfSpeech::kNoun, {}},
      {"", PartOfSpeech::kNoun, {}},
  };
  for (const auto& c : cases) {
    // One test body runs every case, so the trace names the word that failed.
    SCOPED_TRACE(c.word);
    EXPECT_EQ(db_->BaseForms(c.word, c.pos), c.want);
  }
}

TEST_F(WordNetFixtureTest, FindReadsSensesFromTheGlosses) {
  // The leading and trailing spaces and the capital letter must be dropped, and "geese" must reach
  // "goose" through the exception list, before any gloss is read.
  Lookup l = db_->Find("  Geese ");
  ASSERT_EQ(l.senses.size(), 1u);
  const Sense& s = l.senses[0];
  EXPECT_EQ(s.pos, PartOfSpeech::kNoun);
  EXPECT_EQ(s.lemma, "goose");
  EXPECT_EQ(s.definition, "web-footed long-necked bird");
  EXPECT_EQ(s.examples, (std::vector<std::string>{"the goose honked", "a goose on the lake"}));
  // The expected synonyms leave out the lemma "goose" itself.
  EXPECT_EQ(s.synonyms, (std::vector<std::string>{"Branta", "grey goose"}));
  EXPECT_TRUE(s.antonyms.empty());
  // Collocations are found for the base form, not for the query "geese".
  EXPECT_EQ(l.collocations, (std::vector<std::string>{"goose egg", "wild goose chase"}));
}

TEST_F(WordNetFixtureTest, FindOrdersPartsByTaggedSenses) {
  // "stop" has one tagged verb sense and an untagged noun sense.
  Lookup l = db_->Find("stop");
  // Exactly two senses are expected, so neither part may contribute extra senses.
  ASSERT_EQ(l.senses.size(), 2u);
  EXPECT_EQ(l.senses[0].pos, PartOfSpeech::kVerb);
  EXPECT_EQ(l.senses[0].definition, "come to a halt");
  EXPECT_EQ(l.senses[0].examples, (std::vector<std::string>{"the car stopped"}));
  EXPECT_EQ(l.senses[1].pos, PartOfSpeech::kNoun);
  EXPECT_EQ(l.senses[1].definition, "the event of something ending");
  EXPECT_TRUE(l.senses[1].examples.empty());
}

TEST_F(WordNetFixtureTest, FindRanksSensesByTagCounts) {
  // "colour" has no tagged noun sense; its spelling "color" lends its count to the synset they
  // share, which then outranks the adjective's own count of 1 and the untagged first sense.
  Lookup colour = db_->Find("colour");
  // Parts are ranked before senses: the noun part leads with the borrowed count of 10, which beats
  // the adjective's 1, so the untagged noun sense "a pigment" still comes second, ahead of the
  // adjective.
  ASSERT_EQ(colour.senses.size(), 3u);
  EXPECT_EQ(colour.senses[0].definition, "a visual attribute of things");
  EXPECT_EQ(colour.senses[0].frequency, 10u);
  EXPECT_EQ(colour.senses[1].definition, "a pigment");
  EXPECT_EQ(colour.senses[2].pos, PartOfSpeech::kAdjective);
  EXPECT_EQ(colour.senses[2].frequency, 1u);
  // Tagged senses by count, whatever WordNet's order; the usage domain is named.
  Lookup cur = db_->Find("cur");
  // The first sense carries its domain in usage, while the second keeps its label inside the
  // definition text; the untagged clean sense comes last and has no usage.
  ASSERT_EQ(cur.senses.size(), 3u);
  EXPECT_EQ(cur.senses[0].usage, (std::vector<std::string>{"ethnic slur"}));
  EXPECT_EQ(cur.senses[1].definition, "(ethnic slur) a term for outsiders");
  EXPECT_EQ(cur.senses[2].definition, "an inferior dog");
  EXPECT_TRUE(cur.senses[2].usage.empty());
}

TEST_F(WordNetFixtureTest, KindsAndExceptions) {
  using Kinds = std::vector<std::pair<PartOfSpeech, uint32_t>>;
  // The instrument and fish offsets are read from Find's ranked output rather than written out, so
  // these checks depend on "bass" ranking those senses third and fourth.
  auto bass = db_->Find("bass").senses;
  ASSERT_EQ(bass.size(), 4u);
  uint32_t instrument = bass[2].offset;
  uint32_t fish = bass[3].offset;
  // Kinds takes the underscore form and returns (part, offset) pairs; only the second pair of
  // "sea_bass" is pinned, and an unknown word yields none.
  auto seaBass = db_->Kinds("sea_bass");
  ASSERT_EQ(seaBass.size(), 2u);
  EXPECT_EQ(seaBass[1], (std::pair{PartOfSpeech::kNoun, fish}));
  EXPECT_EQ(db_->Kinds("freshwater_bass"), (Kinds{{PartOfSpeech::kNoun, fish}}));
  EXPECT_EQ(db_->Kinds("bass_guitar")[1], (std::pair{PartOfSpeech::kNoun, instrument}));
  EXPECT_TRUE(db_->Kinds("zzyzx").empty());
  EXPECT_EQ(db_->Exceptions("better", PartOfSpeech::kAdjective),
            (std::vector<std::string>{"good"}));
  // Exceptions are kept per part, so the adjective entry for "better" does not answer for adverbs.
  EXPECT_TRUE(db_->Exceptions("better", PartOfSpeech::kAdverb).empty());
}

// The false cases include an identical pair and pairs that differ by only a letter or two, so
// closeness of spelling alone must not make a pair variants.
TEST(WordNetSpellingTest, Variants) {
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {"colour", "color", true},      {"centre", "center", true},   {"grey", "gray", true},
      {"programme", "program", true}, {"analyse", "analyze", true}, {"color", "color", false},
      {"glass", "glaze", false},      {"bass", "deep", false},      {"cat", "cab", false},
      {"colour", "dolour", false},    {"tyre", "tire", false},      {"mould", "mold", true},
  };
  for (const auto& c : cases) {
    // No SCOPED_TRACE is used here, so the message carries both words.
    EXPECT_EQ(kivod::wordnet::IsSpellingVariant(c.a, c.b), c.want) << c.a << " " << c.b;
  }
}

TEST_F(WordNetFixtureTest, AntonymsFollowOnlyTheWordsOwnPointers) {
  // "good(a)" carries a marker; its lexical "!" pointer leads to "bad", while the pointer of
  // its synonym "full" leads to "empty" and must not count for "good".
  auto adj = sensesOf(db_->Find("good"), PartOfSpeech::kAdjective);
  ASSERT_EQ(adj.size(), 1u);
  EXPECT_EQ(adj[0].synonyms, (std::vector<std::string>{"full"}));
  EXPECT_EQ(adj[0].antonyms, (std::vector<std::string>{"bad"}));
  auto full = sensesOf(db_->Find("full"), PartOfSpeech::kAdjective);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].antonyms, (std::vector<std::string>{"empty"}));
  // A semantic pointer (0000) names the target synset's first word.
  auto verb = sensesOf(db_->Find("stop"), PartOfSpeech::kVerb);
  ASSERT_EQ(verb.size(), 1u);
  // "go" is expected as the verb antonym of "stop", the first word of the synset that the semantic
  // pointer targets.
  EXPECT_EQ(verb[0].antonyms, (std::vector<std::string>{"go"}));
}

TEST_F(WordNetFixtureTest, CollocationsHoldTheWordAsAWholeWord) {
  struct Case {
    std::string word;
    std::vector<std::string> want;
  } cases[] = {
      // Those that begin with the word first, then by tagged senses, shorter, alphabetical.
      {"take", {"take off", "take over", "give and take"}},
      {"took", {"take off", "take over", "give and take"}},
      {"take off", {}},
      {"goose", {"goose egg", "wild goose chase"}},
      {"wild goose", {"wild goose chase"}},
      {"go", {}},  // "goose" holds "go", but not as a whole word
  };
  // Equality pins the exact order; "took" expecting the same list as "take" shows that the query
  // is reduced to its base before the search, and "take off" expecting none shows that a phrase is
  // not listed as its own collocation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(db_->Find(c.word).collocations, c.want);
  }
}

TEST_F(WordNetFixtureTest, PhrasesAndInflectedPhrases) {
  // The four spellings differ in case, in repeated spaces, in being inflected and in using an
  // underscore; each must reach the one sense whose lemma is shown with a space.
  for (const char* word : {"take off", "Take  Off", "taking off", "take_off"}) {
    SCOPED_TRACE(word);
    Lookup l = db_->Find(word);
    ASSERT_EQ(l.senses.size(), 1u);
    EXPECT_EQ(l.senses[0].lemma, "take off");
    EXPECT_EQ(l.senses[0].definition, "leave the ground");
    EXPECT_EQ(l.senses[0].synonyms, (std::vector<std::string>{"depart"}));
  }
}

TEST_F(WordNetFixtureTest, UnknownAndEmptyWordsHaveNothing) {
  // Every input here must give empty results rather than an error or a crash, including the inputs
  // made of non-ASCII bytes.
  for (const char* word : {"zzyzx", "", "   ", "caf\xC3\xA9", "\xFF\xFE"}) {
    SCOPED_TRACE(word);
    Lookup l = db_->Find(word);
    EXPECT_TRUE(l.senses.empty());
    EXPECT_TRUE(l.collocations.empty());
  }
}

TEST(WordNetDefensiveTest, BrokenLinesAndOffsetsAreSkipped) {
  testsupport::TempDir dir;
  WriteTinyWordNet(dir.Path());
  // Index lines that lie: an offset inside a line, one past the end, one naming another
  // line's synset, counts larger than the fields, non-numbers, a pointer count that eats the
  // offsets; data lines with a word count past the fields, a bad pointer and no gloss.
  WriteWordNetFiles(
      dir.Path(), "noun",
      {
          "%%%%%%%0 05 n 01 solid 0 000 | fine  ",
          "%%%%%%%1 05 n ff many 0 000 | too many words claimed  ",
          "%%%%%%%2 05 n 01 pointy 0 002 ! %%%%%%%0 n 0101 ! 99999999 n 0101 | bad pointer  ",
          "%%%%%%%3 05 n 01 nogloss 0 000  ",
          "%%%%%%%4 05 v 01 mislabel 0 000 | claims to be a verb  ",
      },
      {
          "solid n 1 0 1 0 %%%%%%%0",
          "inside n 1 0 1 0 00000101",
          "beyond n 1 0 1 0 99999999",
          "other n 1 0 1 0 %%%%%%%1",
          "liar n 5 0 5 0 %%%%%%%0",
          "word n x 0 1 0 %%%%%%%0",
          "eater n 1 9 1 0 %%%%%%%0",
          "short n 1",
          "pointy n 1 0 1 0 %%%%%%%2",
          "nogloss n 1 0 1 0 %%%%%%%3",
          "mislabel n 1 0 1 0 %%%%%%%4",
          "many n 1 0 1 0 %%%%%%%1",
          "sign n -1 0 1 0 %%%%%%%0",
      });
  // Open must still succeed, so a bad line is skipped on its own and does not fail the whole load.
  auto db = Database::Open(dir.Path());
  ASSERT_TRUE(db) << db.error().Message();
  EXPECT_EQ((*db)->Find("solid").senses.size(), 1u);
  // Each of these words must have no senses at all, so an entry that fails any check is dropped
  // whole rather than producing a partial sense.
  for (const char* word : {"inside", "beyond", "liar", "word", "eater", "short", "nogloss",
                           "mislabel", "many", "sign"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE((*db)->Find(word).senses.empty());
  }
  // "other" points at a line that exists but is broken.
  EXPECT_TRUE((*db)->Find("other").senses.empty());
  // The pointer to a missing synset is skipped; the one that resolves is kept.
  auto pointy = (*db)->Find("pointy").senses;
  ASSERT_EQ(pointy.size(), 1u);
  // The pointer to 99999999 is dropped, and the one to the line for "solid" gives its word as the
  // antonym.
  EXPECT_EQ(pointy[0].antonyms, (std::vector<std::string>{"solid"}));
}

TEST(WordNetDefensiveTest, OpenNeedsIndexAndDataButNotExceptions) {
  {
    testsupport::TempDir dir;
    WriteTinyWordNet(dir.Path());
    // remove returns 0 on success, so the ASSERT makes sure the exception list is really gone
    // before Open is called.
    ASSERT_EQ(remove(dir.Join("noun.exc").c_str()), 0);
    auto db = Database::Open(dir.Path());
    ASSERT_TRUE(db) << db.error().Message();
    EXPECT_TRUE((*db)->Find("geese").senses.empty());  // no exception list, no "goose"
    EXPECT_EQ((*db)->Find("dogs").senses.size(), 1u);  // the rules still apply
  }
  // Unlike the exception list, a missing index or data file makes Open fail, and the error message
  // must name that file.
  for (const char* missing : {"index.adv", "data.verb"}) {
    SCOPED_TRACE(missing);
    testsupport::TempDir dir;
    WriteTinyWordNet(dir.Path());
    ASSERT_EQ(remove(dir.Join(missing).c_str()), 0);
    auto db = Database::Open(dir.Path());
    ASSERT_FALSE(db);
    EXPECT_NE(db.error().Message().find(missing), std::string::npos) << db.error().Message();
  }
  testsupport::TempDir empty;
  // A directory that does not exist is also rejected.
  EXPECT_FALSE(Database::Open(empty.Join("nothing-here")));
}

TEST(WordNetDefensiveTest, SharedLoadsOncePerDirectory) {
  testsupport::TempDir dir;
  WriteTinyWordNet(dir.Path());
  auto a = Database::Shared(dir.Path());
  auto b = Database::Shared(dir.Path());
  ASSERT_TRUE(a && b);
  // Comparing the raw pointers shows that both calls return one and the same Database, not two
  // equal copies.
  EXPECT_EQ(a->get(), b->get());
  auto missing = Database::Shared(dir.Join("missing"));
  EXPECT_FALSE(missing);
}

// Expected results: letters are lowercased, surrounding blanks are trimmed, inner runs of blanks
// become a single underscore, hyphens are kept, and input of only whitespace normalizes to an
// empty string.
TEST(WordNetNormalizeTest, Lemmas) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Run", "run"},
      {"  take   off ", "take_off"},
      {"take_off", "take_off"},
      {"o\xE2\x80\x99"
       "clock",
       "o'clock"},
      {"Well-Being", "well-being"},
      {"\t\n", ""},
  };
  for (const auto& c : cases) {
    // In the table, the literal after the hex escape is split because a \x escape consumes every
    // hex digit that follows it, and the "c" of "clock" is a hex digit.
    EXPECT_EQ(kivod::wordnet::NormalizeLemma(c.in), c.want) << c.in;
  }
}

// The database that Debian's wordnet-base installs.
class SystemWordNetTest : public SystemWordNet {};

// Only one sense in the requested part needs the expected lemma, so any extra senses the system
// database has do not break the test.
TEST_F(SystemWordNetTest, InflectedFormsFindTheirBase) {
  struct Case {
    std::string word;
    PartOfSpeech pos;
    std::string lemma;
  } cases[] = {
      {"running", PartOfSpeech::kVerb, "run"},        {"ran", PartOfSpeech::kVerb, "run"},
      {"geese", PartOfSpeech::kNoun, "goose"},        {"children", PartOfSpeech::kNoun, "child"},
      {"stopped", PartOfSpeech::kVerb, "stop"},       {"boxes", PartOfSpeech::kNoun, "box"},
      {"happier", PartOfSpeech::kAdjective, "happy"}, {"took off", PartOfSpeech::kVerb, "take off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // sensesOf narrows to the part asked for, because words such as "running" may also have senses
    // in other parts.
    auto senses = sensesOf(db_->Find(c.word), c.pos);
    ASSERT_FALSE(senses.empty());
    EXPECT_TRUE(std::any_of(senses.begin(), senses.end(),
                            [&](const Sense& s) { return s.lemma == c.lemma; }));
  }
}

TEST_F(SystemWordNetTest, WordsHaveDefinitionsExamplesAndRelations) {
  Lookup good = db_->Find("good");
  ASSERT_FALSE(good.senses.empty());
  bool antonymBad = false;
  for (const auto& s : good.senses) {
    EXPECT_FALSE(s.definition.empty());
    // Definitions must contain no double quote, so the quoted examples must be split off from the
    // gloss.
    EXPECT_EQ(s.definition.find('"'), std::string::npos) << s.definition;
    antonymBad = antonymBad || contains(s.antonyms, "bad");
  }
  EXPECT_TRUE(antonymBad);
  Lookup take = db_->Find("take");
  EXPECT_TRUE(contains(take.collocations, "take off"));
  // Collocations are shown with spaces, never with the underscores of the stored lemma form.
  EXPECT_TRUE(std::all_of(take.collocations.begin(), take.collocations.end(),
                          [](const std::string& c) { return c.find('_') == std::string::npos; }));
  EXPECT_TRUE(db_->Find("qwertyzxcv").senses.empty());
}

}  // namespace
}  // namespace kivodtest
