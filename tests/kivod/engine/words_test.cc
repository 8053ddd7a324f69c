#include "kivod/engine/words.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "kivod/engine/lexicon.h"
#include "support/tempdir.h"
#include "wordnet_fixture.h"

namespace domain {

// Meanings as gtest prints them when a test fails.
static void PrintTo(const WordMeaning& m, std::ostream* os) {
  *os << "{" << m.part_of_speech << ", " << m.definition;
  if (m.synonyms) {
    *os << ", [" << base::Join(*m.synonyms, ", ") << "]";
  }
  *os << "}";
}

}  // namespace domain

namespace kivodtest {
namespace {

using kivod::wordnet::Database;
using kivod::wordnet::PartOfSpeech;
using Meanings = std::vector<domain::WordMeaning>;
using Words = std::vector<std::string>;

// A pronouncer that remembers what it was asked.
struct FakePronouncer {
  std::vector<std::string> asked;
  kivod::words::PronounceFn Fn() {
    return [this](std::string_view w) {
      asked.emplace_back(w);
      return "/" + std::string(w) + "/";
    };
  }
};

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// True when text holds phrase as whole words, without regard to case or punctuation.
bool holdsPhrase(std::string text, const std::string& phrase) {
  text = " " + text + " ";
  for (char& ch : text) {
    ch = std::isalpha(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : ' ';
  }
  std::string want = phrase;
  for (char& ch : want) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return text.find(" " + want + " ") != std::string::npos;
}

class WordsFixtureTest : public TinyWordNet {
 protected:
  domain::WordResult lookup(std::string_view word) {
    return kivod::words::Lookup(*db_, word, pronouncer_.Fn());
  }

  FakePronouncer pronouncer_;
};

TEST(WordsTest, StripPunctuation) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"take off!", "take off"},
      {"\"cat\"", "cat"},
      {"cat.", "cat"},
      {" (cat), ", "cat"},
      {"\xE2\x80\x9C"
       "cat"
       "\xE2\x80\x9D\xE2\x80\xA6",
       "cat"},
      {"o'clock", "o'clock"},
      {"well-being?!", "well-being"},
      {"students'", "students"},
      {"!?.", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivod::words::StripPunctuation(c.in), c.want) << c.in;
  }
}

