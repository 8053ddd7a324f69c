/*
 * Tests the entries API over HTTP on the RecordsTest fixture: create, read, list with filters and
 * paging, patch, tag replacement, delete and full-text search. Each is checked through status
 * codes and exact JSON bodies, and through the raw response text where member order matters.
 * EntriesTest adds helpers for ids and search, and a way to insert entries through the store
 * directly. ListFilterTest and SearchTest build fixed data sets on top of it. Times read
 * 2026-12-16T07:29:27Z until a test advances the clock, so timestamps and newest-first orders are
 * exact.
 */
#include "kivod/store/entries.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apitypes/entry.h"
#include "kivod/store/records.h"
#include "records_fixture.h"

namespace kivodtest {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Extends the record fixture with helpers that read ids from answers, insert entries without HTTP,
// and run searches as a chosen user.
class EntriesTest : public RecordsTest {
 protected:
  // The ids of the items of a list answer, or of a search answer, in order.
  static std::vector<int64_t> ids(const json& items) {
    std::vector<int64_t> out;
    for (const auto& e : items) {
      out.push_back(e["id"].get<int64_t>());
    }
    return out;
  }

  // Adds n entries for the user through the store, bypassing HTTP.
  void addThroughStore(int64_t user_id, int n, const std::string& text) {
    for (int i = 0; i < n; ++i) {
      apitypes::CreateEntryRequest req;
      req.kind = "note";
      req.title = "bulk " + std::to_string(i);
      req.plain_text = text;
      // Writing inside WithDatabase with the fixture clock's time makes these entries sort with
      // those made over HTTP. A failed ASSERT only leaves this helper, and the calling test goes
      // on.
      auto e = svc_.GetStore().WithDatabase([&](kivod::Database& db) {
        return kivod::CreateEntry(db, user_id, req, svc_.GetClock().Now());
      });
      ASSERT_TRUE(e) << e.error().Message();
    }
  }

  std::vector<int64_t> search(const std::string& q, const std::string& token = "") {
    // An empty token means alice. The query is escaped so that spaces, quotes and other syntax in
    // q reach the server as typed.
    Answer a =
        Call(token.empty() ? alice_ : token, "GET", "/v1/entries/search?q=" + QueryEscape(q));
    EXPECT_EQ(a.status, 200) << q << ": " << a.raw;
    EXPECT_TRUE(a.body.is_array()) << a.raw;
    return ids(a.body);
  }
};

TEST_F(EntriesTest, CreateAnswersTheWholeEntry) {
  json payload = {{"text", "call the plumber"}};
  // Every optional field is sent as null or empty, and each must be accepted as absent.
  Answer a = Call(alice_, "POST", "/v1/entries",
                  {{"folder_id", nullptr},
                   {"kind", "todo"},
                   {"title", "call the plumber"},
                   {"payload", payload},
                   {"plain_text", "call the plumber"},
                   {"blocks", nullptr},
                   {"tag_ids", nullptr},
                   {"tag_source", ""}});
  ASSERT_EQ(a.status, 201) << a.raw;
  json want = {{"id", 1},
               {"folder_id", nullptr},
               {"kind", "todo"},
               {"title", "call the plumber"},
               {"payload", payload},
               {"plain_text", "call the plumber"},
               {"is_favorite", false},
               {"is_done", false},
               {"created_at", "2026-12-16T07:29:27Z"},
               {"updated_at", "2026-12-16T07:29:27Z"}};
  EXPECT_EQ(a.body, want);
  // A parsed nlohmann::json object keeps no member order, so the raw text is checked to pin the
  // order on the wire, starting with id, folder_id and kind.
  EXPECT_EQ(a.raw.find("{\"id\":1,\"folder_id\":null,\"kind\":\"todo\","), 0u) << a.raw;
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/1").body, want);

  // A body without a payload stores none, answered as null.
  json bare = CreateEntry({{"kind", "note"}});
  EXPECT_EQ(bare["payload"], json(nullptr));
  EXPECT_EQ(bare["title"], json(""));
  // With no tags or blocks, those keys are left out rather than sent empty.
  EXPECT_FALSE(bare.contains("tags"));
  EXPECT_FALSE(bare.contains("blocks"));
}

TEST_F(EntriesTest, CreateChecksTheRequest) {
  int64_t mine = CreateTag("Mine")["id"];
  int64_t bobs = CreateTag("Bob's", std::nullopt, bob_)["id"];
  // Semantic errors answer 422 with a fixed message, and kind is case-sensitive. A value of the
  // wrong JSON type answers 400, with a message only checked to be a string. A non-empty block
  // list is refused, but a bad block type gets its own message first.
  struct Case {
    std::string label;
    json body;
    int status;
    std::string message;
  } cases[] = {
      {"no kind", {{"title", "x"}}, 422, "kind must be one of note, word, grammar, todo"},
      {"unknown kind", {{"kind", "memo"}}, 422, "kind must be one of note, word, grammar, todo"},
      {"kind in upper case",
       {{"kind", "Note"}},
       422,
       "kind must be one of note, word, grammar, todo"},
      {"missing tag", {{"kind", "note"}, {"tag_ids", {mine, 999}}}, 422, "unknown tag id 999"},
      {"another user's tag",
       {{"kind", "note"}, {"tag_ids", {bobs}}},
       422,
       "unknown tag id " + std::to_string(bobs)},
      {"unknown tag source",
       {{"kind", "note"}, {"tag_ids", {mine}}, {"tag_source", "robot"}},
       422,
       "tag_source must be empty or one of manual, llm"},
      {"blocks",
       {{"kind", "note"}, {"blocks", {{{"block_type", "text"}, {"payload", "x"}}}}},
       422,
       "blocks are not supported"},
      {"bad block type",
       {{"kind", "note"}, {"blocks", {{{"block_type", "video"}}}}},
       422,
       "blocks[0].block_type must be one of text, drawing, image"},
      {"title not a string", {{"kind", "note"}, {"title", 5}}, 400, ""},
      {"tag ids not integers", {{"kind", "note"}, {"tag_ids", {"a"}}}, 400, ""},
  };
  // "missing tag" lists a valid tag before the bad one, so the total of 0 read after the loop
  // shows that a create failing halfway leaves no entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = Call(alice_, "POST", "/v1/entries", c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (!c.message.empty()) {
      EXPECT_EQ(a.body, json({{"message", c.message}}));
    } else {
      EXPECT_TRUE(a.body["message"].is_string()) << a.raw;
    }
  }
  // Nothing was saved, not even by the requests that failed half-way.
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries").body["total"], json(0));
  // An empty block list is no block.
  EXPECT_EQ(
      Call(alice_, "POST", "/v1/entries", {{"kind", "note"}, {"blocks", json::array()}}).status,
      201);
}

