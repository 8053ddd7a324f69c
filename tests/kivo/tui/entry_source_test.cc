/*
 * Drives the entry sources against a FakeServer and checks their names and capabilities, the list
 * query each Fetch sends, how errors pass through, the per-entry detail memory under repeated and
 * concurrent calls, the PATCH and DELETE bodies, and the on-disk list cache. The fixture points
 * KIVO_CONFIG and XDG_CACHE_HOME into a fresh temporary directory and builds a client signed in as
 * user 7, so each test's config and cache files stay inside its own directory. Each source is
 * built from the client and a query map. capability<T> looks up an optional action and returns
 * null when the source lacks it.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "cache/cache.h"
#include "client/client.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"
#include "tui/entries.h"

namespace tui {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

std::string todoJSON(int64_t id, bool done, bool fav) {
  return fmt::format(R"({{"id":{},"kind":"todo","title":"todo {}","is_done":{},"is_favorite":{},)"
                     R"("payload":{{"text":"text {}"}},"created_at":"2024-03-05T09:07:00Z"}})",
                     id, id, done, fav, id);
}

// A bare list row with only ID, reference and title set.
Item row(int64_t id, std::string title) {
  Item item;
  item.ID = id;
  item.Ref = fmt::format("#{}", id);
  item.Title = std::move(title);
  return item;
}

class EntrySourceTest : public testing::Test {
 protected:
  // Tests that pin base's clock rely on this reset, which still runs when an ASSERT returns early.
  ~EntrySourceTest() override { base::SetClockForTest(nullptr); }

  // A client of server, signed in as user 7.
  std::unique_ptr<client::Client> newClient(const std::string& server) {
    config::File f;
    f.Server = server;
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    f.User.id = 7;
    return std::make_unique<client::Client>(std::move(f));
  }

  // Members are initialized in declaration order. The env guards need dir_'s paths and client_
  // needs server_'s URL, so this order must be kept.
  testsupport::TempDir dir_;
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  EnvGuard cache_{"XDG_CACHE_HOME", dir_.Join("cache").c_str()};
  EnvGuard cacheOn_{"KIVO_NO_CACHE", nullptr};
  FakeServer server_;
  base::Context ctx_;
  std::unique_ptr<client::Client> client_ = newClient(server_.URL());
};

TEST_F(EntrySourceTest, NamesAndCapabilities) {
  auto todos = NewTodoSource(*client_, {});
  auto words = NewWordSource(*client_, {});
  auto grammar = NewGrammarSource(*client_, {});
  EXPECT_EQ(todos->Name(), "Todos");
  EXPECT_EQ(words->Name(), "Words");
  EXPECT_EQ(grammar->Name(), "Grammar");
  for (Source* s : {todos.get(), words.get(), grammar.get()}) {
    SCOPED_TRACE(s->Name());
    EXPECT_NE(capability<Deleter>(*s), nullptr);
    EXPECT_NE(capability<Favoriter>(*s), nullptr);
    EXPECT_EQ(capability<Opener>(*s), nullptr);
    EXPECT_EQ(capability<Toggler>(*s) != nullptr, s == todos.get());
  }
  EXPECT_EQ(toggleHint(*todos), "space done");
}

TEST_F(EntrySourceTest, FetchAsksForBriefEntriesAndReplacesThePagingKeys) {
  server_.Answer("GET", "/v1/entries",
                 {200, R"({"items":[)" + todoJSON(3, true, false) + "," + todoJSON(4, false, true) +
                           R"(],"total":42})"});
  struct Case {
    const char* name;
    std::unique_ptr<Source> source;
    int offset;
    const char* want;
  };
  // The source sets brief=1, its own kind, and the limit and offset given to Fetch, whatever the
  // command's query held. Other keys such as done, tag_id and q pass through. Keys come out
  // sorted, and a space is encoded as +. When the source's own kind is empty, the query's kind
  // goes along.
  Case cases[] = {
      {"the command's limit, offset, kind and brief are replaced",
       NewTodoSource(*client_, {{"done", {"0"}},
                                {"limit", {"5"}},
                                {"offset", {"9"}},
                                {"kind", {"note"}},
                                {"brief", {"0"}},
                                {"tag_id", {"3"}}}),
       200, "/v1/entries?brief=1&done=0&kind=todo&limit=100&offset=200&tag_id=3"},
      {"no kind: the query's own kind goes along",
       NewEntrySource(*client_, "All", "", {{"kind", {"word"}}, {"q", {"a b"}}}, todoRow,
                      todoDetail),
       0, "/v1/entries?brief=1&kind=word&limit=100&offset=0&q=a+b"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting requests before the call isolates the one request each case adds to the shared
    // server.
    const size_t before = server_.Requests().size();
    auto page = c.source->Fetch(ctx_, c.offset, 100);
    ASSERT_TRUE(page) << page.error().Message();
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, c.want);
    // Total comes from the answer's total field, not from the two items returned.
    EXPECT_EQ(page->Total, 42);
    ASSERT_EQ(page->Items.size(), 2u);
    EXPECT_EQ(page->Items[0].ID, 3);
    EXPECT_EQ(page->Items[0].Title, "todo 3");
    EXPECT_TRUE(page->Items[0].Done);
    EXPECT_TRUE(page->Items[1].Fav);
  }
}

TEST_F(EntrySourceTest, ServiceErrorsComeBackUnchanged) {
  // Each path gets a failing status, so all four calls reach the server and fail.
  server_.Answer("GET", "/v1/entries", {500, R"({"message":"boom"})"});
  server_.Answer("GET", "/v1/entries/5", {404, R"({"message":"entry not found"})"});
  server_.Answer("PATCH", "/v1/entries/5", {500, R"({"message":"nope"})"});
  server_.Answer("DELETE", "/v1/entries/5", {404, R"({"message":"entry not found"})"});
  auto todos = NewTodoSource(*client_, {});
  const Item five = row(5, "five");

  auto page = todos->Fetch(ctx_, 0, 100);
  ASSERT_FALSE(page);
  // Errors carry the HTTP status and the service's message unchanged.
  EXPECT_EQ(page.error().Message(), "http 500: boom");
  auto detail = todos->Detail(ctx_, 5);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().Message(), "http 404: entry not found");
  auto fav = capability<Favoriter>(*todos)->Favorite(ctx_, five);
  ASSERT_FALSE(fav);
  EXPECT_EQ(fav.error().Message(), "http 500: nope");
  auto toggled = capability<Toggler>(*todos)->Toggle(ctx_, five);
  ASSERT_FALSE(toggled);
  auto deleted = capability<Deleter>(*todos)->Delete(ctx_, five);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Message(), "http 404: entry not found");
}

TEST_F(EntrySourceTest, DetailIsAskedOncePerEntry) {
  // Only the first request for entry 6 gets a 503; later ones succeed.
  std::atomic<int> failuresLeft = 1;
  server_.Handle("GET", "/v1/entries/5", [](const Recorded&) {
    return Reply{200, todoJSON(5, false, false)};
  });
  server_.Handle("GET", "/v1/entries/6", [&failuresLeft](const Recorded&) {
    if (failuresLeft-- > 0) {
      return Reply{503, R"({"message":"busy"})"};
    }
    return Reply{200, todoJSON(6, true, false)};
  });
  auto todos = NewTodoSource(*client_, {});

  auto first = todos->Detail(ctx_, 5);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->substr(0, 7), "text 5\n");
  // The repeat must come from the source's memory, so the server sees a single request for entry
  // 5.
  auto again = todos->Detail(ctx_, 5);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/entries/5").size(), 1u);

  // A failed load keeps nothing: the next opening asks again.
  EXPECT_FALSE(todos->Detail(ctx_, 6));
  // After the failure, the second try reaches the server and succeeds. The third is served from
  // memory, which makes two requests in total.
  auto six = todos->Detail(ctx_, 6);
  ASSERT_TRUE(six) << six.error().Message();
  EXPECT_NE(six->find("text 6"), std::string::npos);
  EXPECT_TRUE(todos->Detail(ctx_, 6));
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/entries/6").size(), 2u);
}

TEST_F(EntrySourceTest, DetailLoadsMayOverlap) {
  for (int id = 1; id <= 4; ++id) {
    server_.Answer("GET", fmt::format("/v1/entries/{}", id), {200, todoJSON(id, false, false)});
  }
  auto todos = NewTodoSource(*client_, {});
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  // Eight threads share four ids, two threads per id, and each thread asks three times, so loads
  // of the same entry can overlap. Every answer must begin with its own entry's text, whether it
  // was loaded or remembered.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, id = i % 4 + 1] {
      for (int round = 0; round < 3; ++round) {
        auto text = todos->Detail(ctx_, id);
        if (!text || text->find(fmt::format("text {}\n", id)) != 0) {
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

TEST_F(EntrySourceTest, FavoriteAndToggleSendTheOppositeFlagAndShowTheServicesAnswer) {
  std::string answer;
  server_.Handle("PATCH", "/v1/entries/5", [&answer](const Recorded&) {
    return Reply{200, answer};
  });
  auto todos = NewTodoSource(*client_, {});
  auto* favoriter = capability<Favoriter>(*todos);
  auto* toggler = capability<Toggler>(*todos);
  struct Case {
    const char* name;
    bool fav, done;  // the row as held
    bool toggle;     // Toggle, else Favorite
    std::string answer;
    const char* wantBody;
    bool wantFav, wantDone;
  };
  const Case cases[] = {
      {"favour", false, false, false, todoJSON(5, false, true), R"({"is_favorite":true})", true,
       false},
      {"unfavour", true, false, false, todoJSON(5, false, false), R"({"is_favorite":false})", false,
       false},
      // The service's answer wins over a local flip.
      {"unfavour refused", true, false, false, todoJSON(5, false, true), R"({"is_favorite":false})",
       true, false},
      {"tick off", false, false, true, todoJSON(5, true, false), R"({"is_done":true})", false,
       true},
      {"reopen", false, true, true, todoJSON(5, false, false), R"({"is_done":false})", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures answer by reference, so each case sets the reply before its call.
    answer = c.answer;
    Item held = row(5, "five");
    held.Fav = c.fav;
    held.Done = c.done;
    auto got = c.toggle ? toggler->Toggle(ctx_, held) : favoriter->Favorite(ctx_, held);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(server_.Requests().back().body, c.wantBody);
    EXPECT_EQ(got->ID, 5);
    EXPECT_EQ(got->Title, "todo 5");
    EXPECT_EQ(got->Fav, c.wantFav);
    EXPECT_EQ(got->Done, c.wantDone);
  }
}

TEST_F(EntrySourceTest, DeleteSendsNoBody) {
  // A 204 with an empty body must still count as success.
  server_.Answer("DELETE", "/v1/entries/8", {204, ""});
  auto words = NewWordSource(*client_, {});
  auto deleted = capability<Deleter>(*words)->Delete(ctx_, row(8, "w"));
  ASSERT_TRUE(deleted) << deleted.error().Message();
  const auto requests = server_.RequestsTo("DELETE", "/v1/entries/8");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(EntrySourceTest, CachedRowsAreKeptPerQueryServerAndUserForSevenDays) {
  const auto start = std::chrono::system_clock::now();
  // Pinning the clock fixes the save time at start, so the expiry checks below can step just
  // before and just after seven days.
  base::SetClockForTest([start] { return start; });
  const base::QueryValues open = {{"done", {"0"}}};
  auto todos = NewTodoSource(*client_, open);
  EXPECT_TRUE(todos->Cached().empty());

  std::vector<Item> rows;
  for (int i = 1; i <= 150; ++i) {
    rows.push_back(row(i, fmt::format("row {}", i)));
  }
  rows[0].Tags = {"home"};
  rows[0].Done = true;
  // Of the 150 saved rows, only the first 100 are kept.
  todos->Save(rows);

  auto dir = cache::Dir(server_.URL(), 7);
  ASSERT_TRUE(dir);
  // The file name joins the kind with the short hash of the encoded query, inside a directory
  // chosen by server URL and user id.
  EXPECT_FALSE(testsupport::ReadFile(*dir + "/list-todo-" + shortHash("done=0") + ".json").empty());

  const std::vector<Item> first100(rows.begin(), rows.begin() + 100);
  EXPECT_EQ(todos->Cached(), first100);
  // Another run of the same command, through the server written with a trailing slash.
  auto slashed = newClient(server_.URL() + "/");
  // A server URL with a trailing slash maps to the same directory and file.
  EXPECT_EQ(NewTodoSource(*slashed, open)->Cached(), first100);
  // Another filter, another kind, another user: other keys.
  EXPECT_TRUE(NewTodoSource(*client_, {{"done", {"1"}}})->Cached().empty());
  EXPECT_TRUE(NewTodoSource(*client_, {})->Cached().empty());
  EXPECT_TRUE(NewWordSource(*client_, open)->Cached().empty());
  config::File other;
  other.Server = server_.URL();
  client::Client signedOut(std::move(other));
  // A client with no user signed in finds nothing under user 7's key.
  EXPECT_TRUE(NewTodoSource(signedOut, open)->Cached().empty());

  // One hour short of seven days the rows are still returned; one hour past, they are gone.
  base::SetClockForTest([start] { return start + std::chrono::hours(24 * 7 - 1); });
  EXPECT_EQ(todos->Cached().size(), 100u);
  base::SetClockForTest([start] { return start + std::chrono::hours(24 * 7 + 1); });
  EXPECT_TRUE(todos->Cached().empty());
}

TEST_F(EntrySourceTest, AnEmptyOrBrokenCacheIsNothingKept) {
  auto words = NewWordSource(*client_, {});
  // An empty save reads back as empty.
  words->Save({});
  EXPECT_TRUE(words->Cached().empty());
  // With an empty query the key is list-word with no hash suffix, so this is the entry the source
  // reads. A string ID fails to decode as rows and yields nothing.
  cache::Put(server_.URL(), 7, "list-word", base::Json::array({{{"ID", "x"}}}));
  EXPECT_TRUE(words->Cached().empty());
  // An object where an array is expected also reads back as empty.
  cache::Put(server_.URL(), 7, "list-word", base::Json::object());
  EXPECT_TRUE(words->Cached().empty());
}

TEST_F(EntrySourceTest, CachedRowsAreShownNotObeyed) {
  // Rows written straight into the cache skip the service path, yet reading them escapes control
  // characters the same way.
  Item hostile = row(1, "\x1b[2Jgone");
  hostile.Tags = {"a\x1b]0;t\a"};
  // These two bytes are U+009B in UTF-8, and they come back as the single sequence M-^[.
  hostile.Sub =
      "\xc2\x9b"
      "31m";
  cache::Put(server_.URL(), 7, "list-word", ItemsToJSON({hostile}));
  auto cached = NewWordSource(*client_, {})->Cached();
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].Title, "^[[2Jgone");
  EXPECT_EQ(cached[0].Tags, std::vector<std::string>{"a^[]0;t^G"});
  EXPECT_EQ(cached[0].Sub, "M-^[31m");
}

}  // namespace
}  // namespace tui
