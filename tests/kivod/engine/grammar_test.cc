/*
 * Tests grammar::Analyze and Normalize. Analyze names the structure of an English sentence, or the
 * learner error in it, and gives an explanation and example sentences; Normalize lowercases and
 * splits text into tokens. Analyze can take a parser whose dictionary confirms or holds back
 * corrections, and noDictionary supplies one whose dictionary path does not exist, so the rules
 * can be tested alone. For an error, the explanation must open with Correct:, the corrected
 * sentence and a space.
 */
#include "kivod/engine/grammar.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kivodtest {
namespace {

using kivod::grammar::Analyze;
using kivod::grammar::Normalize;
using kivod::parser::Parser;

// A parser whose dictionary is missing: the analysis falls back on its rules.
const Parser& noDictionary() {
  // A function-local static is built on the first call and then reused, so this parser is
  // constructed only once for all the tests that use it.
  static const Parser kMissing("/nonexistent/link-grammar/en");
  return kMissing;
}

// Contractions with one meaning expand (won't to will not, can't to can not). 's and 'd, which can
// stand for more than one word, become the tokens _s and _d. Other punctuation is dropped except
// ?, which becomes its own token. Quotes around words go, hyphens split words, and an apostrophe
// inside a word, as in o'clock, stays.
TEST(GrammarTest, Normalize) {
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
      // Inverted conditionals, wishes, causatives, used to, gerunds and infinitives.
      {"Had I known, I would have helped.", "Inverted conditional"},
      {"Had the weather been better, we would have gone.", "Inverted conditional"},
      {"Were I rich, I would travel.", "Inverted conditional"},
      {"Should you need help, call me.", "Inverted conditional"},
      {"Had you finished before he came?", "Past perfect"},  // a question, not a condition
      {"Should I call him?", "Modal verb"},
      {"I wish I were taller.", "Wish clause"},
      {"I wish I had known.", "Wish clause"},
      {"If only I had more time.", "Wish clause"},
      {"I wish you a happy birthday.", "Simple sentence"},
      {"She made me laugh.", "Causative"},
      {"I had my hair cut.", "Causative"},
      {"I had my hair cut yesterday.", "Causative"},
      {"We need to get it fixed.", "Causative"},
      {"She made a cake.", "Simple sentence"},
      {"I have a friend called Tom.", "Simple sentence"},
      {"I had a cut on my finger.", "Simple sentence"},
      {"I used to play football.", "Used to (past habit)"},
      {"We didn't use to have a car.", "Used to (past habit)"},
      {"I am used to playing football.", "Be used to / get used to"},
      {"She got used to the cold.", "Be used to / get used to"},
      {"This knife is used to cut bread.", "Passive voice"},
      {"I enjoy swimming.", "Verb + -ing (gerund)"},
      {"I look forward to hearing from you.", "Verb + -ing (gerund)"},
      {"I enjoy the morning.", "Simple sentence"},
      {"I want to go.", "Verb + to-infinitive"},
      {"She decided not to stay.", "Verb + to-infinitive"},
      {"I want to the shop.", "Simple sentence"},
      // Correct twins of the learner errors.
      {"She doesn't like apples.", "Simple sentence"},
      {"Despite the rain, we went out.", "Simple sentence"},
      {"In spite of the rain, we went out.", "Simple sentence"},
      {"The number of people is growing.", "Present continuous"},
      {"I am a student.", "Simple sentence"},
      {"He bought an apple.", "Simple sentence"},
      {"She is a teacher.", "Simple sentence"},
      {"It took an hour.", "Simple sentence"},
      {"Vitamin A is good for you.", "Simple sentence"},
      {"She married him.", "Simple sentence"},
      {"He is married to a doctor.", "Simple sentence"},
      {"He is married with two children.", "Simple sentence"},
      {"It depends on the weather.", "Simple sentence"},
      {"We discussed the plan.", "Simple sentence"},
      {"We had a discussion about the plan.", "Simple sentence"},
      {"We arrived in London.", "Simple sentence"},
      {"He arrived to find the door locked.", "Simple sentence"},
      {"The tools we use to cut wood are old.", "Simple sentence"},
      {"I agree with you.", "Simple sentence"},
      {"This one is better than that one.", "Comparative"},
      {"I listen to music.", "Simple sentence"},
  };
  for (const auto& c : cases) {
    // Only structure_name is compared here; the explanations and examples are checked in later
    // tests.
    EXPECT_EQ(Analyze(c.sentence).structure_name, c.want) << c.sentence;
  }
}