TEST_F(EntriesTest, PayloadKeepsItsMemberOrder) {
  // Sent as raw text so the server sees this exact member order and nesting, which json
  // serialisation here would re-sort.
  const std::string payload =
      R"({"zeta":1,"alpha":{"y":[1,"b",{"k":null}],"b":true},"mid":"x","e":1.5})";
  Answer a = CallRaw(alice_, "POST", "/v1/entries", R"({"kind":"word","payload":)" + payload + "}");
  ASSERT_EQ(a.status, 201) << a.raw;
  // The trailing comma shows another member follows, and the payload comes back byte for byte in
  // the create answer, the single read and the list alike.
  EXPECT_NE(a.raw.find("\"payload\":" + payload + ","), std::string::npos) << a.raw;
  Answer got = Call(alice_, "GET", "/v1/entries/" + a.body["id"].dump());
  EXPECT_NE(got.raw.find("\"payload\":" + payload + ","), std::string::npos) << got.raw;
  Answer list = Call(alice_, "GET", "/v1/entries");
  EXPECT_NE(list.raw.find("\"payload\":" + payload + ","), std::string::npos) << list.raw;

  // Non-object payloads (a string, an array, a number and null) are stored and returned as given
  // too.
  for (const std::string& other : {std::string("\"just text\""), std::string("[3,2,1]"),
                                   std::string("42"), std::string("null")}) {
    SCOPED_TRACE(other);
    a = CallRaw(alice_, "POST", "/v1/entries", R"({"kind":"note","payload":)" + other + "}");
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_NE(a.raw.find("\"payload\":" + other + ","), std::string::npos) << a.raw;
  }
}

TEST_F(EntriesTest, TagsCarryTheirSourceAndOrder) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  // The repeated proj is dropped and keeps its first place, so two tags come back with proj first.
  // An empty tag_source is stored as "manual".
  json tagged =
      CreateEntry({{"kind", "note"}, {"tag_ids", {proj, work, proj}}, {"tag_source", ""}});
  ASSERT_EQ(tagged["tags"].size(), 2u) << tagged;
  // A child's slug joins its parent's, "work/proj", and each tag carries the source it was
  // attached with.
  EXPECT_EQ(tagged["tags"][0], json({{"id", proj},
                                     {"parent_tag_id", work},
                                     {"name", "Proj"},
                                     {"slug", "work/proj"},
                                     {"color", nullptr},
                                     {"instructions", ""},
                                     {"created_at", "2026-12-16T07:29:27Z"},
                                     {"source", "manual"}}));
  EXPECT_EQ(tagged["tags"][1]["id"], json(work));

  json chosen = CreateEntry({{"kind", "note"}, {"tag_ids", {work}}, {"tag_source", "llm"}});
  EXPECT_EQ(chosen["tags"][0]["source"], json("llm"));

  // An empty tag_ids list attaches nothing and leaves the tags key out.
  json none = CreateEntry({{"kind", "note"}, {"tag_ids", json::array()}});
  EXPECT_FALSE(none.contains("tags")) << none;
}

