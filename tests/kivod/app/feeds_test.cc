// The feed reader over HTTP, against the in-process service with a scripted fetcher.

#include "kivod/feeds/feeds.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kivod/app/feed_refresh.h"
#include "kivod/store/feeds.h"
#include "kivod/store/records.h"
#include "records_fixture.h"

namespace kivodtest {
namespace {

using kivod::feeds::Article;
using kivod::feeds::ArticleText;
using kivod::feeds::Fetched;
using kivod::feeds::Validators;
using nlohmann::json;

// One fetch as the fetcher saw it.
struct FetchCall {
  std::string url;
  // The validators sent with this fetch, so tests can see what a refresh carried forward from the
  // last answer.
  Validators validators;
};

// A fetcher that answers from a script per address and records every call; an address
// without a script fails as a refused connection would.
class FakeFetcher : public kivod::feeds::Fetcher {
 public:
  // What a fetch of url answers from now on.
  void Script(const std::string& url, base::Result<Fetched> answer) {
    // Fetches run on server threads, so every member is read and written under mu_.
    std::lock_guard lock(mu_);
    // insert_or_assign lets a test rescript an address. The same answer is returned, copied, for
    // every later fetch until it is replaced.
    feeds_.insert_or_assign(url, std::move(answer));
  }
  void ScriptArticle(const std::string& url, base::Result<ArticleText> answer) {
    std::lock_guard lock(mu_);
    articles_.insert_or_assign(url, std::move(answer));
  }
  // Fetches of url (a feed or an article page) wait until their context is cancelled, then
  // fail.
  void Hang(const std::string& url) {
    // Hanging takes priority over a script for the same address, since the fetch methods check it
    // first.
    std::lock_guard lock(mu_);
    hanging_.insert(url);
  }
  // Waits until n fetches are hanging.
  void WaitForHang(int n = 1) {
    std::unique_lock lock(mu_);
    // hung_ only grows, so n counts every fetch that has ever hung, not only those hanging now.
    cv_.wait(lock, [&] { return hung_ >= n; });
  }

  std::vector<FetchCall> Calls() {
    std::lock_guard lock(mu_);
    // Returns a copy, so a caller can inspect it while fetches go on.
    return calls_;
  }

  base::Result<Fetched> FetchFeed(const base::Context& ctx, const std::string& url,
                                  const Validators& validators) override {
    std::unique_lock lock(mu_);
    // The call is logged before the hang check, so hanging fetches also count in Calls.
    calls_.push_back({url, validators});
    if (hangs(lock, ctx, url)) {
      return base::Error("cancelled");
    }
    auto it = feeds_.find(url);
    if (it == feeds_.end()) {
      // Unscripted feeds fail with a connection-refused text, which the subscribe test expects
      // word for word inside its message.
      return base::Error("connect " + url + ": connection refused");
    }
    return it->second;
  }

  base::Result<ArticleText> FetchArticle(const base::Context& ctx,
                                         const std::string& url) override {
    // Article fetches are not logged in calls_, so Calls shows feed fetches only.
    std::unique_lock lock(mu_);
    if (hangs(lock, ctx, url)) {
      return base::Error("cancelled");
    }
    auto it = articles_.find(url);
    if (it == articles_.end()) {
      // An unscripted article answers with the 404 text that the enrich test checks.
      return base::Error("HTTP 404 fetching " + url);
    }
    return it->second;
  }

 private:
  // For a hanging url: waits, holding no lock, until ctx is cancelled, and says so.
  bool hangs(std::unique_lock<std::mutex>& lock, const base::Context& ctx, const std::string& url) {
    if (hanging_.count(url) == 0) {
      return false;
    }
    // Counted and announced before blocking, so WaitForHang wakes as soon as this fetch is stuck.
    ++hung_;
    cv_.notify_all();
    std::condition_variable_any wait;
    // wait releases mu_ while blocked, so other fetches and WaitForHang can proceed. The predicate
    // is always false and nothing notifies this local variable, so only a stop request on
    // ctx.Token() ends the wait. A context that is never cancelled keeps the thread here.
    wait.wait(lock, ctx.Token(), [] { return false; });
    return true;
  }

  std::mutex mu_;
  // condition_variable_any is needed because the waits use a stop token.
  std::condition_variable_any cv_;
  std::map<std::string, base::Result<Fetched>> feeds_;
  std::map<std::string, base::Result<ArticleText>> articles_;
  std::set<std::string> hanging_;
  int hung_ = 0;
  std::vector<FetchCall> calls_;
};

base::Time at(const std::string& rfc3339) {
  auto t = base::Time::Parse(rfc3339);
  // A text that doesn't parse fails the test but still returns a default Time, so the caller goes
  // on.
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : base::Time();
}

Article article(const std::string& guid, const std::string& title,
                std::optional<std::string> published = std::nullopt) {
  Article a;
  a.guid = guid;
  a.title = title;
  // Without a guid the address is built from the title. Tests that need an article without an
  // address clear it afterwards.
  a.url = "https://news.example/" + (guid.empty() ? title : guid);
  a.summary = "About " + title;
  // Without a published time the article stays undated, and the stream places it by the time it
  // was first fetched.
  if (published) {
    a.published_at = at(*published);
  }
  return a;
}

Fetched feed(const std::string& title, std::vector<Article> items, Validators v = {}) {
  Fetched f;
  f.feed.title = title;
  f.feed.site_url = "https://news.example/";
  f.feed.items = std::move(items);
  f.validators = std::move(v);
  return f;
}

Fetched notModified(Validators v) {
  Fetched f;
  // A not-modified answer carries validators only, with no feed.
  f.not_modified = true;
  f.validators = std::move(v);
  return f;
}

std::vector<std::string> titles(const json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    out.push_back(item["title"].get<std::string>());
  }
  return out;
}

class FeedsTest : public RecordsTest {
 protected:
  // Delegates so that the service and the fixture share one fetcher. Scripts set through fetcher_
  // are what the service's own fetches get.
  FeedsTest() : FeedsTest(std::make_shared<FakeFetcher>()) {}
  explicit FeedsTest(std::shared_ptr<FakeFetcher> fetcher)
      : RecordsTest(ServiceOptions{"", "", fetcher}), fetcher_(std::move(fetcher)) {}

