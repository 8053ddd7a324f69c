#include "kivod/engine/parser.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kivodtest {
namespace {

using kivod::parser::English;
using kivod::parser::Parser;

TEST(ParserTest, TellsSentencesThatParseFromOnesThatDoNot) {
  ASSERT_TRUE(English().Available()) << "link-grammar's English dictionary is not installed";
  struct Case {
    std::string sentence;
    std::vector<std::string> unlinked;  // empty: the sentence parses whole
  } cases[] = {
      {"She doesn't like apples.", {}},
      {"She don\xE2\x80\x99t like apples.", {"She"}},  // typographic apostrophe
      {"They was happy.", {"They", "was"}},
      {"I am student.", {"student"}},
      {"He bought a apple.", {"a"}},
      {"Despite of the rain, we went out.", {"of"}},
      {"Despite the rain, we went out.", {}},
      {"Had I known, I would have helped.", {}},
      {"After returning i was tired, but i'm fine.", {}},  // the pronoun written small
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto p = English().Run(c.sentence);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(p->Complete(), c.unlinked.empty());
    EXPECT_EQ(p->Unlinked(), c.unlinked);
  }
}

TEST(ParserTest, WordsCarryTheirTextTagsAndLinks) {
  auto p = English().Run("She made me laugh.");
  ASSERT_TRUE(p) << p.error().Message();
  std::vector<std::string> texts;
  for (const auto& w : p->words) {
    texts.push_back(w.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"She", "made", "me", "laugh", "."}));
  EXPECT_EQ(p->words[1].tag, "v-d");
  bool object = false;
  for (const auto& l : p->links) {
    ASSERT_LT(l.left, p->words.size());
    ASSERT_LT(l.right, p->words.size());
    object = object || (l.left == 1 && l.right == 2 && l.label.starts_with("O"));
  }
  EXPECT_TRUE(object);
}

TEST(ParserTest, ClausesAreFoundAtCoordinatingConjunctionsAndSemicolons) {
  struct Case {
    std::string text;
    std::vector<std::string> clauses;
  } cases[] = {
      {"She called me twice, but I did not hear her.",
       {"She called me twice", "but I did not hear her."}},
      {"We ate early; the film began at eight.", {"We ate early", "the film began at eight."}},
      {"It rained all day, so we stayed in, and Maria read a book.",
       {"It rained all day", "so we stayed in", "and Maria read a book."}},
      // A list's last item, a clause too short to stand alone, a comma without a conjunction.
      {"I bought apples, pears, and bananas.", {"I bought apples, pears, and bananas."}},
      {"It rained, so we stayed at home.", {"It rained, so we stayed at home."}},
      {"Yes, and so on.", {"Yes, and so on."}},
      {"Although it was late, we kept talking.", {"Although it was late, we kept talking."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (const auto& clause : kivod::parser::Clauses(c.text)) {
      got.push_back(c.text.substr(clause.begin, clause.end - clause.begin));
    }
    EXPECT_EQ(got, c.clauses);
  }
}

TEST(ParserTest, LongSentencesAreParsedAClauseAtATime) {
  // Whole, the parser leaves words of these unlinked; clause by clause it links them all, and
  // the joined parse still points into the sentence as written.
  for (std::string sentence :
       {"My brother has been learning Japanese for three years, and he says that the hardest "
        "part is remembering the characters he does not use every day.",
        "The students who finished their projects early were allowed to leave the classroom "
        "before the bell rang, but most of them stayed to help their friends."}) {
    SCOPED_TRACE(sentence);
    auto p = English().Run(sentence);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_TRUE(p->Complete()) << testing::PrintToString(p->Unlinked());
    for (const auto& w : p->words) {
      EXPECT_EQ(sentence.substr(w.start, w.text.size()), w.text);
    }
    for (const auto& l : p->links) {
      ASSERT_LT(l.left, p->words.size());
      ASSERT_LT(l.right, p->words.size());
    }
  }
  // An error stays where it is, and the bound counts every clause's unlinked words.
  std::string wrong = "She told me that she would call soon, but my sister don't like calls.";
  auto p = English().Run(wrong);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_GT(p->null_count, 0);
  EXPECT_FALSE(English().Run(wrong, p->null_count - 1));
  // A list split where it should not be is read whole again.
  auto list = English().Run("We sold old books, toys, and the chairs from the kitchen.");
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_TRUE(list->Complete()) << testing::PrintToString(list->Unlinked());
}

TEST(ParserTest, CountsUnlinkedWordsAndStopsAtTheBoundAskedFor) {
  auto p = English().Run("The teacher teach them every day.");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->null_count, static_cast<int>(p->Unlinked().size()));
  EXPECT_GT(p->null_count, 0);
  EXPECT_EQ(p->words[2].start, std::string("The teacher ").size());
  // No parse links it whole, and one that does is found at the bound of none.
  EXPECT_FALSE(English().Run("The teacher teach them every day.", 0));
  auto whole = English().Run("The teacher teaches them every day.", 0);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->null_count, 0);
}

TEST(ParserTest, TagsAreTheDictionarysWordClasses) {
  struct Case {
    std::string word;
    std::string tag;  // one of the word's tags; "" for a word the dictionary does not hold
  } cases[] = {
      {"teach", "v"},      {"went", "v-d"},      {"information", "n-u"}, {"children", "p"},
      {"stronger", "a-c"}, {"informations", ""}, {"xqzt", ""},           {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto tags = English().Tags(c.word);
    if (c.tag.empty()) {
      EXPECT_TRUE(tags.empty());
    } else {
      EXPECT_NE(std::find(tags.begin(), tags.end(), c.tag), tags.end());
    }
  }
  EXPECT_TRUE(Parser("/nonexistent/link-grammar/en").Tags("teach").empty());
}

TEST(ParserTest, RefusesWhatItCannotParseInBoundedTime) {
  std::string long_sentence;
  for (int i = 0; i < 500; ++i) {
    long_sentence += "the cat that she saw and ";
  }
  for (const std::string& s :
       {long_sentence, std::string(3000, 'a'), std::string(""), std::string("  \t "),
        std::string("We met at the caf\xC3\xA9."), std::string("\xFF\xFE broken")}) {
    SCOPED_TRACE(s.substr(0, 40));
    EXPECT_FALSE(English().Run(s));
  }
  // Just under the word limit still parses (with unlinked words, but an answer).
  std::string near_limit;
  for (int i = 0; i < kivod::parser::kMaxWords / 4; ++i) {
    near_limit += "of of the is ";
  }
  EXPECT_TRUE(English().Run(near_limit));
}

TEST(ParserTest, MissingDictionaryIsAnErrorNotACrash) {
  Parser missing("/nonexistent/link-grammar/en");
  EXPECT_FALSE(missing.Available());
  auto p = missing.Run("She doesn't like apples.");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().Message().find("/nonexistent/link-grammar/en"), std::string::npos);
}

TEST(ParserTest, TheLibraryPrintsNothingOnAnyThread) {
  // The library's message handler belongs to each thread: loading and parsing on fresh threads,
  // with a missing dictionary, a fresh one and a broken sentence, must stay silent.
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  Parser missing("/nonexistent/link-grammar/en");
  Parser fresh("/usr/share/link-grammar/en");
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      (void)missing.Run("She don't like apples.");
      (void)fresh.Run("She don't like apples.");
      (void)fresh.Run("xqzt vvvb of of the the");
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kivodtest
