/*
 * Tests the entry helpers shared by commands: reading an id from the words, resolving a tag
 * reference to an id, replacing an entry's tags, building the list query from flags, and the
 * paging note. The fixture signs a client in against a fake service with a fixed tag list. Its tag
 * PUT for entry 9 echoes one tag per id it was sent, so tests can count tag-list fetches and
 * inspect the PUT body. The tests without the fixture check pure functions and need no service.
 */
#include "cmd/entryops.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/quote.h"
#include "cmd/cmd.h"
#include "output/output.h"
#include "support/fake_server.h"

namespace cmd {
namespace {

using testsupport::Recorded;
using testsupport::Reply;
using Words = std::vector<std::string>;

// A signed-in client against a fake service with a fixed tag list.
class EntryOpsTest : public testing::Test {
 protected:
  // Runs before each test: the tag list reply is canned, while the PUT handler builds its reply
  // from the request, so the number of returned tags follows whatever ids were sent.
  void SetUp() override {
    // Tag 3's name equals tag 4's slug: the earlier one in the list wins.
    server_.Answer("GET", "/v1/tags", Reply{200, R"([
        {"id":1,"parent_tag_id":null,"name":"Work","slug":"work","created_at":"2026-01-01T00:00:00Z"},
        {"id":2,"parent_tag_id":1,"name":"Proj","slug":"work/proj","created_at":"2026-01-01T00:00:00Z"},
        {"id":3,"parent_tag_id":null,"name":"b","slug":"bee","created_at":"2026-01-01T00:00:00Z"},
        {"id":4,"parent_tag_id":null,"name":"Bees","slug":"b","created_at":"2026-01-01T00:00:00Z"},
        {"id":5,"parent_tag_id":null,"name":"Year","slug":"2024","created_at":"2026-01-01T00:00:00Z"}
      ])"});
    server_.Handle("PUT", "/v1/entries/9/tags", [](const Recorded& r) {
      const base::Json sent = *base::Decode(r.body);
      base::Json out = base::Json::array();
      for (const auto& id : sent["tag_ids"]) {
        // Each echoed tag carries the sent id with placeholder name and slug; the tests compare
        // only the count.
        out.push_back({{"id", id}, {"name", "n"}, {"slug", "s"}, {"source", "manual"}});
      }
      return Reply{200, base::EncodeCompact(out)};
    });
    config::File f;
    f.Server = server_.URL();
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    f.User.id = 1;
    // The client takes the record by move and talks only to the fake server's URL.
    client_ = std::make_unique<client::Client>(std::move(f));
  }

  // Counts every GET of the tag list so far; tests read it before and after a call to see how many
  // lookups that call made.
  size_t tagFetches() const { return server_.RequestsTo("GET", "/v1/tags").size(); }