  // Subscribes as token (alice by default) to url; the new source, asserting 201.
  json subscribe(const std::string& url, const json& extra = json::object(),
                 const std::string& token = "") {
    // url is set after copying extra, so it wins over any url in extra. An empty token means the
    // default first user.
    json body = extra;
    body["url"] = url;
    Answer a = Call(token.empty() ? alice_ : token, "POST", "/v1/feeds", body);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body;
  }

  // query is appended as given, so callers escape its values themselves.
  json stream(const std::string& query = "", const std::string& token = "") {
    Answer a = Call(token.empty() ? alice_ : token, "GET", "/v1/feeds/items" + query);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body;
  }

  Answer refresh(const std::string& token = "") {
    return Call(token.empty() ? alice_ : token, "POST", "/v1/feeds/refresh");
  }

  std::shared_ptr<FakeFetcher> fetcher_;
};

constexpr const char* kNews = "https://news.example/feed.xml";
constexpr const char* kBlog = "http://blog.example/atom";

TEST_F(FeedsTest, SubscribeTakesTheFeedsTitleUnlessGivenOne) {
  // The feed's title has spaces around it, which subscribing trims.
  fetcher_->Script(kNews, feed("  Example News ", {article("a1", "First", "2026-12-01T10:00:00Z")},
                               {"\"v1\"", ""}));
  fetcher_->Script(kBlog, feed("Blog", {}));
  json news = subscribe(kNews, {{"tags", {"world", "daily"}}});
  // created_at and updated_at come from the fixture's fixed clock.
  EXPECT_EQ(news, json({{"id", news["id"]},
                        {"title", "Example News"},
                        {"url", kNews},
                        {"site_url", "https://news.example/"},
                        {"tags", {"world", "daily"}},
                        {"created_at", "2026-12-16T07:29:27Z"},
                        {"updated_at", "2026-12-16T07:29:27Z"}}));
  json blog = subscribe(kBlog, {{"title", "My blog"}});
  EXPECT_EQ(blog["title"], "My blog");
  // Tags default to an empty array, not to null.
  EXPECT_EQ(blog["tags"], json::array());

  Answer list = Call(alice_, "GET", "/v1/feeds");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body, json({news, blog}));

  // The first fetch's articles are in the stream at once.
  json s = stream();
  EXPECT_EQ(titles(s["items"]), std::vector<std::string>{"First"});
  EXPECT_EQ(s["items"][0]["source_title"], "Example News");
  EXPECT_EQ(s["items"][0]["tags"], json({"world", "daily"}));

  // A second subscription to the same address is refused before any fetch.
  size_t calls = fetcher_->Calls().size();
  // The 409 comes before any fetch: the fetcher's call count stays the same.
  Answer again = Call(alice_, "POST", "/v1/feeds", {{"url", kNews}});
  EXPECT_EQ(again.status, 409) << again.raw;
  EXPECT_EQ(fetcher_->Calls().size(), calls);
}