TEST_F(EntriesTest, ListIsNewestFirstWithFiltersAndTotal) {
  int64_t e1 = CreateEntry({{"kind", "note"}})["id"];
  svc_.GetClock().Advance(seconds(1));
  int64_t e2 = CreateEntry({{"kind", "todo"}})["id"];
  svc_.GetClock().Advance(seconds(1));
  int64_t e3 = CreateEntry({{"kind", "note"}})["id"];
  int64_t e4 = CreateEntry({{"kind", "word"}})["id"];  // same time as e3: the higher id first
  svc_.GetClock().Advance(seconds(1));
  int64_t e5 = CreateEntry({{"kind", "note"}})["id"];
  CreateEntry({{"kind", "note"}}, bob_);
  // With e3 and e4 created in the same second, the newest-first order is e5, e4, e3, e2, e1.
  // kind=note keeps e5, e3 and e1, and total counts all three even when limit and offset cut the
  // page. A limit of 0 or below falls back to the default, an empty kind filters nothing, and an
  // unknown kind matches nothing. The malformed values below fail with 400.
  struct Case {
    std::string query;
    std::vector<int64_t> ids;
    int64_t total;
  } cases[] = {
      {"", {e5, e4, e3, e2, e1}, 5},
      {"?kind=note", {e5, e3, e1}, 3},
      {"?kind=note&limit=2", {e5, e3}, 3},
      {"?kind=note&limit=2&offset=2", {e1}, 3},
      {"?limit=2&offset=1", {e4, e3}, 5},
      {"?offset=10", {}, 5},
      {"?kind=memo", {}, 0},
      {"?kind=", {e5, e4, e3, e2, e1}, 5},
      {"?limit=0", {e5, e4, e3, e2, e1}, 5},
      {"?limit=-3", {e5, e4, e3, e2, e1}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Call(alice_, "GET", "/v1/entries" + c.query);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(ids(a.body["items"]), c.ids);
    EXPECT_EQ(a.body["total"], json(c.total));
    // The raw body must begin with the items member.
    EXPECT_EQ(a.raw.rfind("{\"items\":", 0), 0u) << a.raw;
  }
  struct Bad {
    std::string query;
    std::string message;
  } bad[] = {
      {"?limit=abc", "limit must be an integer"},
      {"?limit=5x", "limit must be an integer"},
      {"?offset=-1", "offset must be a non-negative integer"},
      {"?offset=x", "offset must be a non-negative integer"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.query);
    Answer a = Call(alice_, "GET", "/v1/entries" + c.query);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, json({{"message", c.message}}));
  }
}

// Five entries of alice an hour apart (the last a day later) and one of bob's, for the list
// filters.
class ListFilterTest : public EntriesTest {
 protected:
  // The five entries are created an hour apart, the last a day further on, as the times beside
  // them show. fav_word_ is tagged home then work, an order the tag check after the cases relies
  // on.
  void SetUp() override {
    EntriesTest::SetUp();
    work_ = CreateTag("Work")["id"];
    home_ = CreateTag("Home")["id"];
    bobs_tag_ = CreateTag("Work", std::nullopt, bob_)["id"];
    note_ = add({{"kind", "note"}, {"tag_ids", {work_}}}, true, false);  // 07:29:27Z
    advance(std::chrono::hours(1));
    open_ = add({{"kind", "todo"}, {"tag_ids", {work_}}}, false, false);  // 08:29:27Z
    advance(std::chrono::hours(1));
    done_ = add({{"kind", "todo"}}, false, true);  // 09:29:27Z
    advance(std::chrono::hours(1));
    fav_word_ = add({{"kind", "word"}, {"tag_ids", {home_, work_}}}, true, false);  // 10:29:27Z
    advance(std::chrono::hours(24));
    word_ = add({{"kind", "word"}}, false, false);  // 2026-12-17T10:29:27Z
    // Bob's entry matches every filter but the user.
    CreateEntry({{"kind", "word"}, {"tag_ids", {bobs_tag_}}}, bob_);
  }

  // Moves the clock on, signing both users in again since their tokens expire meanwhile.
  void advance(std::chrono::hours d) {
    svc_.GetClock().Advance(d);
    alice_ = svc_.Login("alice", "s3cret-passw0rd")["access_token"];
    bob_ = svc_.Login("bob", "s3cret-passw0rd")["access_token"];
  }

  // Creates an entry with plain text and the flags given.
  int64_t add(json body, bool favorite, bool done) {
    // count_ numbers the titles and texts from 1 to 5 in creation order, so fav_word_ gets "long
    // text 4".
    body["title"] = "title " + std::to_string(++count_);
    body["plain_text"] = "long text " + std::to_string(count_);
    body["payload"] = {{"n", count_}};
    int64_t id = CreateEntry(body)["id"];
    // The flags are set by a separate PATCH after creation; an entry with neither flag needs none.
    if (favorite || done) {
      Answer a = Call(alice_, "PATCH", "/v1/entries/" + std::to_string(id),
                      {{"is_favorite", favorite}, {"is_done", done}});
      EXPECT_EQ(a.status, 200) << a.raw;
    }
    return id;
  }

  int count_ = 0;
  int64_t work_ = 0, home_ = 0, bobs_tag_ = 0;
  int64_t note_ = 0, open_ = 0, done_ = 0, fav_word_ = 0, word_ = 0;
};

