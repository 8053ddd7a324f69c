#include "kivod/engine/lexicon.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "kivod/engine/words.h"

namespace kivodtest {
namespace {

using kivod::Accent;
namespace lexicon = kivod::lexicon;

// The words of text, lower case, without the punctuation around them.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (auto w : base::Split(text, " ")) {
    std::string clean = kivod::words::StripPunctuation(w);
    if (!clean.empty()) {
      out.push_back(base::ASCIILower(clean));
    }
  }
  return out;
}

TEST(LexiconTest, EveryMeaningIsCompleteAndItsExampleHoldsTheWord) {
  const std::set<std::string_view> parts = {
      "indefinite article", "definite article", "pronoun",    "determiner",     "preposition",
      "conjunction",        "adverb",           "modal verb", "auxiliary verb", "verb",
      "exclamation",        "infinitive marker"};
  std::set<std::string_view> done;  // words whose rows have ended
  std::string_view previous;
  size_t rows = 0;
  for (const auto& m : lexicon::AllMeanings()) {
    SCOPED_TRACE(std::string(m.word) + ": " + std::string(m.definition));
    EXPECT_EQ(base::ASCIILower(m.word), m.word);
    EXPECT_EQ(parts.count(m.part_of_speech), 1u) << m.part_of_speech;
    EXPECT_FALSE(m.definition.empty());
    auto w = words(m.example);
    EXPECT_NE(std::find(w.begin(), w.end(), m.word), w.end()) << m.example;
    for (auto s : m.synonyms) {
      EXPECT_NE(s, m.word);
    }
    // A word's rows are adjacent, the words in alphabetical order, at most as many as the
    // lookup shows of one part of speech.
    if (m.word != previous) {
      EXPECT_LT(previous, m.word);
      EXPECT_TRUE(done.insert(previous).second);
      rows = 0;
    }
    EXPECT_LE(++rows, kivod::words::kMaxMeaningsPerPart);
    previous = m.word;
  }
  EXPECT_GE(done.size(), 150u);
}

TEST(LexiconTest, MeaningsAreFoundInAnyCase) {
  struct Case {
    std::string word;
    size_t rows;
  } cases[] = {
      {"the", 2}, {"The", 2},  {" THE ", 2}, {"a", 2},  {"during", 2},
      {"I", 1},   {"thee", 0}, {"", 0},      {"th", 0}, {"zz", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto found = lexicon::Meanings(c.word);
    EXPECT_EQ(found.size(), c.rows);
    for (const auto& m : found) {
      EXPECT_EQ(m.word, base::ASCIILower(base::TrimSpace(c.word)));
    }
  }
}

TEST(LexiconTest, WeakFormsFollowTheStrongForm) {
  std::set<std::string_view> seen;
  for (const auto& s : lexicon::AllSpoken()) {
    SCOPED_TRACE(std::string(s.word));
    EXPECT_TRUE(seen.insert(s.word).second);
    EXPECT_FALSE(s.british.empty());
    for (auto form : {s.british, s.american}) {
      if (form.empty()) {
        continue;
      }
      EXPECT_TRUE(form.starts_with("/") && form.ends_with("/")) << form;
      EXPECT_NE(form.find(", "), std::string_view::npos) << form;
      // The weak form is the reduced one: it has a schwa (or drops the h) where the strong has
      // a full vowel.
      std::string_view weak = form.substr(form.find(", ") + 2);
      EXPECT_TRUE(weak.find("ə") != std::string_view::npos ||
                  weak.find("ɪ") != std::string_view::npos)
          << form;
    }
  }
  EXPECT_EQ(lexicon::Pronunciation("And", Accent::kBritish), "/ænd, ənd/");
  EXPECT_EQ(lexicon::Pronunciation("for", Accent::kAmerican), "/fɔːr, fər/");
  EXPECT_EQ(lexicon::Pronunciation("been", Accent::kAmerican), "");
  EXPECT_EQ(lexicon::Pronunciation("cat", Accent::kBritish), "");
}

}  // namespace
}  // namespace kivodtest