TEST_F(FeedsTest, SubscribeChecksTheRequestAndTheFeed) {
  std::string long_tag(61, 't');
  std::vector<std::string> many_tags(13, "t");
  // Malformed bodies and wrong JSON types give 400. Well-formed values that break a rule give 422:
  // an address that is not absolute http or https, a title over 200 characters, more than 12 tags,
  // or a tag over 60 characters.
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"url": ""})", 422},
      {R"({"url": "ftp://files.example/feed"})", 422},
      {R"({"url": "file:///etc/passwd"})", 422},
      {R"({"url": "news.example/feed"})", 422},
      {json({{"url", kNews}, {"title", std::string(201, 'x')}}).dump(), 422},
      {json({{"url", kNews}, {"tags", many_tags}}).dump(), 422},
      {json({{"url", kNews}, {"tags", {long_tag}}}).dump(), 422},
      {R"({"url": 5})", 400},
      {R"({"url": "https://a.example/", "tags": "a,b"})", 400},
      {"not json", 400},
      // Nothing answers at this address: the user learns at once.
      {R"({"url": "https://nowhere.example/feed"})", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer a = CallRaw(alice_, "POST", "/v1/feeds", c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    EXPECT_TRUE(a.body.contains("message")) << a.raw;
  }
  // The unreachable address again, to read the message: the fetch error follows "cannot read the
  // feed: ".
  Answer a = Call(alice_, "POST", "/v1/feeds", {{"url", "https://nowhere.example/feed"}});
  EXPECT_EQ(a.body["message"],
            "cannot read the feed: connect https://nowhere.example/feed: connection refused");
  // A failed subscription stores nothing.
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds").body, json::array());

  // Only the scripted address was ever fetched, never the refused ones.
  for (const auto& call : fetcher_->Calls()) {
    EXPECT_EQ(call.url, "https://nowhere.example/feed");
  }

  // At the limits, accepted.
  fetcher_->Script(kNews, feed("News", {}));
  // A 200-character title and twelve tags of 60 characters each, the limits, are accepted.
  json ok = subscribe(kNews, {{"title", std::string(200, 'x')},
                              {"tags", std::vector<std::string>(12, std::string(60, 't'))}});
  EXPECT_EQ(ok["title"], std::string(200, 'x'));
}

TEST_F(FeedsTest, RefreshStoresEachArticleOnceAndUpdatesItInPlace) {
  fetcher_->Script(kNews, feed("News", {article("a2", "Second", "2026-12-02T10:00:00Z"),
                                        article("a1", "First", "2026-12-01T10:00:00Z")}));
  subscribe(kNews);
  fetcher_->Script(kNews, feed("News", {article("a3", "Third", "2026-12-03T10:00:00Z"),
                                        article("a2", "Second, corrected", "2026-12-02T10:00:00Z"),
                                        article("a1", "First", "2026-12-01T10:00:00Z")}));
  Answer r = refresh();
  ASSERT_EQ(r.status, 200) << r.raw;
  // errors is an empty array when every source fetched.
  EXPECT_EQ(r.body, json({{"errors", json::array()}}));
  // A second refresh with the same script must store nothing new.
  r = refresh();
  ASSERT_EQ(r.status, 200) << r.raw;

  json s = stream();
  // Each guid is stored once, and a2's new title replaced the old one in place.
  EXPECT_EQ(titles(s["items"]), (std::vector<std::string>{"Third", "Second, corrected", "First"}));
  EXPECT_EQ(s["total"], 3);
  // All three articles fit one page, so no next_cursor key is sent.
  EXPECT_FALSE(s.contains("next_cursor"));
  EXPECT_EQ(s["items"][0]["published_at"], "2026-12-03T10:00:00Z");
  EXPECT_EQ(s["items"][0]["url"], "https://news.example/a3");
  EXPECT_EQ(s["items"][0]["summary"], "About Third");
  EXPECT_EQ(s["items"][0]["is_favorite"], false);
  // An article that is not a favourite has no favorite_id key at all, rather than a null one.
  EXPECT_FALSE(s["items"][0].contains("favorite_id"));
}

TEST_F(FeedsTest, ASourceKeepsItsNewestArticlesOnly) {
  // Two fetches of 1,500 articles each, the second all new: the oldest go past the limit.
  auto articles = [](int from) {
    std::vector<Article> items;
    const auto start = at("2026-01-01T00:00:00Z").ToSystem();
    // Guids run from from+1499 down to from, each published i seconds after a fixed start. A
    // higher number is newer, and the feed lists the newest first.
    for (int i = from + 1499; i >= from; --i) {
      Article a = article(fmt::format("g{}", i), fmt::format("T{}", i));
      a.published_at = base::Time::FromSystem(start + std::chrono::seconds(i));
      items.push_back(std::move(a));
    }
    return items;
  };
  fetcher_->Script(kNews, feed("News", articles(0)));
  subscribe(kNews);
  fetcher_->Script(kNews, feed("News", articles(1500)));
  ASSERT_EQ(refresh().status, 200);
  const json s = stream();
  // 3,000 articles arrive in total. Only kMaxArticlesPerSource are kept, and the newest, T2999,
  // heads the stream.
  EXPECT_EQ(s["total"], json(kivod::kMaxArticlesPerSource));
  EXPECT_EQ(s["items"][0]["title"], "T2999");
}

TEST_F(FeedsTest, AStreamPageStopsAtItsBytesAndItsCursorGoesOn) {
  std::vector<Article> items;
  for (int i = 6; i >= 1; --i) {
    Article a = article(fmt::format("g{}", i), fmt::format("T{}", i),
                        fmt::format("2026-12-0{}T10:00:00Z", i));
    // 900 << 10 is 921,600 bytes of content per article.
    a.content = std::string(900 << 10, 'c');
    items.push_back(std::move(a));
  }
  fetcher_->Script(kNews, feed("News", items));
  subscribe(kNews);
  json s = stream("?limit=100");
  // Articles are added while the page's bytes so far are within kMaxPageBytes. A page therefore
  // holds as many as fit whole plus the one that passes the limit.
  const size_t first = kivod::kMaxPageBytes / (900 << 10) + 1;
  ASSERT_EQ(s["items"].size(), first);
  EXPECT_EQ(s["total"], 6);
  ASSERT_TRUE(s.contains("next_cursor"));
  s = stream("?limit=100&cursor=" + s["next_cursor"].get<std::string>());
  // The second page resumes after the last article sent, losing and repeating none.
  EXPECT_EQ(s["items"].size(), 6 - first);
  EXPECT_FALSE(s.contains("next_cursor"));
  EXPECT_EQ(s["items"].back()["title"], "T1");
}

TEST_F(FeedsTest, ArticlesWithoutGuidAreKnownByAddressElseByTheirText) {
  Article by_url = article("", "By address");
  Article by_text = article("", "By text");
  // With neither guid nor address, this article is known by a hash of its text.
  by_text.url.clear();
  fetcher_->Script(kNews, feed("News", {by_url, by_text}));
  subscribe(kNews);
  // Same address with a new title is the same article. Same title with a new summary hashes
  // differently, so it is another article.
  by_url.title = "By address, renamed";
  Article other_text = by_text;
  other_text.summary = "Another summary";
  // Undated articles of one fetch keep the feed's order.
  EXPECT_EQ(titles(stream()["items"]), (std::vector<std::string>{"By address", "By text"}));
  fetcher_->Script(kNews, feed("News", {by_url, by_text, other_text}));
  // The minute's advance gives the new undated article a later first-fetch time than the other
  // two.
  svc_.GetClock().Advance(std::chrono::minutes(1));
  ASSERT_EQ(refresh().status, 200);
  json s = stream();
  // The renamed one was updated in place; the text with another summary is another article,
  // the newest, as it was first fetched last.
  EXPECT_EQ(titles(s["items"]),
            (std::vector<std::string>{"By text", "By address, renamed", "By text"}));
  EXPECT_EQ(s["items"][0]["summary"], "Another summary");
  EXPECT_EQ(s["total"], 3);
}

TEST_F(FeedsTest, AFailingSourceIsReportedWhileTheOthersRefresh) {
  fetcher_->Script(kNews, feed("News", {article("n1", "News one")}));
  fetcher_->Script(kBlog, feed("Blog", {article("b1", "Blog one")}));
  json news = subscribe(kNews);
  json blog = subscribe(kBlog);
  fetcher_->Script(kNews, base::Error("HTTP 500 from news.example"));
  fetcher_->Script(kBlog, feed("Blog", {article("b2", "Blog two"), article("b1", "Blog one")}));

  Answer r = refresh();
  ASSERT_EQ(r.status, 200) << r.raw;
  json err = {
      {"source_id", news["id"]}, {"title", "News"}, {"error", "HTTP 500 from news.example"}};
  // Each failure names the source's id, its stored title and the fetch error as given.
  EXPECT_EQ(r.body["errors"], json::array({err}));
  json s = stream();
  EXPECT_EQ(s["errors"], json::array({err}));
  // The failing source keeps n1, and the blog now has b2 and b1: three in all.
  EXPECT_EQ(s["total"], 3);

  // The next good fetch clears the error.
  fetcher_->Script(kNews, feed("News", {article("n1", "News one")}));
  ASSERT_EQ(refresh().status, 200);
  EXPECT_EQ(stream()["errors"], json::array());
  (void)blog;
}

TEST_F(FeedsTest, RefreshSendsTheLastValidatorsAndANotModifiedKeepsEverything) {
  Validators first{"\"etag-1\"", "Tue, 15 Dec 2026 10:00:00 GMT"};
  fetcher_->Script(kNews, feed("News", {article("a1", "First")}, first));
  subscribe(kNews);
  fetcher_->Script(kNews, notModified(first));
  ASSERT_EQ(refresh().status, 200);
  Validators second{"\"etag-2\"", ""};
  fetcher_->Script(kNews, feed("News", {article("a2", "Second"), article("a1", "First")}, second));
  ASSERT_EQ(refresh().status, 200);
  ASSERT_EQ(refresh().status, 200);

  auto calls = fetcher_->Calls();
  // Four fetches: subscribing, then three refreshes. Each fetch sends the validators stored by the
  // last answer that carried them.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].validators, Validators{});  // subscribing
  EXPECT_EQ(calls[1].validators, first);
  EXPECT_EQ(calls[2].validators, first);  // a 304 leaves them as they were
  EXPECT_EQ(calls[3].validators, second);
  EXPECT_EQ(titles(stream()["items"]), (std::vector<std::string>{"Second", "First"}));
}

TEST_F(FeedsTest, PagingLosesAndRepeatsNothingWhileARefreshAddsArticles) {
  std::vector<Article> items;
  for (int day = 10; day >= 1; --day) {
    items.push_back(article("a" + std::to_string(day), "Day " + std::to_string(day),
                            fmt::format("2026-12-{:02}T08:00:00Z", day)));
  }
  // Two undated articles sort by the time they were first fetched.
  items.push_back(article("u1", "Undated one"));
  items.push_back(article("u2", "Undated two"));
  fetcher_->Script(kNews, feed("News", items));
  subscribe(kNews);

  std::vector<std::string> seen;
  // A first page of 4 out of 12 articles. Its cursor is reused after the refresh.
  json page = stream("?limit=4");
  EXPECT_EQ(page["total"], 12);
  for (const auto& t : titles(page["items"])) {
    seen.push_back(t);
  }
  // Articles newer, older and as old as those already seen arrive between two pages.
  std::vector<Article> more = items;
  // "Brand new" sorts above the first page and is never reached. "Late but old" sorts below every
  // page. The third shares Day 5's time.
  more.insert(more.begin(), article("new", "Brand new", "2026-12-15T08:00:00Z"));
  more.push_back(article("old", "Late but old", "2026-11-01T08:00:00Z"));
  more.push_back(article("tie", "Same time as day 5", "2026-12-05T08:00:00Z"));
  // A later clock gives this refresh's new articles a first-fetch time after the first fetch's.
  svc_.GetClock().Advance(std::chrono::minutes(1));
  fetcher_->Script(kNews, feed("News", more));
  ASSERT_EQ(refresh().status, 200);

  while (page.contains("next_cursor")) {
    page = stream("?limit=4&cursor=" + page["next_cursor"].get<std::string>());
    for (const auto& t : titles(page["items"])) {
      seen.push_back(t);
    }
  }
  std::vector<std::string> want;
  for (const auto& a : items) {
    want.push_back(a.title);
  }
  // Each of the original twelve must appear exactly once across all pages.
  for (const auto& t : want) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), t), 1) << t;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Brand new"), 0);  // above the first page
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Late but old"), 1);
  // The total counts the three new articles too: 12 + 3 = 15.
  EXPECT_EQ(page["total"], 15);

  // The stream's order: newest first, undated ones at the time they were fetched.
  json all = stream("?limit=200");
  std::vector<std::string> order = titles(all["items"]);
  ASSERT_EQ(order.size(), 15u);
  EXPECT_EQ(order[0], "Undated one");  // fetched on 2026-12-16, after every dated one
  EXPECT_EQ(order[1], "Undated two");
  EXPECT_EQ(order[2], "Brand new");
  EXPECT_EQ(order.back(), "Late but old");
}