TEST_F(ListFilterTest, FiltersCombineAndTotalCountsAllPages) {
  std::string work = std::to_string(work_);
  // Windows are half-open: after 08:29:27Z and before 10:29:27Z take open_ and done_ but not
  // fav_word_, made at exactly 10:29:27Z. The offset form is the same window, since 09:29:27+01:00
  // is 08:29:27Z and 05:29:27-05:00 is 10:29:27Z. The '+' is sent as %2B because a bare one in a
  // query reads as a space. Fractions count: after 08:29:27.0005Z drops open_.
  struct Case {
    std::string query;
    std::vector<int64_t> ids;
    int64_t total;
  } cases[] = {
      {"", {word_, fav_word_, done_, open_, note_}, 5},
      {"kind=todo&done=0", {open_}, 1},
      {"kind=todo&done=1", {done_}, 1},
      {"done=0", {word_, fav_word_, open_, note_}, 4},
      {"favorite=1", {fav_word_, note_}, 2},
      {"favorite=0", {word_, done_, open_}, 3},
      {"kind=word&favorite=1", {fav_word_}, 1},
      {"tag_id=" + work, {fav_word_, open_, note_}, 3},
      {"tag_id=" + work + "&kind=todo&done=0", {open_}, 1},
      {"tag_id=" + std::to_string(home_), {fav_word_}, 1},
      {"tag_id=" + work + "&limit=1&offset=1", {open_}, 3},
      {"tag_id=" + work + "&order_by=created_at&created_before=2026-12-16T10:29:27Z",
       {note_, open_},
       2},
      {"tag_id=" + work + "&favorite=1&brief=1", {fav_word_, note_}, 2},
      {"kind=word&limit=1", {word_}, 2},
      // The window is [created_after, created_before), in any offset.
      {"created_after=2026-12-16T08:29:27Z&created_before=2026-12-16T10:29:27Z", {done_, open_}, 2},
      {"created_after=2026-12-16T09:29:27%2B01:00&created_before=2026-12-16T05:29:27-05:00",
       {done_, open_},
       2},
      {"created_after=2026-12-16T08:29:27.0005Z", {word_, fav_word_, done_}, 3},
      {"created_before=2026-12-16T08:29:27.0005Z", {open_, note_}, 2},
      {"created_after=2026-12-17T00:00:00Z", {word_}, 1},
      {"created_before=2000-01-01T00:00:00Z", {}, 0},
      {"created_after=0001-01-01T00:00:00Z&created_before=9999-12-31T23:59:59Z",
       {word_, fav_word_, done_, open_, note_},
       5},
      // order_by=created_at lists oldest first.
      {"order_by=created_at", {note_, open_, done_, fav_word_, word_}, 5},
      {"order_by=created_at&limit=2&offset=1", {open_, done_}, 5},
      {"order_by=created_at&created_after=2026-12-16T00:00:00Z&created_before=2026-12-17T00:00:"
       "00Z&favorite=1",
       {note_, fav_word_},
       2},
      // Empty values filter nothing.
      {"kind=&done=&favorite=&tag_id=&created_after=&created_before=&order_by=&brief=",
       {word_, fav_word_, done_, open_, note_},
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Call(alice_, "GET", "/v1/entries?" + c.query);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(ids(a.body["items"]), c.ids);
    EXPECT_EQ(a.body["total"], json(c.total));
  }
  // The tags of a page are loaded together; each entry gets its own, in attachment order.
  json page = Call(alice_, "GET", "/v1/entries").body["items"];
  EXPECT_EQ(ids(page[1]["tags"]), (std::vector<int64_t>{home_, work_}));
  for (const json& item : page) {
    // Each list item equals the single read of the same entry, so the batch-loaded fields and tags
    // match the one-entry path.
    EXPECT_EQ(item, Call(alice_, "GET", "/v1/entries/" + item["id"].dump()).body);
  }
}

TEST_F(ListFilterTest, BriefEntriesLeaveOutThePlainText) {
  json full = Call(alice_, "GET", "/v1/entries?kind=word&favorite=1").body["items"][0];
  ASSERT_EQ(full["plain_text"], json("long text 4"));
  Answer a = Call(alice_, "GET", "/v1/entries?kind=word&favorite=1&brief=1");
  ASSERT_EQ(a.status, 200) << a.raw;
  json brief = a.body["items"][0];
  json want = full;
  // Brief mode only empties plain_text; every other member, tags included, matches the full item.
  want["plain_text"] = "";
  EXPECT_EQ(brief, want);  // title, payload, flags, times and tags all kept
  EXPECT_EQ(brief["tags"].size(), 2u);
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries?kind=word&favorite=1&brief=0").body["items"][0], full);
  // The one entry is always whole.
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/" + std::to_string(fav_word_)).body, full);
}

TEST_F(ListFilterTest, BadValuesNameTheirKey) {
  // Format errors are 400 and name their key. The time filters need a full RFC 3339 time with an
  // offset, so a bare date, a local time or a space instead of '+' fails. A well-formed tag_id
  // that is not the user's, including -1, is 404 rather than an empty list.
  struct Case {
    std::string query;
    int status;
    std::string message;
  } cases[] = {
      {"done=yes", 400, "done must be 0 or 1"},
      {"done=2", 400, "done must be 0 or 1"},
      {"favorite=true", 400, "favorite must be 0 or 1"},
      {"brief=yes", 400, "brief must be 0 or 1"},
      {"tag_id=work", 400, "tag_id must be an integer"},
      {"tag_id=1x", 400, "tag_id must be an integer"},
      {"created_after=2026-12-16", 400, "created_after: invalid RFC 3339 time"},
      {"created_after=2026-12-16T09:29:27", 400, "created_after: invalid RFC 3339 time"},
      {"created_after=2026-12-16T09:29:27%2001:00", 400, "created_after: invalid RFC 3339 time"},
      {"created_before=yesterday", 400, "created_before: invalid RFC 3339 time"},
      {"order_by=title", 400, "order_by must be created_at"},
      {"order_by=-created_at", 400, "order_by must be created_at"},
      {"limit=ten", 400, "limit must be an integer"},
      {"offset=-5", 400, "offset must be a non-negative integer"},
      // A tag that is not the user's fails rather than listing nothing.
      {"tag_id=" + std::to_string(bobs_tag_), 404, "tag not found"},
      {"tag_id=999", 404, "tag not found"},
      {"kind=word&tag_id=-1", 404, "tag not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Call(alice_, "GET", "/v1/entries?" + c.query);
    EXPECT_EQ(a.status, c.status) << a.raw;
    EXPECT_EQ(a.body, json({{"message", c.message}}));
  }
  // Bob can filter by his own tag, the same one alice was refused.
  EXPECT_EQ(Call(bob_, "GET", "/v1/entries?tag_id=" + std::to_string(bobs_tag_)).body["total"],
            json(1));
}

TEST_F(EntriesTest, ListLimitIsCapped) {
  // User 1 is alice, as the totals read through alice_ show. With 205 entries, limit=1000 is cut
  // to 200 items while total counts all 205, and no limit gives the default of 50.
  addThroughStore(1, 205, "bulk");
  Answer a = Call(alice_, "GET", "/v1/entries?limit=1000");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["items"].size(), 200u);
  EXPECT_EQ(a.body["total"], json(205));
  a = Call(alice_, "GET", "/v1/entries");
  EXPECT_EQ(a.body["items"].size(), 50u);
}

TEST_F(EntriesTest, AListPageStopsAtItsBytesAndPagingGoesOn) {
  // Nine entries of 600 kB each: a page holds the entries up to the one that reaches the byte
  // limit, the total counts them all, and the next offset takes up from there.
  const std::string text(600 << 10, 'x');
  addThroughStore(1, 9, text);
  // A page also holds the entry that crosses the byte limit, so at most kMaxPageBytes / 614400 + 1
  // entries fit on one page.
  const size_t perPage = kivod::kMaxPageBytes / text.size() + 1;
  std::vector<int64_t> seen;
  // The offset moves by the number of items actually returned, not by limit, because the byte cap
  // can cut a page short.
  for (int64_t offset = 0; offset < 9;) {
    SCOPED_TRACE(offset);
    Answer a = Call(alice_, "GET", "/v1/entries?limit=200&offset=" + std::to_string(offset));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["total"], json(9));
    ASSERT_FALSE(a.body["items"].empty());
    EXPECT_LE(a.body["items"].size(), perPage);
    for (int64_t id : ids(a.body["items"])) {
      seen.push_back(id);
    }
    offset += static_cast<int64_t>(a.body["items"].size());
  }
  // All nine share one clock time, so the ids decide the order, 9 down to 1; no entry is skipped
  // or repeated across pages.
  EXPECT_EQ(seen, (std::vector<int64_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  // One entry alone over the limit still comes.
  addThroughStore(1, 1, std::string(kivod::kMaxPageBytes + 1, 'y'));
  // The oversized entry is the newest and comes alone, even though limit allows five.
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries?limit=5").body["items"].size(), 1u);
}

TEST_F(EntriesTest, PatchChangesOnlyTheGivenFields) {
  json entry = CreateEntry({{"kind", "todo"},
                            {"title", "buy milk"},
                            {"payload", {{"text", "buy milk"}}},
                            {"plain_text", "buy milk"}});
  std::string path = "/v1/entries/" + entry["id"].dump();
  // Advancing 5 seconds makes updated_at 07:29:32Z, while created_at stays.
  svc_.GetClock().Advance(seconds(5));

  Answer a = Call(alice_, "PATCH", path, {{"is_done", true}});
  ASSERT_EQ(a.status, 200) << a.raw;
  entry["is_done"] = true;
  entry["updated_at"] = "2026-12-16T07:29:32Z";
  EXPECT_EQ(a.body, entry);

  // is_done null counts as absent: it stays true, as the unchanged entry["is_done"] expects.
  a = Call(alice_, "PATCH", path,
           {{"title", "buy oat milk"},
            {"payload", {{"text", "buy oat milk"}}},
            {"plain_text", "buy oat milk"},
            {"kind", "note"},
            {"folder_id", 7},
            {"is_favorite", true},
            {"is_done", nullptr}});
  ASSERT_EQ(a.status, 200) << a.raw;
  entry["title"] = "buy oat milk";
  entry["payload"] = {{"text", "buy oat milk"}};
  entry["plain_text"] = "buy oat milk";
  entry["kind"] = "note";
  entry["folder_id"] = 7;
  entry["is_favorite"] = true;
  EXPECT_EQ(a.body, entry);

  // A missing folder_id leaves the folder; null takes the entry out of it.
  a = Call(alice_, "PATCH", path, {{"title", "x"}});
  EXPECT_EQ(a.body["folder_id"], json(7));
  a = Call(alice_, "PATCH", path, {{"folder_id", nullptr}});
  EXPECT_EQ(a.body["folder_id"], json(nullptr));
  EXPECT_EQ(a.body["title"], json("x"));

  // A failed patch (422 for an unknown kind, 400 for a string flag) changes nothing, as the kind
  // read afterwards shows.
  a = Call(alice_, "PATCH", path, {{"kind", "memo"}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body, json({{"message", "kind must be one of note, word, grammar, todo"}}));
  a = Call(alice_, "PATCH", path, {{"is_done", "yes"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Call(alice_, "GET", path).body["kind"], json("note"));
}

TEST_F(EntriesTest, PutTagsReplacesThemAll) {
  int64_t a1 = CreateTag("A")["id"];
  int64_t b1 = CreateTag("B")["id"];
  int64_t c1 = CreateTag("C")["id"];
  json entry = CreateEntry({{"kind", "note"}, {"tag_ids", {a1}}, {"tag_source", "llm"}});
  std::string path = "/v1/entries/" + entry["id"].dump() + "/tags";

  // The answer is the new tag list in the order given, c1 then b1, each with its source; the
  // top-level tag "C" has slug "c".
  Answer a = Call(alice_, "PUT", path, {{"source", "manual"}, {"tag_ids", {c1, b1}}});
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_TRUE(a.body.is_array());
  ASSERT_EQ(ids(a.body), (std::vector<int64_t>{c1, b1}));
  EXPECT_EQ(a.body[0]["source"], json("manual"));
  EXPECT_EQ(a.body[0]["slug"], json("c"));
  Answer got = Call(alice_, "GET", "/v1/entries/" + entry["id"].dump());
  EXPECT_EQ(got.body["tags"], a.body);

  // A failing replacement leaves the old tags.
  int64_t bobs = CreateTag("Bob", std::nullopt, bob_)["id"];
  // Another user's tag fails the whole replacement with 404 naming that id. A bad source or
  // missing tag_ids fail too, and the tags read afterwards are still the old ones.
  a = Call(alice_, "PUT", path, {{"tag_ids", {a1, bobs}}});
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, json({{"message", "unknown tag id " + std::to_string(bobs)}}));
  a = Call(alice_, "PUT", path, {{"source", "robot"}, {"tag_ids", {a1}}});
  EXPECT_EQ(a.status, 422);
  a = Call(alice_, "PUT", path, {{"source", "manual"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/" + entry["id"].dump()).body["tags"],
            got.body["tags"]);

  // An empty list clears every tag, after which the entry has no tags key.
  a = Call(alice_, "PUT", path, {{"source", "manual"}, {"tag_ids", json::array()}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, json::array());
  EXPECT_FALSE(Call(alice_, "GET", "/v1/entries/" + entry["id"].dump()).body.contains("tags"));
}

TEST_F(EntriesTest, AnotherUsersEntryOrTagIsNotFound) {
  int64_t mine = CreateTag("Mine")["id"];
  int64_t bobs_tag = CreateTag("Mine", std::nullopt, bob_)["id"];
  json entry = CreateEntry({{"kind", "todo"}, {"title", "alice's"}, {"tag_ids", {mine}}});
  std::string path = "/v1/entries/" + entry["id"].dump();
  int64_t bobs_entry = CreateEntry({{"kind", "todo"}}, bob_)["id"];
  std::string bobs_path = "/v1/entries/" + std::to_string(bobs_entry);
  // All cases are 404. A non-numeric id gets the plain "not found" rather than "entry not found",
  // and a foreign or missing tag on alice's own entry is named by its id.
  struct Case {
    std::string label;
    std::string method;
    std::string path;
    json body;
    std::string message;
  } cases[] = {
      {"get", "GET", bobs_path, nullptr, "entry not found"},
      {"patch", "PATCH", bobs_path, {{"is_done", true}}, "entry not found"},
      {"patch with a bad kind", "PATCH", bobs_path, {{"kind", "memo"}}, "entry not found"},
      {"delete", "DELETE", bobs_path, nullptr, "entry not found"},
      {"put tags", "PUT", bobs_path + "/tags", {{"tag_ids", {mine}}}, "entry not found"},
      {"missing entry", "GET", "/v1/entries/999", nullptr, "entry not found"},
      {"id beyond 64 bits", "GET", "/v1/entries/99999999999999999999", nullptr, "entry not found"},
      {"id not a number", "PATCH", "/v1/entries/abc", {{"is_done", true}}, "not found"},
      {"another user's tag",
       "PUT",
       path + "/tags",
       {{"tag_ids", {mine, bobs_tag}}},
       "unknown tag id " + std::to_string(bobs_tag)},
      {"unknown tag", "PUT", path + "/tags", {{"tag_ids", {999}}}, "unknown tag id 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = Call(alice_, c.method, c.path, c.body);
    EXPECT_EQ(a.status, 404) << a.raw;
    EXPECT_EQ(a.body, json({{"message", c.message}}));
  }
  // Nothing changed on either side.
  EXPECT_EQ(Call(alice_, "GET", path).body, entry);
  Answer bobs = Call(bob_, "GET", bobs_path);
  EXPECT_EQ(bobs.status, 200);
  EXPECT_EQ(bobs.body["is_done"], json(false));
}

TEST_F(EntriesTest, DeleteRemovesTheEntry) {
  json entry = CreateEntry({{"kind", "note"}, {"title", "ephemeral"}, {"plain_text", "gone soon"}});
  std::string path = "/v1/entries/" + entry["id"].dump();
  // Delete answers 204 with an empty body. A second delete finds nothing, and the title no longer
  // matches a search, so the index drops deleted entries.
  Answer a = Call(alice_, "DELETE", path);
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.raw, "");
  a = Call(alice_, "GET", path);
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, json({{"message", "entry not found"}}));
  EXPECT_EQ(Call(alice_, "DELETE", path).status, 404);
  EXPECT_EQ(search("ephemeral"), std::vector<int64_t>{});
}

// Adds alice's fox_, walk_, milk_ and budget_, created oldest first, and one entry of bob's that
// also mentions fox.
class SearchTest : public EntriesTest {
 protected:
  void SetUp() override {
    EntriesTest::SetUp();
    // The best match is the oldest, so that relevance and not age decides the order.
    fox_ = CreateEntry(
        {{"kind", "note"},
         {"title", "Fox sightings"},
         {"plain_text", "A red fox crossed the road near the old mill. The fox was fast."}})["id"];
    svc_.GetClock().Advance(seconds(1));
    walk_ = CreateEntry(
        {{"kind", "note"},
         {"title", "Weekend walk"},
         {"plain_text",
          "We started early on Saturday morning and walked many miles through the forest and "
          "along the river, and at one point we saw a fox hiding under a fallen tree before it "
          "ran off into the bushes again."}})["id"];
    svc_.GetClock().Advance(seconds(1));
    milk_ = CreateEntry(
        {{"kind", "todo"}, {"title", "Groceries"}, {"plain_text", "milk eggs bread"}})["id"];
    budget_ = CreateEntry(
        {{"kind", "note"}, {"title", "Budget review"}, {"plain_text", "numbers for Q3"}})["id"];
    bobs_ =
        CreateEntry({{"kind", "note"}, {"title", "Fox"}, {"plain_text", "bob's fox"}}, bob_)["id"];
  }

  int64_t fox_ = 0, walk_ = 0, milk_ = 0, budget_ = 0, bobs_ = 0;
};

TEST_F(SearchTest, HitsComeBestFirstWithLeadsAndSnippets) {
  Answer a = Call(alice_, "GET", "/v1/entries/search?q=fox");
  ASSERT_EQ(a.status, 200) << a.raw;
  // fox_, with fox in its title and twice in a short text, ranks above the newer walk_, which has
  // one fox deep in a long text.
  ASSERT_EQ(ids(a.body), (std::vector<int64_t>{fox_, walk_}));
  const json& best = a.body[0];
  EXPECT_EQ(best["kind"], json("note"));
  EXPECT_EQ(best["title"], json("Fox sightings"));
  EXPECT_EQ(best["lead"], json("A red fox crossed the road near the old mill. The fox was fast."));
  ASSERT_EQ(best["occurrences"].size(), 1u);
  // The raw hit must begin with id, kind, title and lead, in that order.
  EXPECT_EQ(a.raw.find("[{\"id\":" + std::to_string(fox_) +
                       ",\"kind\":\"note\",\"title\":\"Fox sightings\",\"lead\":"),
            0u)
      << a.raw;

  const json& walk = a.body[1];
  std::string lead = walk["lead"];
  EXPECT_TRUE(lead.starts_with("We started early on Saturday morning")) << lead;
  // A lead over its length is cut and ends with "…"; a snippet taken from the middle of the text
  // starts with one.
  EXPECT_TRUE(lead.ends_with("…")) << lead;
  ASSERT_EQ(walk["occurrences"].size(), 1u);
  std::string snippet = walk["occurrences"][0]["snippet"];
  EXPECT_NE(snippet.find("saw a fox hiding"), std::string::npos) << snippet;
  EXPECT_TRUE(snippet.starts_with("…")) << snippet;
  EXPECT_EQ(snippet.find("\xEE\x80"), std::string::npos) << "match markers left in " << snippet;

  // A match in the title alone has no occurrence; the lead stands in.
  a = Call(alice_, "GET", "/v1/entries/search?q=budget");
  ASSERT_EQ(ids(a.body), std::vector<int64_t>{budget_});
  // A match only in the title yields an empty occurrences array, and the whole short text serves
  // as the lead.
  EXPECT_EQ(a.body[0]["occurrences"], json::array());
  EXPECT_EQ(a.body[0]["lead"], json("numbers for Q3"));
}

TEST_F(SearchTest, EveryWordMustMatchCaseAndAccentsAside) {
  // Every word must appear, so "fox river" finds only walk_, and extra spaces are ignored. An
  // accented "fóx" matches like "fox", and bob sees only his own entry.
  EXPECT_EQ(search("FOX"), (std::vector<int64_t>{fox_, walk_}));
  EXPECT_EQ(search("fox river"), std::vector<int64_t>{walk_});
  EXPECT_EQ(search("  fox   mill  "), std::vector<int64_t>{fox_});
  EXPECT_EQ(search("fóx"), (std::vector<int64_t>{fox_, walk_}));
  EXPECT_EQ(search("giraffe"), std::vector<int64_t>{});
  EXPECT_EQ(search("fox", bob_), std::vector<int64_t>{bobs_});
}

TEST_F(SearchTest, QuerySyntaxInTheTextIsHarmless) {
  std::vector<int64_t> both = {fox_, walk_};
  // "NEAR(" finds fox_ through the word near in its text, yet "NEAR(fox mill)" finds nothing
  // though that text holds near, fox and mill, so "NEAR(fox" is not read as two words. A leading
  // '-' excludes nothing, and OR, AND and NOT are plain words that must appear. "fox AND" finds
  // walk_ through its "and". A trailing '*' after a whole word still matches it, but "fo*" is no
  // prefix. A lone quote or star gives an empty list, not an error.
  struct Case {
    std::string q;
    std::vector<int64_t> ids;
  } cases[] = {
      {"\"", {}},
      {"fox\"", both},
      {"\"fox\" \"", both},
      {"*", {}},
      {"fo*", {}},  // no prefix search
      {"fox*", both},
      {"NEAR(", {fox_}},  // the word "near"
      {"NEAR(fox mill)", {}},
      {"-fox", both},
      {"fox -river", {walk_}},  // no exclusion
      {"NOT river", {}},
      {"fox OR milk", {}},  // no alternatives: "or" is a word too
      {"title:fox", {}},    // no column filter
      {"(fox)", both},
      {"^fox", both},
      {"{title}: fox", {}},  // the word "title", not a column
      {"fox AND", {walk_}},
      {"'; DROP TABLE entries; --", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(search(c.q), c.ids);
  }
  EXPECT_EQ(search("fox"), both);  // the table is still there
}

TEST_F(SearchTest, BlankQueriesAreRefused) {
  // A missing q, an empty q, and one of only a space and a tab (%20%09) all count as no query.
  for (const std::string& query :
       {std::string(""), std::string("?q="), std::string("?q=%20%09"), std::string("?limit=3")}) {
    SCOPED_TRACE(query);
    Answer a = Call(alice_, "GET", "/v1/entries/search" + query);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, json({{"message", "q is required"}}));
  }
}

TEST_F(SearchTest, LimitHasADefaultAndACap) {
  EXPECT_EQ(ids(Call(alice_, "GET", "/v1/entries/search?q=fox&limit=1").body),
            std::vector<int64_t>{fox_});
  // With 72 fox entries, the default limit gives 8 hits and a limit of 500 is cut to 60; a
  // non-integer limit is 400.
  addThroughStore(1, 70, "another fox");
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/search?q=fox").body.size(), 8u);
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/search?q=fox&limit=500").body.size(), 60u);
  EXPECT_EQ(Call(alice_, "GET", "/v1/entries/search?q=fox&limit=x").status, 400);
}

TEST_F(SearchTest, TheIndexFollowsChanges) {
  ASSERT_EQ(Call(alice_, "PATCH", "/v1/entries/" + std::to_string(walk_),
                 {{"plain_text", "no animals today"}})
                .status,
            200);
  EXPECT_EQ(search("fox"), std::vector<int64_t>{fox_});
  EXPECT_EQ(search("animals"), std::vector<int64_t>{walk_});
  ASSERT_EQ(
      Call(alice_, "PATCH", "/v1/entries/" + std::to_string(milk_), {{"title", "Fox food"}}).status,
      200);
  // The sort is needed because the test does not fix how fox_ and milk_ rank against each other
  // after milk_'s title gains fox.
  auto found = search("fox");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int64_t>{fox_, milk_}));
  ASSERT_EQ(Call(alice_, "DELETE", "/v1/entries/" + std::to_string(fox_)).status, 204);
  EXPECT_EQ(search("fox"), std::vector<int64_t>{milk_});
  // Alice's delete leaves bob's fox entry in his own results.
  EXPECT_EQ(search("fox", bob_), std::vector<int64_t>{bobs_});
}

}  // namespace
}  // namespace kivodtest
