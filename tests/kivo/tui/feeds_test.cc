/*
 * Tests the feed views of the terminal UI in two layers. Free helpers come first: htmlToText,
 * feedID, feedRow, articleBody, savedArticle and articleDetail are checked against fixed inputs,
 * with the clock or time zone pinned where dates show. FeedSourceTest then drives sources from
 * NewFeedSource against a FakeServer. Each test registers canned answers, calls Fetch, Detail,
 * Favorite, Toggle or Save, and compares the requests sent since a recorded count. A source
 * refuses rows it has not fetched in the current run, so tests that act on articles call loaded()
 * first.
 */
#include "tui/feeds.h"

#include <time.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "client/client.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"
#include "tui/entries.h"
#include "tui/styles.h"

namespace tui {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

// Local time is UTC for the life of the guard.
class UTCZone {
 public:
  // The member initializer has already set TZ to UTC when this body runs, so tzset makes the C
  // library reread it.
  UTCZone() { ::tzset(); }
  // Dropping env_ first lets the guard put back the earlier TZ before tzset rereads it; calling
  // tzset before the reset would leave local time at UTC.
  ~UTCZone() {
    env_.reset();
    ::tzset();
  }

 private:
  // Held by pointer so the destructor can restore TZ before its own tzset call, ahead of normal
  // member destruction.
  std::unique_ptr<EnvGuard> env_ = std::make_unique<EnvGuard>("TZ", "UTC");
};

// A text that fails to parse records a non-fatal failure naming it and yields a default Time, so
// the table still builds and the remaining cases run.
base::Time at(const char* text) {
  auto t = base::Time::Parse(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : base::Time();
}

domain::FeedItem article(std::string guid, std::string title = "Title") {
  domain::FeedItem a;
  a.guid = std::move(guid);
  a.title = std::move(title);
  a.url = "https://example.com/" + a.guid;
  return a;
}

// The answer JSON of an article.
std::string articleJSON(const domain::FeedItem& a) {
  return base::EncodeCompact(a.ToJSON());
}

// Beyond the commented cases: the lone 0xff byte is invalid UTF-8 and becomes U+FFFD, with its
// literal split so the hex escape stops before "b"; outer spaces, tabs and line feeds are trimmed
// while an inner tab stays; an element with no text leaves an empty string.
TEST(FeedText, HtmlToText) {
  struct Case {
    std::string html, want;
  };
  const Case cases[] = {
      {"<p>&amp;lt;</p>", "<"},  // doubly escaped: "&amp;" goes first
      {"&amp;amp;", "&amp;"},    // each entity is replaced once, in order
      {"keep <b>bold</b> text", "keep bold text"},
      {"a > b", "a  b"},                        // a lone ">" is dropped, spaces stay
      {"before < after", "before"},             // text after a lone "<" is dropped
      {"a < b > c", "a  c"},                    //
      {"<<x> hidden> shown", "shown"},          // nesting is counted
      {"<p>one</p><br/><p>two</p>", "onetwo"},  // no line feeds for paragraphs
      {"&nbsp;x&quot;y&#39;z&rsquo;&mdash;&gt;", "x\"y'z’—>"},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {" \n spaced\tout  \t", "spaced\tout"},
      {"<img src=\"x.png\">", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(htmlToText(c.html), c.want);
  }
}

TEST(FeedText, FeedIDHashesGuidElseAddressAndTitle) {
  // FNV-1a of nothing is 0xcbf29ce484222325; the top bit is cleared.
  domain::FeedItem none;
  // Only the first hex digit differs between the two constants, c (1100) against 4 (0100), so the
  // ID fits a non-negative int64.
  EXPECT_EQ(feedID(none), 0x4bf29ce484222325);
  domain::FeedItem a;
  a.guid = "a";  // FNV-1a of "a" is 0xaf63dc4c8601ec8c
  a.url = "https://x";
  EXPECT_EQ(feedID(a), 0x2f63dc4c8601ec8c);

  domain::FeedItem renamed = a;
  renamed.title = "new title";
  renamed.url = "https://elsewhere";
  EXPECT_EQ(feedID(renamed), feedID(a));  // the guid alone counts

  // The same three bytes reach the hash in all three items below, so a guidless article can share
  // its ID with one whose guid is the joined text.
  domain::FeedItem noGuid;
  noGuid.url = "ab";
  noGuid.title = "c";
  domain::FeedItem split = noGuid;
  split.url = "a";
  split.title = "bc";
  domain::FeedItem guidABC;
  guidABC.guid = "abc";
  EXPECT_EQ(feedID(noGuid), feedID(split));  // address immediately followed by title
  EXPECT_EQ(feedID(noGuid), feedID(guidABC));
  split.title = "bd";
  EXPECT_NE(feedID(noGuid), feedID(split));
  // A changed title alone changes the ID, and the result stays non-negative.
  EXPECT_GE(feedID(split), 0);
}

TEST(FeedText, FeedRow) {
  // Noon on 9 Mar 2024 is now, so 11:55 shows as 5m and 09:00 as 3h in Meta.
  base::SetClockForTest([] { return at("2024-03-09T12:00:00Z").ToSystem(); });
  struct Case {
    const char* name;
    std::string summary, source;
    std::optional<base::Time> published;
    std::string sub, meta;
  };
  // The boundary: a summary becomes Sub only when its plain text is at least 24 characters,
  // counted after markup and entities are removed, so <p>+23+</p> stays hidden while 23 characters
  // plus "&amp;" make 24 and show.
  const std::string s23(23, 'x');
  const std::string s24(24, 'x');
  // Meta joins the source and the age with two spaces and drops whichever is missing; control
  // bytes in Sub and Meta come out in caret form, ESC as ^[ and BEL as ^G.
  const Case cases[] = {
      {"23 characters are too few", s23, "Src", std::nullopt, "", "Src"},
      {"24 are shown", s24, "", at("2024-03-09T11:55:00Z"), s24, "5m"},
      {"counted as plain text", "<p>" + s23 + "</p>", "Src", at("2024-03-09T09:00:00Z"), "",
       "Src  3h"},
      {"markup and entities go", "<b>" + s23 + "&amp;</b>", "", std::nullopt, s23 + "&", ""},
      {"control characters shown", "\x1b[2J" + s24, "S\x1b]52;c;eA==\x07", std::nullopt,
       "^[[2J" + s24, "S^[]52;c;eA==^G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The title literal is split so the \x9b escape ends before "1m"; as a lone byte it is invalid
    // UTF-8 and Title shows U+FFFD instead.
    domain::FeedItem a = article("g");
    a.title =
        "T\x9b"
        "1m";
    a.summary = c.summary;
    a.source_title = c.source;
    a.published_at = c.published;
    a.tags = std::vector<std::string>{"news", "tech"};
    // Done mirrors is_read; Fav stays false because is_favorite is not set in this loop.
    a.is_read = true;
    Item row = feedRow(a);
    EXPECT_EQ(row.ID, feedID(a));
    EXPECT_EQ(row.Ref, "");
    EXPECT_EQ(row.Title, "T\uFFFD1m");
    EXPECT_EQ(row.Sub, c.sub);
    EXPECT_EQ(row.Meta, c.meta);
    EXPECT_EQ(row.Tags, (std::vector<std::string>{"news", "tech"}));
    EXPECT_TRUE(row.Done);
    EXPECT_FALSE(row.Fav);
  }
  // Removes the pinned clock so later tests read real time.
  base::SetClockForTest(nullptr);
}

TEST(FeedText, ArticleBodyKeysSortedAndOptionalMembersLeftOut) {
  domain::FeedItem a = article("g1", "T");
  a.summary = "S";
  a.content = "<p>C</p>";
  a.author = "A";
  a.image_url = "https://example.com/i.png";
  a.source_id = 9;
  a.source_title = "Src";
  a.tags = std::vector<std::string>{};
  a.published_at = at("2024-03-09T07:05:00.500+01:00");
  a.is_favorite = true;
  a.favorite_id = 4;
  EXPECT_EQ(
      base::EncodeCompact(articleBody(a)),
      R"({"author":"A","content":"\u003cp\u003eC\u003c/p\u003e","guid":"g1",)"
      R"("image_url":"https://example.com/i.png","published_at":"2024-03-09T07:05:00.5+01:00",)"
      R"("source_id":9,"source_title":"Src","summary":"S","tags":[],"title":"T",)"
      R"("url":"https://example.com/g1"})");

  // A saved article re-saved from the saved list: no image, no source id, its own tags.
  domain::FeedFavorite f;
  f.id = 31;
  f.source_id = 9;
  f.guid = "g1";
  f.title = "T";
  f.url = "u";
  f.image_url = "https://example.com/i.png";
  // savedArticle marks the result as saved under the favourite's id and leaves it unread; the
  // image address and source id are not carried over.
  const domain::FeedItem again = savedArticle(f);
  EXPECT_TRUE(again.is_favorite);
  EXPECT_EQ(again.favorite_id, 31);
  EXPECT_FALSE(again.is_read);
  // Unlike the [] above, unset tags are sent as null, and with no published time and no source id
  // those keys are left out entirely.
  EXPECT_EQ(base::EncodeCompact(articleBody(again)),
            R"({"author":"","content":"","guid":"g1","image_url":"","source_title":"",)"
            R"("summary":"","tags":null,"title":"T","url":"u"})");
}

TEST(FeedText, ArticleDetail) {
  // Dates render in local time: 23:30 at -02:00 is 01:30 UTC, so with TZ=UTC the meta line reads
  // 10 Mar 2024 rather than 9 Mar.
  UTCZone utc;
  const std::string placeholder =
      htmlToText(kNoteStyle.Render("(no text — press o to open it in a browser)"));
  struct Case {
    const char* name;
    std::string source, author;
    std::optional<base::Time> published;
    std::string url, text, want;
  };
  // Layout: an optional styled meta line of source, author and date joined by "  ·  ", an address
  // line present even when empty, a blank line, then the text as plain text. The placeholder
  // appears only when the raw text is empty, not when stripping leaves nothing.
  const Case cases[] = {
      {"every meta part", "Src", "Ann", at("2024-03-09T23:30:00-02:00"), "https://x/1",
       "<p>Body &amp; more</p>",
       kSubStyle.Render("Src  ·  Ann  ·  10 Mar 2024") + "\n" + kMetaStyle.Render("https://x/1") +
           "\n\nBody & more"},
      {"no meta line, address line even when empty", "", "", std::nullopt, "", "text",
       kMetaStyle.Render("") + "\n\ntext"},
      {"only markup: an empty text, no placeholder", "", "Ann", std::nullopt, "u", "<img src=x>",
       kSubStyle.Render("Ann") + "\n" + kMetaStyle.Render("u") + "\n\n"},
      {"no text at all: the placeholder", "", "", std::nullopt, "u", "",
       kMetaStyle.Render("u") + "\n\n" + placeholder},
      {"feed text cannot drive the terminal", "S\x1b[31m", "", std::nullopt, "u\x1b]52;c;eA==\x07",
       "a\x9b"
       "2Jb\x1b[H",
       kSubStyle.Render("S^[[31m") + "\n" + kMetaStyle.Render("u^[]52;c;eA==^G") +
           "\n\na\uFFFD2Jb^[[H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::FeedItem a;
    a.source_title = c.source;
    a.author = c.author;
    a.published_at = c.published;
    a.url = c.url;
    EXPECT_EQ(articleDetail(a, c.text), c.want);
  }
}

class FeedSourceTest : public testing::Test {
 protected:
  // Gives the client tokens and user id 7 directly from a config value.
  std::unique_ptr<client::Client> newClient(const std::string& server) {
    config::File f;
    f.Server = server;
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    f.User.id = 7;
    return std::make_unique<client::Client>(std::move(f));
  }

  // A stream whose one page holds the articles.
  void answerStream(const std::vector<domain::FeedItem>& articles) {
    std::string items;
    for (const auto& a : articles) {
      items += (items.empty() ? "" : ",") + articleJSON(a);
    }
    // Total is fixed at 1 whatever the count; tests built on this answer do not check it.
    server_.Answer("GET", "/v1/feeds/items", {200, R"({"items":[)" + items + R"(],"total":1})"});
  }

  // A stream source whose first page has been loaded with the articles.
  std::unique_ptr<Source> loaded(const std::vector<domain::FeedItem>& articles) {
    // The Fetch matters: a source refuses rows it has not fetched in this run, as
    // RowsNotLoadedThisRunCannotBeUsed shows.
    answerStream(articles);
    auto src = NewFeedSource(*client_, false, "");
    auto page = src->Fetch(ctx_, 0, 100);
    EXPECT_TRUE(page) << page.error().Message();
    return src;
  }

  // Paths of the requests made since before, with the method.
  std::vector<std::string> sentSince(size_t before) const {
    std::vector<std::string> out;
    const auto all = server_.Requests();
    for (size_t i = before; i < all.size(); ++i) {
      out.push_back(all[i].method + " " + all[i].path);
    }
    return out;
  }

  // Members initialise in declaration order: the temp dir exists before the guards point
  // KIVO_CONFIG and XDG_CACHE_HOME into it, KIVO_NO_CACHE is cleared so caching is on, and server_
  // is running before client_ reads its URL.
  testsupport::TempDir dir_;
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  EnvGuard cache_{"XDG_CACHE_HOME", dir_.Join("cache").c_str()};
  EnvGuard cacheOn_{"KIVO_NO_CACHE", nullptr};
  FakeServer server_;
  base::Context ctx_;
  std::unique_ptr<client::Client> client_ = newClient(server_.URL());
};

// The stream view can save, open and mark read but not delete, and its toggle is labelled as a
// read mark.
TEST_F(FeedSourceTest, NamesAndCapabilities) {
  auto stream = NewFeedSource(*client_, false, "");
  auto saved = NewFeedSource(*client_, true, "tech");
  EXPECT_EQ(stream->Name(), "Feed");
  EXPECT_EQ(saved->Name(), "Saved articles");
  EXPECT_NE(capability<Favoriter>(*stream), nullptr);
  EXPECT_NE(capability<Opener>(*stream), nullptr);
  EXPECT_NE(capability<Toggler>(*stream), nullptr);
  EXPECT_EQ(capability<Deleter>(*stream), nullptr);
  EXPECT_EQ(toggleHint(*stream), "space read");
}

TEST_F(FeedSourceTest, StreamPagesFollowTheCursor) {
  std::vector<std::string> answers = {
      R"({"items":[)" + articleJSON(article("1")) + R"(],"total":250,"next_cursor":"c/2"})",
      R"({"message":"down"})",
      R"({"items":[)" + articleJSON(article("2")) + "," + articleJSON(article("3")) +
          R"(],"total":250})",
      R"({"items":[],"total":0,"next_cursor":"c3"})",
  };
  // Each request takes the next answer in order; the counter is atomic because the handler is
  // called from the fake server rather than the test body.
  std::atomic<size_t> next = 0;
  server_.Handle("GET", "/v1/feeds/items", [&](const Recorded&) {
    const size_t i = next++;
    // Index 1 is the only failure, answered with status 500.
    return Reply{i == 1 ? 500 : 200, answers[i]};
  });
  auto src = NewFeedSource(*client_, false, "a b");
  struct Step {
    int offset;
    const char* path;
    bool ok;
    int64_t total;
    size_t rows;
  };
  // Traced: step 1 stores cursor c/2 and reports the service's 250; step 2 fails, yet step 3 still
  // sends c/2, encoded as c%2F2; step 3's answer has no next_cursor, so Total becomes offset plus
  // rows, 100 + 2 = 102; step 4 at offset 0 sends no cursor. Query keys come in alphabetical order
  // and the tag "a b" is encoded as a+b.
  const Step steps[] = {
      {0, "/v1/feeds/items?limit=100&tag=a+b", true, 250, 1},  // a cursor: the service's total
      {0, "/v1/feeds/items?limit=100&tag=a+b", false, 0, 0},   // a failure keeps the cursor
      {100, "/v1/feeds/items?cursor=c%2F2&limit=100&tag=a+b", true, 102, 2},  // the end
      {0, "/v1/feeds/items?limit=100&tag=a+b", true, 0, 0},  // offset 0 starts over
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.path);
    const size_t before = server_.Requests().size();
    auto page = src->Fetch(ctx_, s.offset, 100);
    ASSERT_EQ(sentSince(before), std::vector<std::string>{std::string("GET ") + s.path});
    ASSERT_EQ(static_cast<bool>(page), s.ok);
    if (s.ok) {
      EXPECT_EQ(page->Total, s.total);
      EXPECT_EQ(page->Items.size(), s.rows);
    } else {
      EXPECT_EQ(page.error().Message(), "http 500: down");
    }
  }
  // Articles seen on earlier pages stay openable.
  EXPECT_EQ(capability<Opener>(*src)->URL(feedRow(article("1"))), "https://example.com/1");
}

TEST_F(FeedSourceTest, SavedListComesInOnePiece) {
  server_.Answer("GET", "/v1/feeds/favorites",
                 {200, R"([{"id":31,"source_id":9,"guid":"g","title":"Kept","url":"u",)"
                       R"("image_url":"i","tags":["x"]}])"});
  auto saved = NewFeedSource(*client_, true, "");
  auto tagged = NewFeedSource(*client_, true, "a&b");

  // Offset 50 on a saved source gives an empty Page and sends nothing; the whole list comes from
  // the offset-0 fetch.
  size_t before = server_.Requests().size();
  auto page = saved->Fetch(ctx_, 50, 100);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, Page{});
  EXPECT_EQ(sentSince(before), std::vector<std::string>{});

  page = saved->Fetch(ctx_, 0, 100);
  ASSERT_TRUE(page) << page.error().Message();
  // The favourites answer is a bare array with no total, so Total is its length, and its row is
  // marked as saved.
  EXPECT_EQ(page->Total, 1);
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_TRUE(page->Items[0].Fav);
  EXPECT_EQ(page->Items[0].Tags, std::vector<std::string>{"x"});
  // No limit is sent for the saved list; the tag "a&b" is percent-encoded so the & stays inside
  // the value.
  ASSERT_TRUE(tagged->Fetch(ctx_, 0, 30));
  // The client's URL canonicalisation drops the question mark of an empty query.
  EXPECT_EQ(sentSince(before), (std::vector<std::string>{"GET /v1/feeds/favorites",
                                                         "GET /v1/feeds/favorites?tag=a%26b"}));
}

TEST_F(FeedSourceTest, DetailEnrichesArticlesWithoutContent) {
  domain::FeedItem full = article("full");
  full.content = "  <p>Full text</p> ";
  full.summary = "sum";
  domain::FeedItem teaser = article("teaser");
  teaser.summary = " <i>Teaser</i> ";
  domain::FeedItem bare = article("bare");
  bare.url = "";
  bare.summary = "only summary";
  auto src = loaded({full, teaser, bare});
  std::string enrich;
  // The handler reads enrich by reference at request time, so each case's setting applies; an
  // empty value answers 502.
  server_.Handle("GET", "/v1/feeds/enrich", [&enrich](const Recorded&) {
    return enrich.empty() ? Reply{502, R"({"message":"fetch failed"})"} : Reply{200, enrich};
  });
  struct Case {
    const char* name;
    const domain::FeedItem* a;
    std::string enrich;
    std::vector<std::string> sent;
    std::string text;
  };
  const std::string ask = "GET /v1/feeds/enrich?url=https%3A%2F%2Fexample.com%2Fteaser";
  // Only articles with no content of their own and a non-empty address ask the enrich endpoint.
  // Its content wins when not blank after trimming, then its summary; on failure the article's own
  // summary is used. Results are stripped of markup and trimmed.
  const Case cases[] = {
      {"own content: nothing asked", &full, R"({"content":"x"})", {}, "Full text"},
      {"enriched content",
       &teaser,
       R"({"content":" <p>Fetched</p> ","summary":"s"})",
       {ask},
       "Fetched"},
      {"asked again: nothing is remembered", &teaser, R"({"content":"Again"})", {ask}, "Again"},
      {"enriched summary", &teaser, R"({"content":"  ","summary":" Short "})", {ask}, "Short"},
      {"enrich failure falls back to the summary", &teaser, "", {ask}, "Teaser"},
      {"no address: nothing asked", &bare, R"({"content":"x"})", {}, "only summary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enrich = c.enrich;
    const size_t before = server_.Requests().size();
    auto text = src->Detail(ctx_, feedID(*c.a));
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(sentSince(before), c.sent);
    // Only the text after the last line feed is compared: the body below articleDetail's address
    // line and blank line.
    EXPECT_EQ(text->substr(text->rfind('\n') + 1), c.text);
  }
}

TEST_F(FeedSourceTest, RowsNotLoadedThisRunCannotBeUsed) {
  auto src = NewFeedSource(*client_, false, "");
  const Item row = feedRow(article("cached"));
  // Save writes the row to this view's cache, so Cached returns it, but the source has not fetched
  // it in this run.
  src->Save({row});
  ASSERT_EQ(src->Cached(), std::vector<Item>{row});
  auto detail = src->Detail(ctx_, row.ID);
  auto fav = capability<Favoriter>(*src)->Favorite(ctx_, row);
  auto read = capability<Toggler>(*src)->Toggle(ctx_, row);
  // All three actions fail with the same message before any request; the Opener returns an empty
  // address instead of an error.
  for (const base::Error* err : {&detail.error(), &fav.error(), &read.error()}) {
    EXPECT_EQ(err->Message(), "article is no longer in the list");
  }
  EXPECT_EQ(capability<Opener>(*src)->URL(row), "");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FeedSourceTest, FavoriteAndReadMarksFollowTheServiceRecords) {
  domain::FeedItem plain = article("plain");
  domain::FeedItem markedNoIDs = article("marked");
  markedNoIDs.is_favorite = true;
  markedNoIDs.is_read = true;
  domain::FeedItem withIDs = article("ids");
  withIDs.is_favorite = true;
  withIDs.favorite_id = 12;
  withIDs.is_read = true;
  withIDs.read_id = 13;
  auto src = loaded({plain, markedNoIDs, withIDs});
  server_.Answer("POST", "/v1/feeds/favorites", {201, R"({"id":77})"});
  server_.Answer("POST", "/v1/feeds/reads", {201, R"({"id":88})"});
  for (const char* path : {"/v1/feeds/favorites/12", "/v1/feeds/favorites/77", "/v1/feeds/reads/13",
                           "/v1/feeds/reads/88"}) {
    server_.Answer("DELETE", path, {204, ""});
  }
  auto* favoriter = capability<Favoriter>(*src);
  auto* toggler = capability<Toggler>(*src);
  struct Case {
    const char* name;
    const domain::FeedItem* a;
    bool read;  // Toggle rather than Favorite
    std::string sent;
    bool on;
  };
  // Each row is rebuilt from the unchanged article, so plain's second row still says not saved;
  // the DELETE with id 77 shows the source follows its own record of the POST answer, not the
  // row's flags. An article flagged without an id is posted again rather than deleted.
  const Case cases[] = {
      {"save", &plain, false, "POST /v1/feeds/favorites", true},
      {"unsave with the new id", &plain, false, "DELETE /v1/feeds/favorites/77", false},
      {"saved without an id: saved again", &markedNoIDs, false, "POST /v1/feeds/favorites", true},
      {"unsave", &withIDs, false, "DELETE /v1/feeds/favorites/12", false},
      {"mark read", &plain, true, "POST /v1/feeds/reads", true},
      {"mark unread with the new id", &plain, true, "DELETE /v1/feeds/reads/88", false},
      {"read without an id: marked again", &markedNoIDs, true, "POST /v1/feeds/reads", true},
      {"mark unread", &withIDs, true, "DELETE /v1/feeds/reads/13", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server_.Requests().size();
    const Item row = feedRow(*c.a);
    auto got = c.read ? toggler->Toggle(ctx_, row) : favoriter->Favorite(ctx_, row);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(sentSince(before), std::vector<std::string>{c.sent});
    EXPECT_EQ(got->ID, row.ID);
    // got is the updated row: same ID, with Done or Fav set to the new state.
    EXPECT_EQ(c.read ? got->Done : got->Fav, c.on);
  }
  const auto posted = server_.RequestsTo("POST", "/v1/feeds/favorites");
  ASSERT_FALSE(posted.empty());
  // The first favourite POST carries articleBody of the article as fetched.
  EXPECT_EQ(posted[0].body, base::EncodeCompact(articleBody(plain)));
}

TEST_F(FeedSourceTest, AFailedChangeKeepsTheArticle) {
  domain::FeedItem a = article("a");
  auto src = loaded({a});
  server_.Answer("POST", "/v1/feeds/favorites", {500, R"({"message":"nope"})"});
  auto got = capability<Favoriter>(*src)->Favorite(ctx_, feedRow(a));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "http 500: nope");
  // Still not a favourite: the next press saves again.
  server_.Answer("POST", "/v1/feeds/favorites", {201, R"({"id":5})"});
  got = capability<Favoriter>(*src)->Favorite(ctx_, feedRow(a));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Fav);
  // Two POSTs in total: the failed one recorded no id, so the second press posted instead of
  // deleting.
  EXPECT_EQ(server_.RequestsTo("POST", "/v1/feeds/favorites").size(), 2u);
}

TEST_F(FeedSourceTest, ResavingFromTheSavedListSendsNoImageOrSourceID) {
  server_.Answer("GET", "/v1/feeds/favorites",
                 {200, R"([{"id":31,"source_id":9,"guid":"g","title":"Kept","url":"u",)"
                       R"("image_url":"i","tags":null}])"});
  server_.Answer("DELETE", "/v1/feeds/favorites/31", {204, ""});
  server_.Answer("POST", "/v1/feeds/favorites", {201, R"({"id":32})"});
  auto src = NewFeedSource(*client_, true, "");
  auto page = src->Fetch(ctx_, 0, 100);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  auto* favoriter = capability<Favoriter>(*src);
  // The saved row unsaves first, deleting favourite 31; the returned row is then saved again with
  // a single POST.
  auto off = favoriter->Favorite(ctx_, page->Items[0]);
  ASSERT_TRUE(off) << off.error().Message();
  EXPECT_FALSE(off->Fav);
  auto on = favoriter->Favorite(ctx_, *off);
  ASSERT_TRUE(on) << on.error().Message();
  EXPECT_TRUE(on->Fav);
  const auto posted = server_.RequestsTo("POST", "/v1/feeds/favorites");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body,
            R"({"author":"","content":"","guid":"g","image_url":"","source_title":"",)"
            R"("summary":"","tags":null,"title":"Kept","url":"u"})");
}

TEST_F(FeedSourceTest, CacheKeepsAHundredRowsPerView) {
  auto stream = NewFeedSource(*client_, false, "");
  auto tagged = NewFeedSource(*client_, false, "tech");
  auto saved = NewFeedSource(*client_, true, "");
  EXPECT_TRUE(stream->Cached().empty());
  std::vector<Item> rows;
  for (int i = 0; i < 150; ++i) {
    rows.push_back(feedRow(article(std::to_string(i))));
  }
  rows[0].Title = "\x1b]52;c;eA==\x07";  // a cache file anyone could have written
  stream->Save(rows);
  auto kept = stream->Cached();
  // Of 150 rows the first 100 are kept, in order; rows[99] is the last one kept.
  ASSERT_EQ(kept.size(), 100u);
  // Reading back turns the control bytes into caret form, so a written cache cannot drive the
  // terminal.
  EXPECT_EQ(kept[0].Title, "^[]52;c;eA==^G");
  EXPECT_EQ(kept[99], rows[99]);
  // Each view keeps its own cache: the tagged stream and the saved list see nothing of this Save.
  EXPECT_TRUE(tagged->Cached().empty());
  EXPECT_TRUE(saved->Cached().empty());
}

TEST_F(FeedSourceTest, OverlappingCallsShareTheArticles) {
  std::vector<domain::FeedItem> articles;
  for (int i = 0; i < 20; ++i) {
    articles.push_back(article(std::to_string(i)));
  }
  auto src = loaded(articles);
  server_.Answer("POST", "/v1/feeds/reads", {201, R"({"id":1})"});
  std::atomic<int> failed = 0;
  std::vector<std::thread> threads;
  // One thread refetches the page five times while three others mark disjoint articles read,
  // thread t taking t, t+3, t+6 and so on; every call must succeed.
  threads.emplace_back([&] {
    for (int i = 0; i < 5; ++i) {
      failed += src->Fetch(ctx_, 0, 100) ? 0 : 1;
    }
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); i < articles.size(); i += 3) {
        failed += capability<Toggler>(*src)->Toggle(ctx_, feedRow(articles[i])) ? 0 : 1;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace tui