TEST_F(FeedsTest, StreamQueriesAreChecked) {
  fetcher_->Script(kNews, feed("News", {article("a1", "First")}));
  subscribe(kNews);
  for (const char* q :
       {"?cursor=nope", "?cursor=%00", "?limit=x", "?cursor=0000000000000000000000000000000g"}) {
    SCOPED_TRACE(q);
    Answer a = Call(alice_, "GET", std::string("/v1/feeds/items") + q);
    EXPECT_EQ(a.status, 400) << a.raw;
  }
  // limit 0 and limit 5000 are both accepted, as is no limit at all.
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/items?limit=0").status, 200);
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/items?limit=5000").status, 200);
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/items").status, 200);
  Answer anon = Call("", "GET", "/v1/feeds/items");
  // Without a token the stream is refused with 401.
  EXPECT_EQ(anon.status, 401);
}

TEST_F(FeedsTest, TagFilterNarrowsStreamTotalAndSavedArticles) {
  fetcher_->Script(kNews, feed("News", {article("n1", "News one"), article("n2", "News two")}));
  fetcher_->Script(kBlog, feed("Blog", {article("b1", "Blog one")}));
  subscribe(kNews, {{"tags", {"world"}}});
  // The blog's "worl" tag must not match a filter on "world", since only whole tags match.
  subscribe(kBlog, {{"tags", {"tech", "worl"}}});

  json world = stream("?tag=world");
  EXPECT_EQ(titles(world["items"]), (std::vector<std::string>{"News one", "News two"}));
  EXPECT_EQ(world["total"], 2);
  EXPECT_EQ(stream("?tag=tech")["total"], 1);
  // A tag holding quotes and SQL text matches nothing and still answers normally.
  EXPECT_EQ(stream("?tag=" + QueryEscape("world' OR 1=1 --"))["total"], 0);
  EXPECT_EQ(stream()["total"], 3);

  json all = stream();
  for (const auto& item : all["items"]) {
    // Each stream item is posted back exactly as it came, favouriting all three.
    ASSERT_EQ(Call(alice_, "POST", "/v1/feeds/favorites", item).status, 201);
  }
  Answer saved = Call(alice_, "GET", "/v1/feeds/favorites?tag=tech");
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(titles(saved.body), std::vector<std::string>{"Blog one"});
  // An empty query string lists every favourite.
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/favorites?").body.size(), 3u);
}