TEST_F(WordsFixtureTest, InflectionNotes) {
  struct Case {
    std::string word;
    PartOfSpeech pos;
    std::string want;
  } cases[] = {
      {"went", PartOfSpeech::kVerb, "past tense of go"},
      {"gone", PartOfSpeech::kVerb, "past participle of go"},
      {"sang", PartOfSpeech::kVerb, "past tense of sing"},
      {"sung", PartOfSpeech::kVerb, "past participle of sing"},  // beside "sang"
      {"stopped", PartOfSpeech::kVerb, "past tense and past participle of stop"},
      {"stops", PartOfSpeech::kVerb, "third person singular of stop"},
      {"stopping", PartOfSpeech::kVerb, "present participle of stop"},
      {"took off", PartOfSpeech::kVerb, "past tense of take off"},
      {"geese", PartOfSpeech::kNoun, "plural of goose"},
      {"Mice", PartOfSpeech::kNoun, "plural of mouse"},
      {"dogs", PartOfSpeech::kNoun, "plural of dog"},
      {"better", PartOfSpeech::kAdjective, "comparative of good"},
      {"best", PartOfSpeech::kAdjective, "superlative of good"},
      // No note: a lemma of its own found by a rule alone, a base form, no base at all.
      {"evening", PartOfSpeech::kVerb, ""},
      {"go", PartOfSpeech::kVerb, ""},
      {"dogs", PartOfSpeech::kVerb, ""},
      {"went", PartOfSpeech::kNoun, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(kivod::words::InflectionNote(*db_, c.word, c.pos), c.want);
  }
}

TEST_F(WordsFixtureTest, InflectedFormsSayWhatTheyAreBeforeTheBasesMeanings) {
  auto went = lookup("went");
  EXPECT_EQ(went.meanings, (Meanings{{"verb", "past tense of go"}, {"verb", "move"}}));
  EXPECT_EQ(went.example, "where did they go");
  EXPECT_EQ(went.pronunciation, "/went/");

  // The example holds the word or one of its forms and is short: the first one is too long,
  // the second lacks the word.
  auto mice = lookup("mice");
  EXPECT_EQ(mice.meanings, (Meanings{{"noun", "plural of mouse"}, {"noun", "a small rodent"}}));
  EXPECT_EQ(mice.example, "the mice ran");

  // Each part with its own note, the more frequent part first.
  auto stops = lookup("stops");
  EXPECT_EQ(stops.meanings, (Meanings{{"verb", "third person singular of stop"},
                                      {"verb", "come to a halt"},
                                      {"noun", "plural of stop"},
                                      {"noun", "the event of something ending"}}));
}

TEST_F(WordsFixtureTest, TheMostFrequentSenseComesFirst) {
  // "colour" has no tagged noun sense of its own, but the synset it shares with "color" is
  // the most tagged of all: the noun comes before the adjective, that sense first.
  auto colour = lookup("colour");
  EXPECT_EQ(colour.meanings, (Meanings{{"noun", "a visual attribute of things", Words{"color"}},
                                       {"noun", "a pigment"},
                                       {"adjective", "having colour"}}));
  EXPECT_EQ(colour.synonyms, (Words{"color"}));
  EXPECT_EQ(colour.example, "the colour of the sky");
}

TEST_F(WordsFixtureTest, OffensiveSensesAreLeftOut) {
  // Both slur senses are tagged more often than the clean one; one is marked by a usage
  // pointer, the other by its label.
  auto cur = lookup("cur");
  EXPECT_EQ(cur.meanings, (Meanings{{"noun", "an inferior dog", Words{"mongrel"}}}));
  EXPECT_EQ(cur.synonyms, (Words{"mongrel"}));
  EXPECT_EQ(cur.example, "the cur barked");
}

TEST_F(WordsFixtureTest, RelationsComeFromTheShownSensesOnly) {
  // Three musical senses are shown; the fish is not, nor its synonym, nor the fish's kind.
  auto bass = lookup("bass");
  ASSERT_EQ(bass.meanings->size(), 3u);
  for (const auto& m : *bass.meanings) {
    EXPECT_EQ(m.definition.find("fish"), std::string::npos) << m.definition;
  }
  EXPECT_EQ(bass.synonyms, (Words{"low pitch"}));
  EXPECT_EQ(bass.collocations, (Words{"bass guitar"}));

  // "better" shows good's sense, with its synonym and antonym.
  auto better = lookup("better");
  EXPECT_EQ(better.meanings,
            (Meanings{{"adjective", "comparative of good"},
                      {"adjective", "having desirable qualities", Words{"full"}}}));
  EXPECT_EQ(better.synonyms, (Words{"full"}));
  EXPECT_EQ(better.antonyms, (Words{"bad"}));
}

TEST_F(WordsFixtureTest, PunctuationAroundTheWordIsIgnored) {
  for (const char* word : {"take off!", "\"take off\"", " take off. "}) {
    SCOPED_TRACE(word);
    auto r = lookup(word);
    EXPECT_EQ(r.meanings, (Meanings{{"verb", "leave the ground", Words{"depart"}}}));
    EXPECT_EQ(r.synonyms, (Words{"depart"}));
  }
  EXPECT_EQ(pronouncer_.asked, (Words{"take off", "take off", "take off"}));
}

TEST_F(WordsFixtureTest, UnknownWordsHaveNoMeaningsAndOnlyWordsArePronounced) {
  struct Case {
    std::string word;
    std::string pronunciation;
  } cases[] = {
      {"zzyzx", "/zzyzx/"},  // a word nobody holds still has its sounds
      {"zzyzx!", "/zzyzx/"}, {"o'zzyzx", "/o'zzyzx/"},
      {"a;b", ""},           {"x2", ""},
      {"!!!", ""},           {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    pronouncer_.asked.clear();
    auto r = lookup(c.word);
    EXPECT_EQ(r.pronunciation, c.pronunciation);
    EXPECT_EQ(pronouncer_.asked.size(), c.pronunciation.empty() ? 0u : 1u);
    EXPECT_EQ(r.meanings, Meanings{});
    EXPECT_EQ(r.example, "");
    EXPECT_EQ(r.synonyms, Words{});
    EXPECT_EQ(r.antonyms, Words{});
    EXPECT_EQ(r.collocations, Words{});
  }
}

TEST_F(WordsFixtureTest, FunctionWordsComeFromTheLexiconAlone) {
  // Nothing in the database: the lexicon's meanings, its first example, and the sounds.
  auto the = lookup("The");
  ASSERT_TRUE(the.meanings);
  ASSERT_EQ(the.meanings->size(), kivod::lexicon::Meanings("the").size());
  EXPECT_EQ((*the.meanings)[0].part_of_speech, "definite article");
  EXPECT_EQ(the.example, kivod::lexicon::Meanings("the")[0].example);
  EXPECT_EQ(the.pronunciation, "/The/");
  EXPECT_EQ(the.synonyms, Words{});
  EXPECT_EQ(the.collocations, Words{});

  // A meaning's synonyms are its own; the answer's are the first meaning's.
  auto although = lookup("although");
  ASSERT_TRUE(although.meanings);
  ASSERT_EQ(although.meanings->size(), 1u);
  EXPECT_EQ((*although.meanings)[0].synonyms, (Words{"though"}));
  EXPECT_EQ(although.synonyms, (Words{"though"}));
}

// A database where function words, names, symbols and abbreviations meet: helium "He",
// information technology "IT", "US", the country "China" beside china the clay (more often
// tagged), "Paris", the letter "A, a" beside the more tagged angstrom "A", "I" as a numeral
// and as iodine, and "can" both a container (with synonyms) and a verb.
class CapitalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kivodtest::WriteWordNetFiles(
        dir_.Path(), "noun",
        {
            "%%%%%%%0 27 n 03 helium 0 He 0 atomic_number_2 0 000 | a very light gas  ",
            "%%%%%%%1 09 n 02 information_technology 0 IT 0 000 | the study of computers  ",
            "%%%%%%%2 15 n 03 United_States 0 US 0 U.S. 0 000 | a country in North America  ",
            "%%%%%%%3 15 n 01 China 0 000 | a country in East Asia  ",
            "%%%%%%%4 06 n 01 china 0 000 | dishes of fine clay  ",
            "%%%%%%%5 15 n 01 Paris 0 000 | the capital of France  ",
            "%%%%%%%6 10 n 02 A 0 a 0 000 | the first letter of the alphabet  ",
            "%%%%%%%7 23 n 02 angstrom 0 A 0 000 | a very small unit of length  ",
            "%%%%%%%8 23 n 04 one 0 1 0 I 0 ace 0 000 | the smallest whole number  ",
            "%%%%%%%9 27 n 02 iodine 0 I 0 000 | a dark element  ",
            "%%%%%%10 06 n 03 can 0 tin 0 tin_can 0 000 | a metal container; \"a can of "
            "beans\"  ",
        },
        {
            "he n 1 0 1 0 %%%%%%%0",
            "helium n 1 0 1 0 %%%%%%%0",
            "it n 1 0 1 0 %%%%%%%1",
            "us n 1 0 1 0 %%%%%%%2",
            "china n 2 0 2 1 %%%%%%%3 %%%%%%%4",
            "paris n 1 0 1 0 %%%%%%%5",
            "a n 2 0 2 1 %%%%%%%7 %%%%%%%6",
            "i n 2 0 2 0 %%%%%%%8 %%%%%%%9",
            "can n 1 0 1 0 %%%%%%10",
        });
    kivodtest::WriteWordNetFiles(
        dir_.Path(), "verb", {"%%%%%%%0 30 v 02 can 0 tin 0 000 01 + 02 00 | preserve in a can  "},
        {"can v 1 0 1 0 %%%%%%%0"});
    kivodtest::WriteWordNetFiles(dir_.Path(), "adj", {}, {});
    kivodtest::WriteWordNetFiles(dir_.Path(), "adv", {}, {});
    testsupport::WriteFile(dir_.Join("cntlist.rev"),
                           "china%1:15:00:: 1 9\n"
                           "china%1:06:00:: 2 2\n"
                           "a%1:23:00:: 1 5\n"
                           "a%1:10:00:: 2 1\n");
    auto db = Database::Open(dir_.Path());
    ASSERT_TRUE(db) << db.error().Message();
    db_ = *db;
  }

  domain::WordResult lookup(std::string_view word) {
    return kivod::words::Lookup(*db_, word, [](std::string_view) { return std::string(); });
  }

  testsupport::TempDir dir_;
  std::shared_ptr<const Database> db_;
};