  base::Context ctx_;
  testsupport::FakeServer server_;
  std::unique_ptr<client::Client> client_;
};

// parseEntryID reads the first word as a signed decimal id and returns it with the remaining
// words. One leading + or - is allowed; spaces, letters, hex, an empty word and values past
// INT64_MAX give invalid id, with the word quoted and escaped. No words gives the usage line built
// from the second argument.
TEST(EntryOps, ParseEntryID) {
  struct Case {
    Words words;
    std::optional<int64_t> id;  // nullopt: fails with err
    Words rest;
    std::string err;
  };
  const Case cases[] = {
      {{"12"}, 12, {}, ""},
      {{"-3", "x", "y"}, -3, {"x", "y"}, ""},
      {{"+7"}, 7, {}, ""},
      {{"9223372036854775807"}, INT64_MAX, {}, ""},
      {{}, std::nullopt, {}, "usage: kivo words show <id>"},
      {{"7a"}, std::nullopt, {}, "invalid id \"7a\""},
      {{""}, std::nullopt, {}, "invalid id \"\""},
      {{" 7"}, std::nullopt, {}, "invalid id \" 7\""},
      {{"+-7"}, std::nullopt, {}, "invalid id \"+-7\""},
      {{"0x10"}, std::nullopt, {}, "invalid id \"0x10\""},
      {{"9223372036854775808"}, std::nullopt, {}, "invalid id \"9223372036854775808\""},
      {{"a\tb"}, std::nullopt, {}, "invalid id \"a\\tb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto got = parseEntryID(c.words, "kivo words show <id>");
    // nullopt marks the error rows: only the message is checked and the row is skipped.
    if (!c.id) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
      continue;
    }
    // The id must match, and the words after it must come back unchanged and in order.
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->first, *c.id);
    EXPECT_EQ(got->second, c.rest);
  }
}

// A reference made only of an optional sign and digits becomes the id directly, with no request,
// even when a tag has that slug. Any other reference costs one fresh tag-list fetch and is
// compared exactly with each tag's slug and name in list order, so the first tag that matches
// wins. Example: b is tag 3's name and tag 4's slug, and tag 3 comes first, so the result is 3.
TEST_F(EntryOpsTest, ResolveTag) {
  struct Case {
    std::string ref;
    std::optional<int64_t> id;  // nullopt: not found
    size_t fetches;             // tag list requests made
  };
  const Case cases[] = {
      {"12", 12, 0},  // a number is taken as it is, unchecked
      {"-4", -4, 0},
      {"2024", 2024, 0},  // all digits: never looked up as the slug "2024"
      {"work", 1, 1},
      {"Work", 1, 1},  // by name
      {"work/proj", 2, 1},
      {"Proj", 2, 1},
      {"b", 3, 1},  // tag 3's name comes before tag 4's slug
      {"Bees", 4, 1},
      {"WORK", std::nullopt, 1},   // exact, case-sensitive
      {" work", std::nullopt, 1},  // not trimmed
      {"proj", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const size_t before = tagFetches();
    auto got = resolveTag(ctx_, *client_, c.ref);
    EXPECT_EQ(tagFetches() - before, c.fetches);  // never from a cache
    if (!c.id) {
      ASSERT_FALSE(got);
      // The not-found message quotes the reference as given, so a leading space stays visible in
      // it.
      EXPECT_EQ(got.error().Message(), "tag " + base::Quote(c.ref) + " not found");
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, *c.id);
  }
}

// A failed tag-list request is passed on as it is: the error keeps the status and the service's
// message and does not turn into tag not found.
TEST_F(EntryOpsTest, ResolveTagPassesTheServiceErrorOn) {
  testsupport::FakeServer down;
  down.Answer("GET", "/v1/tags", Reply{500, R"({"message":"boom"})"});
  config::File f;
  f.Server = down.URL();
  f.AccessToken = "a1";
  client::Client c(std::move(f));
  auto got = resolveTag(ctx_, c, "work");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "http 500: boom");
}

// setEntryTags trims each reference, drops empty ones, resolves the rest and sends all ids in one
// PUT with source manual, keeping their order and duplicates. Example: work gives 1, 2 stays 2, "
// b " is trimmed to b and gives 3, and work again gives 1, so [1,2,3,1] is sent. A blank list
// still sends an empty array. One unknown reference fails before any PUT goes out.
TEST_F(EntryOpsTest, SetEntryTags) {
  struct Case {
    Words refs;
    std::string sent;  // the body of the PUT; empty: no PUT
    std::string err;
  };
  const Case cases[] = {
      {{"work", "2", " b ", "work"}, R"({"source":"manual","tag_ids":[1,2,3,1]})", ""},
      {{"", "  ", "\t"}, R"({"source":"manual","tag_ids":[]})", ""},
      {{}, R"({"source":"manual","tag_ids":[]})", ""},
      {{"work", "nope", "2"}, "", "tag \"nope\" not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.refs));
    const size_t before = server_.RequestsTo("PUT", "/v1/entries/9/tags").size();
    auto got = setEntryTags(ctx_, *client_, 9, c.refs);
    const auto puts = server_.RequestsTo("PUT", "/v1/entries/9/tags");
    if (c.sent.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
      EXPECT_EQ(puts.size(), before);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(puts.size(), before + 1);
    EXPECT_EQ(puts.back().body, c.sent);
    // The returned tags are the service's echo, one per id sent, so their count equals the ids in
    // the body.
    EXPECT_EQ(got->size(), (*base::Decode(c.sent))["tag_ids"].size());
  }
}

// entryListQuery parses the words with the given flag set and builds a query with the kind, a
// default limit of 50 and offset of 0, favorite=1 when the flag is set, and tag_id from a resolved
// --tag. Parsing stops at the first positional word, so later flags are ignored. Keys come out
// sorted. Numbers are not range-checked, so limit 0 and a negative offset pass.
TEST_F(EntryOpsTest, EntryListQuery) {
  struct Case {
    Words words;
    std::string query;
  };
  const Case cases[] = {
      {{}, "kind=word&limit=50&offset=0"},
      {{"--favorite", "--tag", "7"}, "favorite=1&kind=word&limit=50&offset=0&tag_id=7"},
      {{"--limit", "0", "--offset=-5"}, "kind=word&limit=0&offset=-5"},
      {{"-tag=work/proj", "--limit=3"}, "kind=word&limit=3&offset=0&tag_id=2"},
      {{"--limit", "5", "extra", "--favorite"}, "kind=word&limit=5&offset=0"},  // stops at "extra"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    base::FlagSet fs(cmd::kWordsFlags);
    auto q = entryListQuery(ctx_, *client_, fs, c.words, "word");
    ASSERT_TRUE(q) << q.error().Message();
    EXPECT_EQ(base::EncodeQuery(q->Values()), c.query);
  }

  // A value that does not parse fails and prints the flag set's usage to its output. An unknown
  // tag fails with the resolver's message.
  base::FlagSet fs(cmd::kWordsFlags);
  std::string written;
  fs.SetOutput([&](std::string_view s) { written += s; });
  auto bad = entryListQuery(ctx_, *client_, fs, {"--limit", "many"}, "word");
  ASSERT_FALSE(bad);
  EXPECT_NE(written.find("Usage of words:"), std::string::npos);
  base::FlagSet fs2(cmd::kWordsFlags);
  auto unknown = entryListQuery(ctx_, *client_, fs2, {"--tag", "nope"}, "word");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "tag \"nope\" not found");
}

// Values holds only the fields that are set: done becomes 0 or 1, a reset tag_id disappears, and
// the timestamp keeps its offset and is percent-escaped.
TEST(EntryOps, EntryQueryEncoding) {
  client::EntryQuery q;
  q.kind = "todo";
  q.limit = 100;
  q.offset = 0;
  q.done = false;
  q.tag_id = 7;
  EXPECT_EQ(base::EncodeQuery(q.Values()), "done=0&kind=todo&limit=100&offset=0&tag_id=7");
  q.done = true;
  q.tag_id.reset();
  EXPECT_EQ(base::EncodeQuery(q.Values()), "done=1&kind=todo&limit=100&offset=0");
  client::EntryQuery r;
  r.kind = "note";
  r.created_after = *base::Time::Parse("2024-06-03T00:00:00+02:00");
  r.order_by = "created_at";
  EXPECT_EQ(base::EncodeQuery(r.Values()),
            "created_after=2024-06-03T00%3A00%3A00%2B02%3A00&kind=note&order_by=created_at");
}

// moreRowsNote is empty when every row is shown, as in 100 of 100 or 0 of 0. Otherwise it starts
// with a newline and reports shown of total along with the paging flags.
TEST(EntryOps, MoreRowsNote) {
  EXPECT_TRUE(moreRowsNote(100, 100, "--offset/--limit").empty());
  EXPECT_TRUE(moreRowsNote(0, 0, "--offset/--limit").empty());
  const bool saved = output::ColorOn;
  output::ColorOn = false;
  EXPECT_EQ(moreRowsNote(100, 130, "--offset/--limit"),
            "\nshowing 100 of 130 (--offset/--limit to page)\n");
  output::ColorOn = saved;
}

}  // namespace
}  // namespace cmd