TEST_F(FeedsTest, FavoritesAndReadsRoundTripAndShowOnTheStream) {
  fetcher_->Script(kNews, feed("News", {article("a2", "Second", "2026-12-02T10:00:00Z"),
                                        article("a1", "First", "2026-12-01T10:00:00.250Z")}));
  json src = subscribe(kNews, {{"tags", {"world"}}});
  json items = stream()["items"];

  // The client sends the article back as it got it.
  json body = items[1];
  Answer fav = Call(alice_, "POST", "/v1/feeds/favorites", body);
  ASSERT_EQ(fav.status, 201) << fav.raw;
  json want_fav = {{"id", fav.body["id"]},
                   {"source_id", src["id"]},
                   {"source_title", "News"},
                   {"tags", {"world"}},
                   {"guid", "a1"},
                   {"title", "First"},
                   {"url", "https://news.example/a1"},
                   {"summary", "About First"},
                   {"content", ""},
                   {"image_url", ""},
                   {"author", ""},
                   {"published_at", "2026-12-01T10:00:00.25Z"},
                   {"created_at", "2026-12-16T07:29:27Z"}};
  // A favourite keeps a full copy of the article with its source's title and tags. Fields the feed
  // lacked are empty strings.
  EXPECT_EQ(fav.body, want_fav);
  // Saving it again gives the same copy.
  EXPECT_EQ(Call(alice_, "POST", "/v1/feeds/favorites", body).body["id"], fav.body["id"]);

  Answer read = Call(alice_, "POST", "/v1/feeds/reads", items[0]);
  ASSERT_EQ(read.status, 201) << read.raw;
  EXPECT_EQ(read.body["guid"], "a2");
  EXPECT_EQ(read.body["read_at"], "2026-12-16T07:29:27Z");
  // A read has read_at in place of created_at.
  EXPECT_FALSE(read.body.contains("created_at"));

  items = stream()["items"];
  EXPECT_EQ(items[0]["is_read"], true);
  EXPECT_EQ(items[0]["read_id"], read.body["id"]);
  EXPECT_EQ(items[0]["is_favorite"], false);
  EXPECT_EQ(items[1]["is_favorite"], true);
  EXPECT_EQ(items[1]["favorite_id"], fav.body["id"]);
  EXPECT_EQ(items[1]["is_read"], false);

  Answer saved = Call(alice_, "GET", "/v1/feeds/favorites");
  EXPECT_EQ(saved.body, json::array({want_fav}));

  // A copy saved again from the saved list (no source id) still marks the article.
  ASSERT_EQ(Call(alice_, "DELETE", "/v1/feeds/favorites/" + fav.body["id"].dump()).status, 204);
  json from_saved = want_fav;
  from_saved.erase("id");
  from_saved.erase("source_id");
  from_saved.erase("created_at");
  Answer again = Call(alice_, "POST", "/v1/feeds/favorites", from_saved);
  ASSERT_EQ(again.status, 201);
  // Without a source_id the copy stays unlinked, yet the stream still matches it to the article
  // and shows its id.
  EXPECT_EQ(again.body["source_id"], nullptr);
  EXPECT_EQ(stream()["items"][1]["favorite_id"], again.body["id"]);

  ASSERT_EQ(Call(alice_, "DELETE", "/v1/feeds/favorites/" + again.body["id"].dump()).status, 204);
  ASSERT_EQ(Call(alice_, "DELETE", "/v1/feeds/reads/" + read.body["id"].dump()).status, 204);
  items = stream()["items"];
  for (const auto& item : items) {
    EXPECT_EQ(item["is_favorite"], false);
    EXPECT_EQ(item["is_read"], false);
    EXPECT_FALSE(item.contains("favorite_id"));
    EXPECT_FALSE(item.contains("read_id"));
  }
  // Deleting a read that is already gone gives 404.
  EXPECT_EQ(Call(alice_, "DELETE", "/v1/feeds/reads/" + read.body["id"].dump()).status, 404);
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/favorites").body, json::array());
}