// Every error answer must carry exactly three examples. The correction keeps the rest of the
// sentence as written, down to the contraction in We're and the final full stop.
TEST(GrammarTest, NamesLearnerErrorsWithTheCorrection) {
  struct Case {
    std::string sentence;
    std::string name;
    std::string correct;
  } cases[] = {
      {"She don't like apples.", "Subject\u2013verb agreement error", "She doesn't like apples."},
      {"It do not matter.", "Subject\u2013verb agreement error", "It does not matter."},
      {"They was happy.", "Subject\u2013verb agreement error", "They were happy."},
      {"People is nice.", "Subject\u2013verb agreement error", "People are nice."},
      {"Despite of the rain, we went out.", "Preposition error", "Despite the rain, we went out."},
      {"I look forward to hear from you.", "Verb form error",
       "I look forward to hearing from you."},
      {"We're looking forward to meet you.", "Verb form error",
       "We're looking forward to meeting you."},
      {"I use to play football.", "Used to error", "I used to play football."},
      {"I am used to play football.", "Used to error", "I am used to playing football."},
      {"She got used to live alone.", "Used to error", "She got used to living alone."},
      {"I enjoy to swim.", "Verb form error", "I enjoy swimming."},
      {"You should to see a doctor.", "Verb form error", "You should see a doctor."},
      {"I am agree with you.", "Verb form error", "I agree with you."},
      {"She is not agree.", "Verb form error", "She doesn't agree."},
      {"This is more better than that.", "Double comparative", "This is better than that."},
      {"She married with him.", "Preposition error", "She married him."},
      {"She is married with a doctor.", "Preposition error", "She is married to a doctor."},
      {"It depends of the weather.", "Preposition error", "It depends on the weather."},
      {"We discussed about the plan.", "Preposition error", "We discussed the plan."},
      {"We arrived to London.", "Preposition error", "We arrived in London."},
      {"We arrived to the airport late.", "Preposition error", "We arrived at the airport late."},
      {"I listen music every day.", "Preposition error", "I listen to music every day."},
      {"He bought a apple.", "Article error", "He bought an apple."},
      {"A elephant is big.", "Article error", "An elephant is big."},
      {"She is an teacher.", "Article error", "She is a teacher."},
      {"It took a hour.", "Article error", "It took an hour."},
      {"I am student.", "Article error", "I am a student."},
      {"She is engineer.", "Article error", "She is an engineer."},
      // Two errors: the first is named, both are corrected.
      {"He don\xE2\x80\x99t like a orange.", "Subject\u2013verb agreement error",
       "He doesn't like an orange."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto r = Analyze(c.sentence);
    EXPECT_EQ(r.structure_name, c.name);
    // The trailing space requires the corrected sentence to end exactly there with more
    // explanation after it, so a correction that stops short or runs on fails.
    EXPECT_TRUE(r.explanation.starts_with("Correct: " + c.correct + " ")) << r.explanation;
    ASSERT_TRUE(r.examples.has_value());
    EXPECT_EQ(r.examples->size(), 3u);
  }
}

TEST(GrammarTest, AgreementAfterHeSheItNeedsTheParserToAgree) {
  struct Case {
    std::string sentence;
    std::string want;
  } cases[] = {
      {"He like apples.", "Correct: He likes apples. "},
      {"She go to school every day.", "Correct: She goes to school every day. "},
      {"It make me happy.", "Correct: It makes me happy. "},
      // The same words in sentences that parse whole.
      {"Does he like apples?", ""},
      {"Let it go.", ""},
      {"I insist that he go.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto r = Analyze(c.sentence);
    // An empty want marks a correct sentence: any structure name passes as long as it does not
    // contain error.
    if (c.want.empty()) {
      EXPECT_EQ(r.structure_name.find("error"), std::string::npos) << r.structure_name;
    } else {
      EXPECT_EQ(r.structure_name, "Subject\u2013verb agreement error");
      EXPECT_TRUE(r.explanation.starts_with(c.want)) << r.explanation;
    }
  }
  // Without a dictionary nothing confirms it, and the rules decide alone.
  EXPECT_EQ(Analyze("He like apples.", &noDictionary()).structure_name,
            "Subject\u2013verb agreement error");
}

// A base verb is required after a plural or compound subject, which gives an agreement error, and
// after a modal, which gives a verb form error. The last two correct cases use the same words
// where can is a noun and goes follows a clause, so neither may be corrected.
TEST(GrammarTest, BaseVerbAfterPluralSubjectsAndModals) {
  struct Case {
    std::string sentence;
    std::string name;  // "" for a correct sentence
    std::string correct;
  } cases[] = {
      {"My brother and I goes to school.", "Subject\u2013verb agreement error",
       "My brother and I go to school."},
      {"They likes pizza.", "Subject\u2013verb agreement error", "They like pizza."},
      {"We has a dog.", "Subject\u2013verb agreement error", "We have a dog."},
      {"He can sings well.", "Verb form error", "He can sing well."},
      {"She must goes now.", "Verb form error", "She must go now."},
      {"You should tries it.", "Verb form error", "You should try it."},
      // Correct twins, and the same words where they are no verb after a subject or modal.
      {"My brother and I go to school.", "", ""},
      {"They like pizza.", "", ""},
      {"He can sing well.", "", ""},
      {"The can has a dent.", "", ""},
      {"Whatever they think goes.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto r = Analyze(c.sentence);
    if (c.name.empty()) {
      EXPECT_EQ(r.structure_name.find("error"), std::string::npos) << r.structure_name;
      continue;
    }
    EXPECT_EQ(r.structure_name, c.name);
    EXPECT_TRUE(r.explanation.starts_with("Correct: " + c.correct + " ")) << r.explanation;
  }
}

// Agreement, inverted conditional, causative, conditional and the plain fallback each keep their
// answer with the missing dictionary.
TEST(GrammarTest, WithoutADictionaryTheRulesStillAnswer) {
  for (const auto& [sentence, want] : std::vector<std::pair<std::string, std::string>>{
           {"She don't like apples.", "Subject\u2013verb agreement error"},
           {"Had I known, I would have helped.", "Inverted conditional"},
           {"She made me laugh.", "Causative"},
           {"If I had known, I would have come.", "Third conditional"},
           {"She works in a bank.", "Simple sentence"}}) {
    EXPECT_EQ(Analyze(sentence, &noDictionary()).structure_name, want) << sentence;
  }
}

// If and whether after know, ask or wonder open an embedded question. The sentence takes the name
// of another structure in it, or Simple sentence, never a conditional.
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

// A sentence and the error named in it with its correction; a name of "" for a sentence that
// must get no correction at all.
struct Corrected {
  std::string sentence;
  std::string name;
  std::string correct;
};

// An empty name asks only that the explanation does not open with Correct:, so such a sentence may
// still be named a structure or a possible error.
void expectCorrections(const std::vector<Corrected>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto r = Analyze(c.sentence);
    if (c.name.empty()) {
      EXPECT_FALSE(r.explanation.starts_with("Correct: ")) << r.explanation;
      continue;
    }
    EXPECT_EQ(r.structure_name, c.name);
    EXPECT_TRUE(r.explanation.starts_with("Correct: " + c.correct + " ")) << r.explanation;
  }
}

// One sentence per kind of correction: agreement with a relative pronoun's noun (a person who is),
// a wrong participle after have or did, an article on an uncountable noun or a pronoun, that for
// than, a missing article, a repeated word and a missing to. The fatalist case needs two edits, an
// to and and say to says, and is named for the agreement.
TEST(GrammarTest, TheParserConfirmsEachKindOfCorrection) {
  expectCorrections({
      {"The teacher teach them every day.", "Subject\u2013verb agreement error",
       "The teacher teaches them every day."},
      {"We need a person who are capable of all sorts of work.",
       "Subject\u2013verb agreement error",
       "We need a person who is capable of all sorts of work."},
      {"My friends was late.", "Subject\u2013verb agreement error", "My friends were late."},
      {"The news are good.", "Subject\u2013verb agreement error", "The news is good."},
      {"They have went home.", "Verb form error", "They have gone home."},
      {"She did went home.", "Verb form error", "She did go home."},
      {"I want to share a information with you.", "Article error",
       "I want to share information with you."},
      {"I have a everything.", "Article error", "I have everything."},
      {"My house is bigger that yours.", "Comparative error", "My house is bigger than yours."},
      {"He is a fatalist an say nothing.", "Subject\u2013verb agreement error",
       "He is a fatalist and says nothing."},
      {"She does not have job.", "Article error", "She does not have a job."},
      {"I travelled without tour guide.", "Article error", "I travelled without a tour guide."},
      {"Most of the the things I hear are not true.", "Repeated word",
       "Most of the things I hear are not true."},
      {"I need go home now.", "Missing word", "I need to go home now."},
  });
}

// Passing answers may still name a structure or a possible error; only an offered correction fails
// them.
TEST(GrammarTest, EditsThatWouldMakeACorrectSentenceWorseAreNotMade) {
  // Sentences the parser cannot link whole, where an edit would link them but change what the
  // writer rightly wrote: a participle after be, a verb that shares its subject, a spelling of
  // the other side of the Atlantic, a noun a quantifier counts, a noun in a set phrase.
  expectCorrections({
      {"The time can be validated by consulting with others who are more professional than I "
       "am.",
       "", ""},
      {"The best way is to study as hard as possible and get better grades so that in the "
       "future they will have a better chance of finding good jobs.",
       "", ""},
      {"Traditional encyclopedias are written by trained experts for academic rigor that can "
       "not really be achieved.",
       "", ""},
      {"People will learn many different intelligences by doing many things.", "", ""},
      {"My father is in hospital.", "", ""},
  });
}

// Several and many need a plural noun, an uncountable noun takes no plural, and more or most
// before a comparative or superlative form is doubled. There is or there are agrees with the noun
// that follows. Twins such as two bus stops, fewer cars, there is news and a lot of opportunity
// must stay uncorrected.
TEST(GrammarTest, NumberAndComparativesByWordClass) {
  // The parser lets these pass, so the dictionary's word classes decide.
  expectCorrections({
      {"There are several reason.", "Noun number error", "There are several reasons."},
      {"We bought many apple.", "Noun number error", "We bought many apples."},
      {"Thank you for the informations.", "Noun number error", "Thank you for the information."},
      {"This road is more narrower than that one.", "Comparative error",
       "This road is narrower than that one."},
      {"They are the most happiest people.", "Comparative error", "They are the happiest people."},
      {"There are several reasons.", "", ""},
      {"We waited at two bus stops.", "", ""},
      {"In twenty years there will be fewer cars.", "", ""},
      {"And about the news there is editors.", "Subject\u2013verb agreement error",
       "And about the news there are editors."},
      {"There is a problem with these plans.", "", ""},
      {"There is news today.", "", ""},
      {"More older people live alone.", "", ""},
      {"That gives us a lot of opportunity to think.", "", ""},
  });
}

// The misspellings include dropped letters, a missing apostrophe, and a regular ending on an
// irregular verb (choosed). Childrens is named a noun number error, not a spelling error.
TEST(GrammarTest, MistypedWordsArePutRightFirst) {
  expectCorrections({
      {"The goverment should spend more on public transport.", "Spelling error",
       "The government should spend more on public transport."},
      {"He succeded in the end.", "Spelling error", "He succeeded in the end."},
      {"I dont know why.", "Spelling error", "I don't know why."},
      {"She choosed the red one.", "Spelling error", "She chose the red one."},
      // A slip mended, then the error it hid: the name is the error's, the correction has both.
      {"The teacher teach them sciences and tecnologies.", "Subject\u2013verb agreement error",
       "The teacher teaches them sciences and technologies."},
      // Names, words run together or made with a suffix, and words with several near
      // neighbours are left as written.
      {"Marco Polo spoke Persian.", "", ""},
      {"Inorder to win, train hard.", "Spelling error", "In order to win, train hard."},
      {"The cities were smallers then.", "Spelling error", "The cities were smaller then."},
      {"The childrens play outside.", "Noun number error", "The children play outside."},
      {"They are wearers of hats.", "", ""},
      {"A lot of warker came.", "", ""},
  });
}

TEST(GrammarTest, WhatTheParserCannotLinkIsNeverAModelStructure) {
  // Wrong or not, a sentence the parser cannot link whole and no edit mends is named for what
  // it may hold, near the words left over; correct sentences the parser does link keep their
  // structure.
  for (const char* sentence : {"For not use car.", "I am vegetarian.",
                               "If the weather will be good we go the beach tomorrow yes."}) {
    SCOPED_TRACE(sentence);
    auto r = Analyze(sentence);
    // Unlike the other answers, these come without examples, and the explanation quotes the words
    // near the trouble.
    EXPECT_EQ(r.structure_name, "Possible error");
    EXPECT_TRUE(r.explanation.starts_with("This sentence may hold an error near \u201C"))
        << r.explanation;
    EXPECT_FALSE(r.examples.has_value());
  }
  EXPECT_EQ(Analyze("If it rains, we will stay at home.").structure_name, "First conditional");
}

// One letter, punctuation alone and a lone ? all still get a non-empty name and explanation and
// two or three non-empty examples.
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
  // About 2000 characters of repeated conditional cue words, so a long sentence full of triggers
  // must still end with an answer.
  while (sentence.size() < 2000) {
    sentence += "if had would have ";
  }
  EXPECT_FALSE(Analyze(sentence).structure_name.empty());
  EXPECT_FALSE(Analyze(std::string(2000, 'a')).structure_name.empty());
  // Passing the length 10 keeps the bytes after the embedded null character, where constructing
  // from a plain C string would stop.
  EXPECT_FALSE(Analyze(std::string("\xFF\xFE\0 broken", 10)).structure_name.empty());
}

}  // namespace
}  // namespace kivodtest
