/*
 * Tests knowledge pages in the terminal UI. knowledgeRow is checked on its own: Sub is the trimmed
 * first line, Meta the body's length in bytes plus a note when untagged, and control bytes show in
 * caret form. KnowledgeSourceTest drives NewKnowledgeSource against a FakeServer, covering limit
 * and offset paging, service errors passed through as "http <status>: <message>", Detail bodies
 * remembered per page id after the first successful load, deletes without a body, and a row cache
 * on disk keyed by server and user that lapses after seven days.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "cache/cache.h"
#include "client/client.h"
#include "domain/knowledge.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"
#include "tui/knowledge.h"

namespace tui {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

// The body goes through the JSON encoder so line feeds and control bytes arrive as valid JSON;
// tags are spliced in raw and must already be a JSON array.
std::string docJSON(int64_t id, const std::string& body, const std::string& tags = "[]") {
  return fmt::format(R"({{"id":{},"title":"page {}","body":{},"source":"","tags":{},)"
                     R"("created_at":"2024-03-05T09:07:00Z","updated_at":"2024-03-05T09:07:00Z"}})",
                     id, id, base::EncodeCompact(base::Json(body)), tags);
}

// Two tags, the second a child of the first; rows list slugs in the order the service sends them.
constexpr const char* kWorkTag =
    R"([{"id":2,"parent_tag_id":null,"name":"Work","slug":"work","created_at":"2024-01-01T00:00:00Z"},)"
    R"({"id":3,"parent_tag_id":2,"name":"Docs","slug":"work/docs","created_at":"2024-01-01T00:00:00Z"}])";

// Every page gets id 9. With nullTags the tags optional stays unset, which the row treats like an
// empty list.
domain::KnowledgeDoc doc(std::string body, std::vector<std::string> slugs, bool nullTags = false) {
  domain::KnowledgeDoc d;
  d.id = 9;
  d.title = "Title";
  d.body = std::move(body);
  if (!nullTags) {
    d.tags.emplace();
    for (auto& s : slugs) {
      domain::Tag t;
      t.slug = std::move(s);
      d.tags->push_back(std::move(t));
    }
  }
  return d;
}

TEST(KnowledgeRow, TurnsAPageIntoARow) {
  struct Case {
    const char* name;
    domain::KnowledgeDoc page;
    std::string sub, meta;
    std::vector<std::string> tags;
  };
  // Meta counts bytes of the raw body: "  First line  \nsecond" is 2 + 10 + 2 + 1 + 6 = 21, and
  // the é in cafés takes two bytes, giving 6. Sub is the first line trimmed, so a leading line
  // feed leaves it empty. Without tags Meta adds "searchable only".
  const Case cases[] = {
      {"tags in the service's order",
       doc("  First line  \nsecond", {"work", "home"}),
       "First line",
       "21 chars",
       {"work", "home"}},
      {"no tag is searchable only", doc("text", {}), "text", "4 chars  searchable only", {}},
      {"null tags too", doc("text", {}, true), "text", "4 chars  searchable only", {}},
      {"empty body", doc("", {"a"}), "", "0 chars", {"a"}},
      {"bytes, not characters", doc("caf\u00e9s", {"a"}), "caf\u00e9s", "6 chars", {"a"}},
      {"a leading line feed leaves no Sub", doc("\nhidden below", {"a"}), "", "13 chars", {"a"}},
      {"control characters shown", doc("\x1b[2Jx", {"a\x1b"}), "^[[2Jx", "5 chars", {"a^["}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Item row = knowledgeRow(c.page);
    // ID is the page id and Ref prefixes it with #; Done and Fav stay false for pages.
    EXPECT_EQ(row.ID, 9);
    EXPECT_EQ(row.Ref, "#9");
    EXPECT_EQ(row.Title, "Title");
    EXPECT_EQ(row.Sub, c.sub);
    EXPECT_EQ(row.Meta, c.meta);
    EXPECT_EQ(row.Tags, c.tags);
    EXPECT_FALSE(row.Done);
    EXPECT_FALSE(row.Fav);
  }
}

class KnowledgeSourceTest : public testing::Test {
 protected:
  // Tests that pin the clock rely on this reset, which runs even when an assertion ends a test
  // early.
  ~KnowledgeSourceTest() override { base::SetClockForTest(nullptr); }

  // A client of server, signed in as user 7.
  static std::unique_ptr<client::Client> newClient(const std::string& server) {
    config::File f;
    f.Server = server;
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    f.User.id = 7;
    return std::make_unique<client::Client>(std::move(f));
  }

  // Delete needs only the ID; the other fields give the cache tests distinct, comparable rows.
  static Item row(int64_t id) {
    Item item;
    item.ID = id;
    item.Ref = fmt::format("#{}", id);
    item.Title = fmt::format("page {}", id);
    item.Meta = "3 chars";
    return item;
  }

  testsupport::TempDir dir_;
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  EnvGuard cache_{"XDG_CACHE_HOME", dir_.Join("cache").c_str()};
  EnvGuard cacheOn_{"KIVO_NO_CACHE", nullptr};
  FakeServer server_;
  base::Context ctx_;
  std::unique_ptr<client::Client> client_ = newClient(server_.URL());
  // Built after client_, which it is given by reference.
  std::unique_ptr<Source> source_ = NewKnowledgeSource(*client_);
};

TEST_F(KnowledgeSourceTest, NameAndOnlyDeleter) {
  EXPECT_EQ(source_->Name(), "Knowledge");
  EXPECT_NE(capability<Deleter>(*source_), nullptr);
  EXPECT_EQ(capability<Favoriter>(*source_), nullptr);
  EXPECT_EQ(capability<Toggler>(*source_), nullptr);
  EXPECT_EQ(capability<Opener>(*source_), nullptr);
}

TEST_F(KnowledgeSourceTest, FetchAsksForOnePageAndMakesRows) {
  server_.Answer("GET", "/v1/knowledge",
                 {200, R"({"items":[)" + docJSON(4, "abc", kWorkTag) + "," + docJSON(5, "xyz\nq") +
                           R"(],"total":130})"});
  auto page = source_->Fetch(ctx_, 100, 100);
  ASSERT_TRUE(page) << page.error().Message();
  // Offset and limit are sent as given, limit first; the service's total of 130 becomes Total.
  EXPECT_EQ(server_.Requests().back().path, "/v1/knowledge?limit=100&offset=100");
  EXPECT_EQ(page->Total, 130);
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].Tags, (std::vector<std::string>{"work", "work/docs"}));
  EXPECT_EQ(page->Items[0].Meta, "3 chars");
  EXPECT_EQ(page->Items[1].ID, 5);
  EXPECT_EQ(page->Items[1].Sub, "xyz");
  // "xyz\nq" is 5 bytes, Sub is its first line, and with no tags Meta adds "searchable only".
  EXPECT_EQ(page->Items[1].Meta, "5 chars  searchable only");
}

TEST_F(KnowledgeSourceTest, ServiceErrorsComeBackUnchanged) {
  server_.Answer("GET", "/v1/knowledge", {500, R"({"message":"boom"})"});
  server_.Answer("GET", "/v1/knowledge/5", {404, R"({"message":"page not found"})"});
  server_.Answer("DELETE", "/v1/knowledge/5", {404, R"({"message":"page not found"})"});
  auto page = source_->Fetch(ctx_, 0, 100);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Message(), "http 500: boom");
  auto detail = source_->Detail(ctx_, 5);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().Message(), "http 404: page not found");
  auto deleted = capability<Deleter>(*source_)->Delete(ctx_, row(5));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Message(), "http 404: page not found");
}

TEST_F(KnowledgeSourceTest, DetailIsTheBodyAskedOncePerPage) {
  std::atomic<int> failuresLeft = 1;
  server_.Answer("GET", "/v1/knowledge/5", {200, docJSON(5, "  body\n\nwith  spaces \n")});
  server_.Answer("GET", "/v1/knowledge/6", {200, docJSON(6, "")});
  server_.Handle("GET", "/v1/knowledge/7", [&failuresLeft](const Recorded&) {
    // Post-decrement: the first call sees 1 and gets 503; every later call sees 0 or less and gets
    // the page.
    if (failuresLeft-- > 0) {
      return Reply{503, R"({"message":"busy"})"};
    }
    return Reply{200, docJSON(7, "seven \x1b[31mred")};
  });

  for (int open = 0; open < 2; ++open) {
    auto five = source_->Detail(ctx_, 5);
    ASSERT_TRUE(five) << five.error().Message();
    EXPECT_EQ(*five, "  body\n\nwith  spaces \n");  // neither trimmed nor wrapped
    auto six = source_->Detail(ctx_, 6);
    ASSERT_TRUE(six) << six.error().Message();
    EXPECT_EQ(*six, "");
  }
  // Two rounds, one request each: both bodies, including the empty one, were remembered.
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/knowledge/5").size(), 1u);
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/knowledge/6").size(), 1u);

  // A failed load keeps nothing: the next opening asks again.
  EXPECT_FALSE(source_->Detail(ctx_, 7));
  auto seven = source_->Detail(ctx_, 7);
  ASSERT_TRUE(seven) << seven.error().Message();
  // Detail returns the body itself, with escape bytes in caret form.
  EXPECT_EQ(*seven, "seven ^[[31mred");
  EXPECT_TRUE(source_->Detail(ctx_, 7));
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/knowledge/7").size(), 2u);

  // A deletion leaves the memo as it is.
  server_.Answer("DELETE", "/v1/knowledge/5", {204, ""});
  ASSERT_TRUE(capability<Deleter>(*source_)->Delete(ctx_, row(5)));
  EXPECT_TRUE(source_->Detail(ctx_, 5));
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/knowledge/5").size(), 1u);
}

TEST_F(KnowledgeSourceTest, DetailLoadsMayOverlap) {
  for (int id = 1; id <= 4; ++id) {
    server_.Answer("GET", fmt::format("/v1/knowledge/{}", id),
                   {200, docJSON(id, fmt::format("body {}", id))});
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int i = 0; i < 8; ++i) {
    // Eight threads, two per id from 1 to 4, each loading three times; any error or another page's
    // body counts as wrong.
    threads.emplace_back([&, id = i % 4 + 1] {
      for (int round = 0; round < 3; ++round) {
        auto text = source_->Detail(ctx_, id);
        if (!text || *text != fmt::format("body {}", id)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(KnowledgeSourceTest, DeleteSendsNoBody) {
  server_.Answer("DELETE", "/v1/knowledge/8", {204, ""});
  ASSERT_TRUE(capability<Deleter>(*source_)->Delete(ctx_, row(8)));
  const auto requests = server_.RequestsTo("DELETE", "/v1/knowledge/8");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "");
  // Nothing else is requested: Delete goes straight to the DELETE without a lookup.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(KnowledgeSourceTest, CachedRowsAreKeptPerServerAndUserForSevenDays) {
  const auto start = std::chrono::system_clock::now();
  // The clock is frozen so the seven-day age below is measured from start exactly.
  base::SetClockForTest([start] { return start; });
  EXPECT_TRUE(source_->Cached().empty());

  std::vector<Item> rows;
  for (int i = 1; i <= 150; ++i) {
    rows.push_back(row(i));
  }
  rows[0].Tags = {"work"};
  source_->Save(rows);
  auto dir = cache::Dir(server_.URL(), 7);
  ASSERT_TRUE(dir);
  // Save writes list-knowledge.json in the directory for this server and user 7, and all 150 rows
  // come back with their tags.
  EXPECT_FALSE(testsupport::ReadFile(*dir + "/list-knowledge.json").empty());
  EXPECT_EQ(source_->Cached(), rows);

  // Another run, through the server written with a trailing slash: the same entry.
  auto slashed = newClient(server_.URL() + "/");
  // The trailing slash is normalised away, so the cache entry is the same.
  EXPECT_EQ(NewKnowledgeSource(*slashed)->Cached(), rows);
  // Another user: nothing kept.
  config::File other;
  other.Server = server_.URL();
  client::Client signedOut(std::move(other));
  // A client with no user id finds no entry.
  EXPECT_TRUE(NewKnowledgeSource(signedOut)->Cached().empty());

  base::SetClockForTest([start] { return start + std::chrono::hours(24 * 7 - 1); });
  // At 167 hours the rows are still there; at 169, past the 168 of seven days, they are gone.
  EXPECT_EQ(source_->Cached().size(), 150u);
  base::SetClockForTest([start] { return start + std::chrono::hours(24 * 7 + 1); });
  EXPECT_TRUE(source_->Cached().empty());
}

TEST_F(KnowledgeSourceTest, AnEmptyOrBrokenCacheIsNothingKept) {
  source_->Save({});
  EXPECT_TRUE(source_->Cached().empty());
  // Rows whose ID is a string, and an object where an array belongs, read as no rows at all rather
  // than as an error.
  cache::Put(server_.URL(), 7, "list-knowledge", base::Json::array({{{"ID", "x"}}}));
  EXPECT_TRUE(source_->Cached().empty());
  cache::Put(server_.URL(), 7, "list-knowledge", base::Json::object());
  EXPECT_TRUE(source_->Cached().empty());
}

TEST_F(KnowledgeSourceTest, CachedRowsAreShownNotObeyed) {
  Item hostile = row(1);
  hostile.Title = "\x1b[2Jgone";
  hostile.Tags = {"a\x1b]0;t\a"};
  // Writes the cache directly, as any writer of the file could; reading it back shows ESC as ^[
  // and BEL as ^G.
  cache::Put(server_.URL(), 7, "list-knowledge", ItemsToJSON({hostile}));
  auto cached = source_->Cached();
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].Title, "^[[2Jgone");
  EXPECT_EQ(cached[0].Tags, std::vector<std::string>{"a^[]0;t^G"});
}

}  // namespace
}  // namespace tui