TEST_F(FeedsTest, UnsubscribingDropsArticlesAndKeepsSavedCopies) {
  fetcher_->Script(kNews, feed("News", {article("a1", "First")}));
  fetcher_->Script(kBlog, feed("Blog", {article("b1", "Blog one")}));
  json news = subscribe(kNews);
  subscribe(kBlog);
  json items = stream()["items"];
  // The stream's order between the two undated articles isn't fixed, so the news one is picked by
  // its source_id.
  json news_item = items[0]["source_id"] == news["id"] ? items[0] : items[1];
  ASSERT_EQ(Call(alice_, "POST", "/v1/feeds/favorites", news_item).status, 201);
  ASSERT_EQ(Call(alice_, "POST", "/v1/feeds/reads", news_item).status, 201);

  std::string path = "/v1/feeds/" + news["id"].dump();
  Answer del = Call(alice_, "DELETE", path);
  EXPECT_EQ(del.status, 204) << del.raw;
  // Deleting again, or deleting an id that doesn't exist, gives 404.
  EXPECT_EQ(Call(alice_, "DELETE", path).status, 404);
  EXPECT_EQ(Call(alice_, "DELETE", "/v1/feeds/99999").status, 404);

  json s = stream();
  EXPECT_EQ(titles(s["items"]), std::vector<std::string>{"Blog one"});
  EXPECT_EQ(s["total"], 1);
  json saved = Call(alice_, "GET", "/v1/feeds/favorites").body;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["title"], "First");
  EXPECT_EQ(saved[0]["source_title"], "News");
  // The saved copy survives with source_id null and the old source's title.
  EXPECT_EQ(saved[0]["source_id"], nullptr);

  // Subscribing again starts afresh and finds the saved copy.
  json back = subscribe(kNews);
  // Subscribing again creates a new source id. Its article shows as a favourite again but not as
  // read.
  EXPECT_NE(back["id"], news["id"]);
  json again = stream();
  for (const auto& item : again["items"]) {
    if (item["source_id"] == back["id"]) {
      EXPECT_EQ(item["is_favorite"], true);
      EXPECT_EQ(item["is_read"], false);
    }
  }
}

