/*
 * Tests the sentence analyzer. Normalize lower-cases a sentence, expands contractions and strips
 * punctuation into a space-separated token string. Analyze names one grammatical structure for a
 * sentence, with an explanation and two or three examples. The tables fix which structure wins
 * when a sentence fits several. The last tests check that any input, however long or malformed,
 * still gets a non-empty answer.
 */
#include "kivod/engine/grammar.h"

#include <string>

#include <gtest/gtest.h>

namespace kivodtest {
namespace {

using kivod::grammar::Analyze;
using kivod::grammar::Normalize;

TEST(GrammarTest, Normalize) {
  // Contractions with one reading are expanded: "won't" to "will not", "can't" to "can not", and
  // the forms of are, have, will and am. "'s" and "'d", which have more than one reading, become
  // the tokens "_s" and "_d". Punctuation is dropped except "?", which is kept as its own token. A
  // hyphen splits words, while an apostrophe inside a word, as in "o'clock", stays.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"I won't go.", "i will not go"},
      {"She can't swim, can she?", "she can not swim can she ?"},
      {"They don't KNOW", "they do not know"},
      {"We're here; you've seen it, I'll stay, I'm sure",
       "we are here you have seen it i will stay i am sure"},
      {"He's gone and she'd left", "he _s gone and she _d left"},
      {"It\xE2\x80\x99s raining", "it _s raining"},
      {"Let's go!", "let _s go"},
      {"\"Are you OK?\"", "are you ok ?"},
      {"'quoted' words", "quoted words"},
      {"well-known 2024 o'clock", "well known 2024 o'clock"},
      {"", ""},
      {"?", "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalize(c.in), c.want) << c.in;
  }
}

TEST(GrammarTest, NamesTheMostSpecificStructure) {
  struct Case {
    std::string sentence;
    std::string want;
  } cases[] = {
      {"If I had known, I would have come.", "Third conditional"},
      {"We would have missed the train if we had left later.", "Third conditional"},
      {"If I'd known, I'd have helped.", "Third conditional"},
      {"If I had more time, I would learn Japanese.", "Second conditional"},
      {"If I were you, I'd call her.", "Second conditional"},
      {"If it rains, we will stay at home.", "First conditional"},
      {"You'll miss the bus unless you hurry.", "First conditional"},
      {"If you heat ice, it melts.", "Zero conditional"},
      {"She said that she was tired.", "Reported speech"},
      {"He told me he would call later.", "Reported speech"},
      {"They asked whether the shop was open.", "Reported speech"},
      {"You're coming, aren't you?", "Question tag"},
      {"The letter was written by my grandmother.", "Passive voice"},
      {"The bridge will be finished next year.", "Passive voice"},
      {"The house has been sold.", "Passive voice"},
      {"The road is being repaired.", "Passive voice"},
      {"She had been waiting for an hour when the bus came.", "Past perfect continuous"},
      {"When we arrived, the film had already started.", "Past perfect"},
      {"By next year, I will have finished my degree.", "Future perfect"},
      {"You should have told me.", "Modal perfect"},
      {"I have been learning English for three years.", "Present perfect continuous"},
      {"How long have you been waiting?", "Present perfect continuous"},
      {"I have visited Paris twice.", "Present perfect"},
      {"Have you ever eaten sushi?", "Present perfect"},
      {"He's been to Paris.", "Present perfect"},
      {"This time tomorrow, I will be flying to Rome.", "Future continuous"},
      {"I'm going to start a new job next month.", "Future with going to"},
      {"I will help you with your bags.", "Future with will"},
      {"I won't tell anyone.", "Future with will"},
      {"I was reading when the phone rang.", "Past continuous"},
      {"She is working from home today.", "Present continuous"},
      {"I'm going to the park.", "Present continuous"},
      {"It's raining.", "Present continuous"},
      {"The woman who lives next door is a doctor.", "Relative clause"},
      {"This is the book that I bought.", "Relative clause"},
      {"This is the tallest building in the city.", "Superlative"},
      {"She is the most talented player on the team.", "Superlative"},
      {"My brother is taller than me.", "Comparative"},
      {"This book is more interesting than the film.", "Comparative"},
      {"She is as clever as her sister.", "Comparative"},
      {"You should see a doctor.", "Modal verb"},
      {"She can speak three languages.", "Modal verb"},
      {"Close the door, please.", "Imperative"},
      {"Don't touch that!", "Imperative"},
      {"Let's go to the beach.", "Imperative"},
      {"Where do you live?", "Wh- question"},
      {"Do you like coffee?", "Yes/no question"},
      {"Is she at home?", "Yes/no question"},
      {"She works in a bank.", "Simple sentence"},
      {"We visited Rome last year.", "Simple sentence"},
      {"I am tired.", "Simple sentence"},
      {"The rest is history.", "Simple sentence"},
      {"I have a car.", "Simple sentence"},
      {"He said, \"I am tired.\"", "Simple sentence"},  // direct speech is not reported
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Analyze(c.sentence).structure_name, c.want) << c.sentence;
  }
}

// An "if" or "whether" after verbs like know, ask or wonder opens an embedded question, so these
// sentences are named by the rest of the clause rather than as conditionals.
TEST(GrammarTest, EmbeddedQuestionsAreNoConditionals) {
  struct Case {
    std::string sentence;
    std::string want;
  } cases[] = {
      {"I don't know if he will come.", "Future with will"},
      {"She asked me if I was hungry.", "Reported speech"},
      {"I wonder whether it works.", "Simple sentence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Analyze(c.sentence).structure_name, c.want) << c.sentence;
  }
}

// The nonsense inputs "x", "!!!" and "?" show that even with nothing to recognise, Analyze returns
// a structure, an explanation and two or three non-empty examples.
TEST(GrammarTest, EveryAnswerExplainsWithExamples) {
  for (const char* sentence :
       {"If I had known, I would have come.", "The letter was written by my grandmother.",
        "Where do you live?", "She works in a bank.", "x", "!!!", "?"}) {
    SCOPED_TRACE(sentence);
    auto r = Analyze(sentence);
    EXPECT_FALSE(r.structure_name.empty());
    EXPECT_FALSE(r.explanation.empty());
    ASSERT_TRUE(r.examples.has_value());
    EXPECT_GE(r.examples->size(), 2u);
    EXPECT_LE(r.examples->size(), 3u);
    for (const auto& e : *r.examples) {
      EXPECT_FALSE(e.empty());
    }
  }
}

TEST(GrammarTest, LongAndOddInput) {
  // Long and broken sentences still get an answer.
  std::string sentence;
  // The repeated phrase packs conditional cue words into more than 2000 characters.
  while (sentence.size() < 2000) {
    sentence += "if had would have ";
  }
  EXPECT_FALSE(Analyze(sentence).structure_name.empty());
  EXPECT_FALSE(Analyze(std::string(2000, 'a')).structure_name.empty());
  // The explicit length of 10 keeps the embedded NUL and the text after it. Without it, the string
  // would end at the NUL and only the two high bytes would be analysed.
  EXPECT_FALSE(Analyze(std::string("\xFF\xFE\0 broken", 10)).structure_name.empty());
}

}  // namespace
}  // namespace kivodtest
