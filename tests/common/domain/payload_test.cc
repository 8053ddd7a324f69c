#include "domain/payload.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

namespace domain {
namespace {

TEST(Payload, TodoHoldsTheTextUnderOneKey) {
  EXPECT_EQ(TodoPayload("call Anna").text, R"({"text":"call Anna"})");
  EXPECT_EQ(TodoPayload("").text, R"({"text":""})");
}

TEST(Payload, NoteHasOneParagraphPerNonEmptyLine) {
  struct Case {
    std::string body;
    std::string want;
  };
  const std::string para1 =
      R"({"content":[{"text":"first line","type":"text"}],"type":"paragraph"})";
  const std::string para3 =
      R"({"content":[{"text":"  third <b>","type":"text"}],"type":"paragraph"})";
  // Empty lines, including leading and trailing ones, give no paragraph. A kept line stays exactly
  // as written, with its leading spaces and an unescaped <b>.
  const Case cases[] = {
      {"first line\n\n  third <b>", R"({"content":[)" + para1 + "," + para3 + R"(],"type":"doc"})"},
      {"first line", R"({"content":[)" + para1 + R"(],"type":"doc"})"},
      {"\n\nfirst line\n", R"({"content":[)" + para1 + R"(],"type":"doc"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(NotePayload(c.body).text, c.want);
  }
  // NoteDocument returns the JSON value itself; "a\n\nb" has two non-empty lines and so two
  // content items.
  EXPECT_EQ(NoteDocument("a\n\nb")["content"].size(), 2u);
}

TEST(Payload, WordWritesEveryKeyWithMissingListsAsNull) {
  WordResult w;
  w.pronunciation = "/ˌserənˈdipədē/";
  w.meanings = std::vector<WordMeaning>{{"noun", "luck"}};
  // An engaged but empty synonyms list is written as [], while the unset collocations and antonyms
  // are written as null.
  w.synonyms = std::vector<std::string>{};
  EXPECT_EQ(WordPayload(w).text,
            R"({"pronunciation":"/ˌserənˈdipədē/","meanings":[{"part_of_speech":"noun",)"
            R"("definition":"luck"}],"example":"","collocations":null,"synonyms":[],)"
            R"("antonyms":null})");
}

TEST(Payload, GrammarKeysAreSortedWithExamplesNullWhenNone) {
  // examples is std::nullopt, so it is written as null. The keys come out alphabetically, with the
  // sentence argument placed among them.
  GrammarResult g{"present perfect", "has + participle", std::nullopt};
  EXPECT_EQ(GrammarPayload("She has gone.", g).text,
            R"({"examples":null,"explanation":"has + participle","sentence":"She has gone.",)"
            R"("structure_name":"present perfect"})");
  g.examples = std::vector<std::string>{"I have seen it."};
  EXPECT_EQ(GrammarPayload("s", g).text,
            R"({"examples":["I have seen it."],"explanation":"has + participle","sentence":"s",)"
            R"("structure_name":"present perfect"})");
}

}  // namespace
}  // namespace domain