TEST_F(FeedsTest, AnotherUserSeesAndChangesNothingOfYours) {
  fetcher_->Script(kNews, feed("News", {article("a1", "First")}));
  json src = subscribe(kNews, {{"tags", {"world"}}});
  json item = stream()["items"][0];
  json fav = Call(alice_, "POST", "/v1/feeds/favorites", item).body;
  json read = Call(alice_, "POST", "/v1/feeds/reads", item).body;

  EXPECT_EQ(Call(bob_, "GET", "/v1/feeds").body, json::array());
  json bobs = stream("", bob_);
  EXPECT_EQ(bobs["items"], json::array());
  EXPECT_EQ(bobs["total"], 0);
  EXPECT_EQ(Call(bob_, "GET", "/v1/feeds/favorites").body, json::array());
  // Another user's ids answer 404, the same as ids that don't exist.
  EXPECT_EQ(Call(bob_, "DELETE", "/v1/feeds/" + src["id"].dump()).status, 404);
  EXPECT_EQ(Call(bob_, "DELETE", "/v1/feeds/favorites/" + fav["id"].dump()).status, 404);
  EXPECT_EQ(Call(bob_, "DELETE", "/v1/feeds/reads/" + read["id"].dump()).status, 404);
  // Bob's refresh fetches nothing of alice's.
  size_t calls = fetcher_->Calls().size();
  // Refresh fetches only the caller's own sources, so the fetcher's call count stays the same.
  EXPECT_EQ(refresh(bob_).status, 200);
  EXPECT_EQ(fetcher_->Calls().size(), calls);

  // Bob saving alice's article (her source id in it) keeps no link to her source, and her
  // stream does not show his copy.
  Answer his = Call(bob_, "POST", "/v1/feeds/favorites", item);
  // A favourite keeps its source_id only when that source belongs to the caller.
  ASSERT_EQ(his.status, 201);
  EXPECT_EQ(his.body["source_id"], nullptr);
  EXPECT_EQ(stream()["items"][0]["favorite_id"], fav["id"]);

  // Bob subscribing to the same address gets a source of his own.
  json bobs_src = subscribe(kNews, json::object(), bob_);
  // Each user gets a separate source for the same address.
  EXPECT_NE(bobs_src["id"], src["id"]);
  json bob_item = stream("", bob_)["items"][0];
  // Reads are per user: the first user's read doesn't mark the second user's copy.
  EXPECT_FALSE(bob_item.contains("read_id"));
  EXPECT_EQ(Call(alice_, "GET", "/v1/feeds").body.size(), 1u);
}

TEST_F(FeedsTest, EnrichFetchesTheArticlePage) {
  fetcher_->ScriptArticle("https://news.example/a1", ArticleText{"<p>Body</p>", "Lead"});
  Answer a = Call(alice_, "GET", "/v1/feeds/enrich?url=" + QueryEscape("https://news.example/a1"));
  ASSERT_EQ(a.status, 200) << a.raw;
  // Enrich answers with the article page's content and summary.
  EXPECT_EQ(a.body, json({{"content", "<p>Body</p>"}, {"summary", "Lead"}}));

  a = Call(alice_, "GET", "/v1/feeds/enrich?url=" + QueryEscape("https://news.example/gone"));
  // A failed page fetch gives 502, with the fetcher's message as it was given.
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body["message"], "HTTP 404 fetching https://news.example/gone");

  for (std::string url : {"", "file:///etc/passwd", "gopher://x.example/", "news.example/a1"}) {
    SCOPED_TRACE(url);
    // An address that is empty, not http or https, or not absolute gives 400.
    EXPECT_EQ(Call(alice_, "GET", "/v1/feeds/enrich?url=" + QueryEscape(url)).status, 400);
  }
  EXPECT_EQ(Call("", "GET", "/v1/feeds/enrich?url=https%3A%2F%2Fnews.example%2Fa1").status, 401);
}

TEST_F(FeedsTest, OneUsersSlowFetchesNeverHoldUpOthers) {
  // Alice reads forty articles of a site that never answers, more at once than the server has
  // threads: three of her fetches run, the rest are refused at once, and bob is served.
  const std::string slow = "/v1/feeds/enrich?url=" + QueryEscape("https://slow.example/a");
  fetcher_->Hang("https://slow.example/a");
  fetcher_->ScriptArticle("https://news.example/a1", ArticleText{"<p>Body</p>", "Lead"});
  std::atomic<int> refused{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 40; ++i) {
    // Each reader blocks in its own thread, so the forty requests are in flight together.
    readers.emplace_back([&] {
      Answer a = Call(alice_, "GET", slow);
      if (a.status == 429) {
        EXPECT_EQ(a.body["message"], "too many feed fetches under way; try again shortly");
        ++refused;
      }
    });
  }
  // Three fetches block at once. The other 37 must be refused with 429.
  fetcher_->WaitForHang(3);
  // Waits up to 30 seconds for the refusals, polling every 10 ms, so a slow machine doesn't fail
  // the count early.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (refused < 37 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(refused, 37);
  // The second user is served while all three of the first user's fetches still hang.
  EXPECT_EQ(Call(bob_, "GET", "/v1/auth/me").status, 200);
  Answer a = Call(bob_, "GET", "/v1/feeds/enrich?url=" + QueryEscape("https://news.example/a1"));
  EXPECT_EQ(a.status, 200) << a.raw;
  // The first user's slots are still full, so one more request is refused.
  EXPECT_EQ(Call(alice_, "GET", slow).status, 429);
  svc_.Shutdown();  // the hanging fetches give up
  // Every reader returns once its fetch is cancelled or refused, so the joins end.
  for (auto& t : readers) {
    t.join();
  }
}

TEST_F(FeedsTest, StoppingTheServerCancelsAFetchInProgress) {
  fetcher_->Script(kNews, feed("News", {}));
  subscribe(kNews);
  fetcher_->Hang(kNews);
  // refresh blocks in the hanging fetch, so it runs on a thread of its own.
  std::thread caller([&] { (void)refresh(); });
  fetcher_->WaitForHang();
  svc_.Shutdown();  // returns only once the hanging fetch has given up
  caller.join();
  // A cancelled fetch is no failure of the source.
  auto errors = svc_.GetStore().WithDatabase(
      [](kivod::Database& db) { return kivod::ListFeedItems(db, 1, kivod::FeedQuery{}); });
  ASSERT_TRUE(errors) << errors.error().Message();
  // The store lists no source errors after the cancelled fetch.
  EXPECT_EQ(errors->errors->size(), 0u);
}

