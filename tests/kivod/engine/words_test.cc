#include "kivod/engine/words.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "wordnet_fixture.h"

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
  EXPECT_EQ(colour.meanings, (Meanings{{"noun", "a visual attribute of things"},
                                       {"noun", "a pigment"},
                                       {"adjective", "having colour"}}));
  EXPECT_EQ(colour.synonyms, (Words{"color"}));
  EXPECT_EQ(colour.example, "the colour of the sky");
}

TEST_F(WordsFixtureTest, OffensiveSensesAreLeftOut) {
  // Both slur senses are tagged more often than the clean one; one is marked by a usage
  // pointer, the other by its label.
  auto cur = lookup("cur");
  EXPECT_EQ(cur.meanings, (Meanings{{"noun", "an inferior dog"}}));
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
  EXPECT_EQ(better.meanings, (Meanings{{"adjective", "comparative of good"},
                                       {"adjective", "having desirable qualities"}}));
  EXPECT_EQ(better.synonyms, (Words{"full"}));
  EXPECT_EQ(better.antonyms, (Words{"bad"}));
}

TEST_F(WordsFixtureTest, PunctuationAroundTheWordIsIgnored) {
  for (const char* word : {"take off!", "\"take off\"", " take off. "}) {
    SCOPED_TRACE(word);
    auto r = lookup(word);
    EXPECT_EQ(r.meanings, (Meanings{{"verb", "leave the ground"}}));
    EXPECT_EQ(r.synonyms, (Words{"depart"}));
  }
  EXPECT_EQ(pronouncer_.asked, (Words{"take off", "take off", "take off"}));
}

TEST_F(WordsFixtureTest, UnknownWordsHaveNothingAndAreNotPronounced) {
  for (const char* word : {"zzyzx", "zzyzx!", "a;b", "!!!", "", "   "}) {
    SCOPED_TRACE(word);
    auto r = lookup(word);
    EXPECT_EQ(r.pronunciation, "");
    EXPECT_EQ(r.meanings, Meanings{});
    EXPECT_EQ(r.example, "");
    EXPECT_EQ(r.synonyms, Words{});
    EXPECT_EQ(r.antonyms, Words{});
    EXPECT_EQ(r.collocations, Words{});
  }
  EXPECT_TRUE(pronouncer_.asked.empty());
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

TEST_F(SystemWordsTest, UnknownAndMisspeltWordsGetNothing) {
  for (const char* word : {"qwertyuiop", "serendipty", "qwertyuiop!", "\"serendipty\""}) {
    SCOPED_TRACE(word);
    bool called = false;
    auto r = kivod::words::Lookup(*db_, word, [&](std::string_view) {
      called = true;
      return std::string("/x/");
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(r.pronunciation, "");
    EXPECT_EQ(r.meanings, Meanings{});
    EXPECT_EQ(r.example, "");
    EXPECT_EQ(r.synonyms, Words{});
    EXPECT_EQ(r.antonyms, Words{});
    EXPECT_EQ(r.collocations, Words{});
  }
}

}  // namespace
}  // namespace kivodtest
