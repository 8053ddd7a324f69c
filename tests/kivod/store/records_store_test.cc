#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apitypes/knowledge.h"
#include "apitypes/tag.h"
#include "kivod/store/entries.h"
#include "kivod/store/knowledge.h"
#include "kivod/store/records.h"
#include "kivod/store/tags.h"
#include "records_fixture.h"

namespace kivod {
namespace {

using kivodtest::RecordsTest;
using nlohmann::json;

TEST(TagWordTest, LowerCasesTrimsAndJoinsWords) {
  struct Case {
    std::string name;
    std::string word;
  } cases[] = {
      {"Work", "work"},
      {"Deep Work", "deep-work"},
      {"  Deep \t\n Work  ", "deep-work"},
      {"work/proj", "work/proj"},
      {"ÉCOLE Ünd", "école-ünd"},
      {"a\u00a0b", "a-b"},  // no-break space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TagWord(c.name), c.word) << c.name;
  }
}

TEST(QuotedMatchQueryTest, QuotesEveryWord) {
  struct Case {
    std::string text;
    Match match;
    std::string query;
  } cases[] = {
      {"fox", Match::kAllWords, R"("fox")"},
      {"  red   fox ", Match::kAllWords, R"("red" "fox")"},
      {"red fox", Match::kAnyWord, R"("red" OR "fox")"},
      {R"(say "hi")", Match::kAllWords, R"("say" """hi""")"},
      {"NEAR(a b) *", Match::kAllWords, R"x("NEAR(a" "b)" "*")x"},
      {std::string("a\0b", 3), Match::kAllWords, R"("a" "b")"},
      {" \t ", Match::kAllWords, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedMatchQuery(c.text, c.match), c.query) << c.text;
  }
  std::string many;
  for (int i = 0; i < 40; ++i) {
    many += "w ";
  }
  EXPECT_EQ(QuotedMatchQuery(many).size(), kMaxSearchTerms * 4 - 1);
}

TEST(TextLeadTest, CutsAtAWordNearTheLimit) {
  EXPECT_EQ(TextLead("  short\n\ntext "), "short text");
  std::string words;
  while (words.size() < 400) {
    words += "wörd ";
  }
  std::string lead = TextLead(words);
  EXPECT_TRUE(lead.ends_with("wörd…")) << lead;
  EXPECT_LE(lead.size(), kLeadLength * 2);
  // One unbroken word is cut at the limit, counted in characters.
  std::string one;
  for (int i = 0; i < 200; ++i) {
    one += "é";
  }
  std::string cut;
  for (size_t i = 0; i < kLeadLength; ++i) {
    cut += "é";
  }
  EXPECT_EQ(TextLead(one), cut + "…");
}

// The store functions that the language-model side calls directly.
TEST_F(RecordsTest, StoreAPIForBehaviors) {
  int64_t work = CreateTag("Work")["id"];
  int64_t home = CreateTag("Home")["id"];
  CreateEntry({{"kind", "note"}, {"title", "red"}, {"plain_text", "a red kite"}});
  CreateEntry({{"kind", "todo"}, {"title", "fox"}, {"plain_text", "a quick fox"}});
  int64_t older = CreateKnowledge({{"title", "Work page"}, {"tag_ids", {work}}})["id"];
  svc_.GetClock().Advance(std::chrono::seconds(1));
  int64_t newer = CreateKnowledge({{"title", "Both"}, {"tag_ids", {work, home}}})["id"];
  CreateKnowledge({{"title", "Loose"}});
  Store& store = svc_.GetStore();

  auto any = store.WithDatabase(
      [](Database& db) { return SearchEntries(db, 1, "red fox", 10, Match::kAnyWord); });
  ASSERT_TRUE(any) << any.error().Message();
  EXPECT_EQ(any->size(), 2u);
  auto all = store.WithDatabase([](Database& db) { return SearchEntries(db, 1, "red fox", 10); });
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(
      store.WithDatabase([](Database& db) { return SearchEntries(db, 2, "fox", 10); })->size(), 0u);

  auto recent = store.WithDatabase([](Database& db) { return RecentEntries(db, 1, "todo", 5); });
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].title, "fox");

  auto pages = store.WithDatabase([&](Database& db) {
    return KnowledgeForTags(db, 1, {work, home}, 10);
  });
  ASSERT_TRUE(pages) << pages.error().Message();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].id, newer);
  EXPECT_EQ((*pages)[1].id, older);
  EXPECT_EQ(
      store.WithDatabase([&](Database& db) { return KnowledgeForTags(db, 2, {work}, 10); })->size(),
      0u);

  auto hits = store.WithDatabase(
      [](Database& db) { return SearchKnowledge(db, 1, "page loose", 10, 0, Match::kAnyWord); });
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->total, 2);

  auto tags = store.WithDatabase([](Database& db) { return ListTags(db, 1); });
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->size(), 2u);
  auto missing = store.WithDatabase([](Database& db) { return GetTag(db, 2, 1); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(RefusalOf(missing.error()), Refusal::kNotFound);
}

TEST_F(RecordsTest, RemovingAUserRemovesTheirRecords) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  CreateTag("Deep", proj);
  CreateEntry({{"kind", "note"}, {"plain_text", "fox"}, {"tag_ids", {proj}}});
  CreateKnowledge({{"title", "fox"}, {"tag_ids", {work}}});
  CreateEntry({{"kind", "note"}, {"plain_text", "fox"}}, bob_);
  ASSERT_TRUE(svc_.GetStore().RemoveUser("alice"));
  auto count = [&](const std::string& sql) {
    return svc_.GetStore().WithDatabase([&](Database& db) -> int64_t {
      auto stmt = db.Query(sql);
      EXPECT_TRUE(stmt);
      EXPECT_TRUE(*stmt->Step());
      return stmt->Int(0);
    });
  };
  EXPECT_EQ(count("SELECT count(*) FROM tags"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM entries"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM entry_tags"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM knowledge_docs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM knowledge_tags"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM entries_fts WHERE entries_fts MATCH 'fox'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM knowledge_fts WHERE knowledge_fts MATCH 'fox'"), 0);
}

}  // namespace
}  // namespace kivod