TEST_F(FeedsTest, BackgroundRefreshFetchesEveryUsersSources) {
  fetcher_->Script(kNews, feed("News", {}));
  fetcher_->Script(kBlog, feed("Blog", {}));
  subscribe(kNews);
  subscribe(kBlog, json::object(), bob_);
  fetcher_->Script(kNews, feed("News", {article("n1", "News one")}));
  fetcher_->Script(kBlog, feed("Blog", {article("b1", "Blog one")}));
  std::vector<std::string> log;
  // A default Context is not cancelled here. The callback receives each log line of the round.
  kivod::RefreshAllFeeds(base::Context(), svc_.GetStore(), *fetcher_, svc_.GetClock().AsClock(),
                         [&](const std::string& line) { log.push_back(line); });
  // Every fetch succeeds, so nothing is logged.
  EXPECT_EQ(log, std::vector<std::string>{});
  // Each user's stream holds only the new article from that user's own source.
  EXPECT_EQ(titles(stream()["items"]), std::vector<std::string>{"News one"});
  EXPECT_EQ(titles(stream("", bob_)["items"]), std::vector<std::string>{"Blog one"});
}

TEST_F(FeedsTest, OneUsersSlowFeedsHoldUpNoOtherUsersBackgroundRefresh) {
  // Alice's feeds all hang on the refresh; Bob's one feed has news.
  std::vector<std::string> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(fmt::format("https://slow{}.example/feed.xml", i));
    // Each feed answers once for the subscription and hangs on the refresh.
    fetcher_->Script(slow.back(), feed("Slow", {}));
    subscribe(slow.back());
  }
  fetcher_->Script(kBlog, feed("Blog", {}));
  subscribe(kBlog, json::object(), bob_);
  for (const auto& url : slow) {
    fetcher_->Hang(url);
  }
  fetcher_->Script(kBlog, feed("Blog", {article("b1", "Blog one")}));

  std::stop_source stop;
  std::thread round([&] {
    // The stop_source lets the test end the round while the first user's fetches still hang.
    kivod::RefreshAllFeeds(base::Context(stop.get_token()), svc_.GetStore(), *fetcher_,
                           svc_.GetClock().AsClock(), [](const std::string&) {});
  });
  // Waits until the first user's fetches fill that user's kFetchesPerUser share of the round.
  fetcher_->WaitForHang(static_cast<int>(kivod::kFetchesPerUser));
  bool fetched = false;
  // Polls up to 100 times, 50 ms apart, for the second user's article to arrive.
  for (int i = 0; i < 100 && !fetched; ++i) {
    fetched = titles(stream("", bob_)["items"]) == std::vector<std::string>{"Blog one"};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fetched) << "Bob's feed waited behind Alice's";
  // Alice's fetches never took more than her share of the refresh's workers.
  size_t alices = 0;
  // Counts the slow fetches: six from subscribing plus kFetchesPerUser from the round, since the
  // rest are not started while those hang.
  for (const auto& call : fetcher_->Calls()) {
    alices += call.url.starts_with("https://slow") ? 1 : 0;
  }
  EXPECT_EQ(alices, slow.size() + kivod::kFetchesPerUser);  // the subscriptions, then the round
  // Cancelling the round's context ends the hanging fetches, so the thread can be joined.
  stop.request_stop();
  round.join();
}

TEST(FeedStoreTest, CursorsRoundTripAndRefuseOtherTexts) {
  // Encoding must round-trip across the range shown, including a negative time and the largest id.
  for (kivod::FeedCursor c :
       {kivod::FeedCursor{1'797'406'167'000, 1}, kivod::FeedCursor{-86'400'000, 42},  // before 1970
        kivod::FeedCursor{0, INT64_MAX}}) {
    auto back = kivod::DecodeFeedCursor(kivod::EncodeFeedCursor(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
  }
  // Each listed text must fail to decode.
  for (const std::string& bad : std::vector<std::string>{
           "", "abc", std::string(32, 'g'), std::string(32, '0'), std::string(31, '0') + "1 ",
           std::string(16, 'F') + std::string(16, '1')}) {
    EXPECT_FALSE(kivod::DecodeFeedCursor(bad)) << bad;
  }
}

TEST(FeedStoreTest, ItemKeyIsGuidElseAddressElseTheText) {
  domain::FeedItem a;
  a.guid = "g";
  a.url = "u";
  // The key prefers the guid, then the address, then a hash of the text.
  EXPECT_EQ(kivod::FeedItemKey(a), "guid:g");
  a.guid.clear();
  EXPECT_EQ(kivod::FeedItemKey(a), "url:u");
  a.url.clear();
  a.title = "ab";
  a.summary = "c";
  domain::FeedItem moved = a;
  moved.title = "a";
  moved.summary = "bc";
  domain::FeedItem dated = a;
  dated.published_at = at("2026-12-01T10:00:00Z");
  std::string key = kivod::FeedItemKey(a);
  EXPECT_TRUE(key.starts_with("hash:")) << key;
  EXPECT_EQ(kivod::FeedItemKey(domain::FeedItem(a)), key);
  // Moving a letter from title to summary, or adding a date, changes the hash, so the fields are
  // not simply joined end to end. A copy gives the same key.
  EXPECT_NE(kivod::FeedItemKey(moved), key);
  EXPECT_NE(kivod::FeedItemKey(dated), key);
}

}  // namespace
}  // namespace kivodtest