TEST_F(CapitalsTest, CapitalizedSensesAreLeftOutOfLowerCaseAndFunctionWords) {
  struct Case {
    std::string word;
    bool lexicon;    // the lexicon's meanings come first
    Words database;  // the definitions after them
  } cases[] = {
      {"he", true, {}},  // no helium
      {"He", true, {}},  // nor at the start of a sentence
      {"it", true, {}},
      {"IT", false, {"the study of computers"}},  // in capitals, the abbreviation
      {"us", true, {}},
      {"US", false, {"a country in North America"}},
      {"i", true, {}},  // neither the numeral nor iodine
      {"I", true, {}},
      {"a", true, {"the first letter of the alphabet"}},  // not the angstrom
      {"A", true, {"the first letter of the alphabet"}},
      {"china", false, {"dishes of fine clay"}},
      {"China", false, {"a country in East Asia", "dishes of fine clay"}},
      {"paris", false, {"the capital of France"}},  // nothing else is left
      {"can", true, {"a metal container", "preserve in a can"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto r = lookup(c.word);
    ASSERT_TRUE(r.meanings);
    auto lexical =
        c.lexicon ? kivod::lexicon::Meanings(c.word) : std::span<const kivod::lexicon::Meaning>();
    ASSERT_EQ(r.meanings->size(), lexical.size() + c.database.size());
    for (size_t i = 0; i < r.meanings->size(); ++i) {
      const auto& got = (*r.meanings)[i];
      if (i < lexical.size()) {
        EXPECT_EQ(got.part_of_speech, lexical[i].part_of_speech);
        EXPECT_EQ(got.definition, lexical[i].definition);
      } else {
        EXPECT_EQ(got.definition, c.database[i - lexical.size()]);
      }
    }
    if (c.lexicon) {
      EXPECT_EQ(r.example, lexical[0].example);
    }
  }
}

TEST_F(CapitalsTest, EachMeaningHasItsOwnSynonymsAndTheAnswerTheFirstMeanings) {
  auto can = lookup("can");
  size_t lexical = kivod::lexicon::Meanings("can").size();
  ASSERT_TRUE(can.meanings);
  ASSERT_EQ(can.meanings->size(), lexical + 2);
  EXPECT_EQ((*can.meanings)[0].synonyms, std::nullopt);  // "can" the modal has none
  EXPECT_EQ((*can.meanings)[lexical].synonyms, (Words{"tin", "tin can"}));
  EXPECT_EQ((*can.meanings)[lexical + 1].synonyms, (Words{"tin"}));
  EXPECT_EQ(can.synonyms, Words{});  // the first meaning's, not the container's

  auto china = lookup("China");
  EXPECT_EQ(china.synonyms, Words{});
  auto he = lookup("helium");
  ASSERT_EQ(he.meanings->size(), 1u);
  EXPECT_EQ((*he.meanings)[0].synonyms, (Words{"He", "atomic number 2"}));
  EXPECT_EQ(he.synonyms, (Words{"He", "atomic number 2"}));
}

// The database that Debian's wordnet-base installs: what a teacher would check.
class SystemWordsTest : public SystemWordNet {};

TEST_F(SystemWordsTest, LookupsALearnerCanTrust) {
  struct Case {
    std::string word;
    std::string pos;    // of the first meaning
    std::string first;  // found in the first meaning's definition (a note is given whole)
    std::string then;   // found in the second meaning's definition, when not empty
    Words forms;        // the example holds one of them; none: any example or none
    Words relations;    // among the synonyms or antonyms
    Words never;        // in no definition, synonym, antonym or collocation
  } cases[] = {
      {"run", "verb", "move fast", "", {"run", "ran", "runs", "running"}, {}, {}},
      {"bank", "noun", "sloping land", "financial institution", {"bank", "banks"}, {}, {}},
      {"light", "noun", "electromagnetic radiation", "", {}, {"dark", "heavy"}, {}},
      {"quickly", "adverb", "rapid", "", {"quickly"}, {"slowly"}, {}},
      {"ephemeral", "adjective", "short time", "", {"ephemeral"}, {"transient"}, {}},
      {"take off", "verb", "leave", "", {}, {"depart"}, {}},
      {"cat", "noun", "feline", "", {"cat", "cats"}, {}, {"khat", "kat", "qat", "Arabian tea"}},
      {"better",
       "adjective",
       "comparative of good/well",
       "superior",
       {"better"},
       {"worse"},
       {"best", "full", "estimable", "honorable", "evil", "ill"}},
      {"set", "verb", "put into a certain place", "", {"set", "sets", "setting"}, {}, {}},
      {"bass",
       "noun",
       "lowest part of the musical range",
       "",
       {"bass"},
       {},
       {"sea bass", "freshwater bass", "fish"}},
      {"colour", "noun", "visual attribute", "", {}, {"color"}, {"race", "Blacks"}},
      {"went", "verb", "past tense of go", "change location", {"go", "went"}, {}, {}},
      {"ran", "verb", "past tense of run", "move fast", {"run", "ran"}, {}, {}},
      {"mice", "noun", "plural of mouse", "rodent", {}, {}, {}},
      {"children", "noun", "plural of child", "young person", {"child", "children"}, {}, {}},
      {"\"take off!\"", "verb", "leave", "", {}, {"depart"}, {}},
      // A rule that leaves "wa" finds an abbreviation, not a plural.
      {"was", "verb", "past tense of be", "", {}, {}, {"Washington", "plural of wa"}},
      {"glasses", "noun", "optical instrument", "", {"glasses", "glass"}, {"spectacles"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<std::string> asked;
    auto r = kivod::words::Lookup(*db_, c.word, [&](std::string_view w) {
      asked.emplace_back(w);
      return std::string("/x/");
    });
    EXPECT_EQ(r.pronunciation, "/x/");
    EXPECT_EQ(asked, Words{kivod::words::StripPunctuation(c.word)});
    ASSERT_TRUE(r.meanings && r.synonyms && r.antonyms && r.collocations);
    const auto& m = *r.meanings;
    ASSERT_GE(m.size(), c.then.empty() ? 1u : 2u);
    EXPECT_LE(m.size(), kivod::words::kMaxMeanings);
    EXPECT_EQ(m[0].part_of_speech, c.pos);
    EXPECT_NE(m[0].definition.find(c.first), std::string::npos) << m[0].definition;
    if (c.first.find(" of ") != std::string::npos && c.first.find("past") == 0) {
      EXPECT_EQ(m[0].definition, c.first);
    }
    if (!c.then.empty()) {
      EXPECT_NE(m[1].definition.find(c.then), std::string::npos) << m[1].definition;
    }

    // The synonyms come from the synsets of the meanings shown, and so does the example.
    auto found = db_->Find(kivod::words::StripPunctuation(c.word));
    std::set<std::string> shownSynonyms;
    std::set<std::string> shownExamples;
    for (const auto& sense : found.senses) {
      for (const auto& meaning : m) {
        if (meaning.definition == sense.definition) {
          shownSynonyms.insert(sense.synonyms.begin(), sense.synonyms.end());
          shownExamples.insert(sense.examples.begin(), sense.examples.end());
        }
      }
    }
    for (const auto& synonym : *r.synonyms) {
      EXPECT_EQ(shownSynonyms.count(synonym), 1u) << synonym;
    }
    if (!r.example.empty()) {
      EXPECT_EQ(shownExamples.count(r.example), 1u) << r.example;
    }
    if (!c.forms.empty()) {
      EXPECT_TRUE(std::any_of(c.forms.begin(), c.forms.end(), [&](const std::string& f) {
        return holdsPhrase(r.example, f);
      })) << r.example;
    }
    for (const auto& want : c.relations) {
      EXPECT_TRUE(contains(*r.synonyms, want) || contains(*r.antonyms, want)) << want;
    }
    for (const auto& bad : c.never) {
      for (const auto& meaning : m) {
        EXPECT_FALSE(holdsPhrase(meaning.definition, bad)) << meaning.definition;
      }
      EXPECT_FALSE(contains(*r.synonyms, bad)) << bad;
      EXPECT_FALSE(contains(*r.antonyms, bad)) << bad;
      EXPECT_FALSE(contains(*r.collocations, bad)) << bad;
    }
    for (const auto& meaning : m) {
      EXPECT_EQ(meaning.definition.find("slur"), std::string::npos) << meaning.definition;
      EXPECT_EQ(meaning.definition.find("offensive"), std::string::npos) << meaning.definition;
    }
  }
}

TEST_F(SystemWordsTest, UnknownAndMisspeltWordsGetOnlyTheirSounds) {
  for (const char* word : {"qwertyuiop", "serendipty", "qwertyuiop!", "\"serendipty\""}) {
    SCOPED_TRACE(word);
    auto r = kivod::words::Lookup(*db_, word,
                                  [&](std::string_view w) { return "/" + std::string(w) + "/"; });
    EXPECT_EQ(r.pronunciation, "/" + kivod::words::StripPunctuation(word) + "/");
    EXPECT_EQ(r.meanings, Meanings{});
    EXPECT_EQ(r.example, "");
    EXPECT_EQ(r.synonyms, Words{});
    EXPECT_EQ(r.antonyms, Words{});
    EXPECT_EQ(r.collocations, Words{});
  }
}

TEST_F(SystemWordsTest, TheMostFrequentWordsOpenOnTheirCommonMeaning) {
  // Function words WordNet lacks, or holds only as symbols and abbreviations (helium,
  // ångström, information technology, astatine, Oregon), open on the lexicon's meaning.
  for (const char* word :
       {"the",  "of", "and", "to",   "for",  "that",  "this", "with",   "you", "from",
        "your", "we", "my",  "they", "what", "their", "his",  "during", "he",  "a",
        "it",   "us", "who", "at",   "or",   "an",    "in",   "I",      "can", "will"}) {
    SCOPED_TRACE(word);
    auto r = kivod::words::Lookup(*db_, word,
                                  [](std::string_view w) { return "/" + std::string(w) + "/"; });
    EXPECT_EQ(r.pronunciation, "/" + std::string(word) + "/");
    auto lexical = kivod::lexicon::Meanings(word);
    ASSERT_FALSE(lexical.empty());
    ASSERT_TRUE(r.meanings);
    ASSERT_GE(r.meanings->size(), lexical.size());
    ASSERT_LE(r.meanings->size(), kivod::words::kMaxMeanings);
    EXPECT_EQ((*r.meanings)[0].definition, lexical[0].definition);
    EXPECT_EQ(r.example, lexical[0].example);
    for (const auto& m : *r.meanings) {
      for (const char* bad : {"helium", "angstrom", "information technology", "astatine", "Oregon",
                              "United States", "World Health Organization", "indium", "iodine"}) {
        EXPECT_FALSE(holdsPhrase(m.definition, bad)) << m.definition;
      }
    }
  }
}

TEST_F(SystemWordsTest, SynonymsStayWithTheirMeaning) {
  for (const char* word : {"lying", "worse", "light", "bank", "went", "set"}) {
    SCOPED_TRACE(word);
    auto r = kivod::words::Lookup(*db_, word, [](std::string_view) { return std::string(); });
    ASSERT_TRUE(r.meanings && r.synonyms);
    auto found = db_->Find(word);
    std::optional<size_t> first;
    for (size_t i = 0; i < r.meanings->size(); ++i) {
      const auto& m = (*r.meanings)[i];
      // The synset whose definition this is holds each of the meaning's synonyms.
      auto sense = std::find_if(found.senses.begin(), found.senses.end(), [&](const auto& s) {
        return s.definition == m.definition &&
               kivod::wordnet::PartOfSpeechName(s.pos) == m.part_of_speech;
      });
      if (sense == found.senses.end()) {
        EXPECT_EQ(m.synonyms, std::nullopt) << m.definition;  // an inflection note
        continue;
      }
      first = first.value_or(i);
      if (!m.synonyms) {
        continue;
      }
      EXPECT_FALSE(m.synonyms->empty());
      EXPECT_LE(m.synonyms->size(), kivod::words::kMaxSynonyms);
      for (const auto& synonym : *m.synonyms) {
        EXPECT_TRUE(contains(sense->synonyms, synonym)) << m.definition << ": " << synonym;
      }
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(*r.synonyms, (*r.meanings)[*first].synonyms.value_or(Words{}));
  }
}

}  // namespace
}  // namespace kivodtest
