/*
 * Tests the word backfill. needsBackfill decides whether a stored word payload lacks a meanings
 * list, and mergeWordPayload writes a fresh lookup result over an old payload. fetchStaleWords
 * pages through all word entries and keeps the stale ones. scanWords stands up a fake service that
 * serves a synthetic list by the limit and offset of each request and records every path asked
 * for.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "cmd/cmd.h"
#include "support/fake_server.h"

namespace cmd {
namespace {

using testsupport::Recorded;
using testsupport::Reply;

// A payload is current only when it is a JSON object whose meanings key holds an array with at
// least one element. The elements are not inspected, so [1] and [{}] both count as current. Empty
// or unparsable text is stale.
TEST(Backfill, NeedsBackfill) {
  struct Case {
    std::string payload;
    bool stale;
  };
  const Case cases[] = {
      {"", true},
      {"null", true},
      {"{nope", true},
      {"[]", true},
      {R"("word")", true},
      {"{}", true},
      {R"({"definition":"old style"})", true},
      {R"({"meanings":null})", true},
      {R"({"meanings":[]})", true},
      {R"({"meanings":"many"})", true},
      {R"({"meanings":{"a":1}})", true},
      {R"({"meanings":[{}]})", false},
      {R"({"meanings":[{"part_of_speech":"noun","definition":"x"}]})", false},
      {R"({"meanings":[1]})", false},
      {R"({"pronunciation":"","meanings":[{"definition":"x"}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(needsBackfill(base::RawJSON{c.payload}), c.stale);
  }
}

// The merge keeps the other keys of an old object but drops its definition key, sets every word
// field from the result, and writes the top-level keys sorted. Nested values keep their own order,
// as zeta's b before a shows. An old payload that is not an object is dropped. Missing lists are
// written as null and missing strings as empty, even over old values.
TEST(Backfill, MergeWordPayload) {
  domain::WordResult full;
  full.pronunciation = "/ˈwɜːd/";
  full.meanings = std::vector<domain::WordMeaning>{{"noun", "a unit of language"}};
  full.example = "say a word";
  full.collocations = std::vector<std::string>{"last word"};
  full.synonyms = std::vector<std::string>{"term"};
  full.antonyms = std::vector<std::string>{};
  const std::string fullTail =
      R"("antonyms":[],"collocations":["last word"],"example":"say a word",)"
      R"("meanings":[{"part_of_speech":"noun","definition":"a unit of language"}],)"
      R"("pronunciation":"/ˈwɜːd/","synonyms":["term"])";

  domain::WordResult sparse;  // lists it lacks are written as null, strings as ""
  const std::string sparseAll =
      R"({"antonyms":null,"collocations":null,"example":"","meanings":null,)"
      R"("pronunciation":"","synonyms":null})";

  struct Case {
    std::string old;
    const domain::WordResult* word;
    std::string merged;
  };
  const Case cases[] = {
      {R"({"zeta":{"b":1,"a":2},"definition":"old","headword":"word"})", &full,
       R"({"antonyms":[],"collocations":["last word"],"example":"say a word",)"
       R"("headword":"word",)"
       R"("meanings":[{"part_of_speech":"noun","definition":"a unit of language"}],)"
       R"("pronunciation":"/ˈwɜːd/","synonyms":["term"],"zeta":{"b":1,"a":2}})"},
      {"{nope", &full, "{" + fullTail + "}"},
      {"null", &full, "{" + fullTail + "}"},
      {"", &full, "{" + fullTail + "}"},
      {"[1]", &sparse, sparseAll},
      {R"({"meanings":[],"pronunciation":"old","example":"kept?"})", &sparse, sparseAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(mergeWordPayload(base::RawJSON{c.old}, *c.word).text, c.merged);
  }
}

// Serves a word list of n entries, every third one stale, by limit and offset, and scans it.
// The request paths land in paths.
base::Result<std::vector<domain::Entry>> scanWords(int n, std::vector<std::string>& paths) {
  testsupport::FakeServer server;
  // Reads limit and offset from the query text and returns that slice of ids 1..n. An index
  // divisible by 3 gets an empty payload, so ids 1, 4, 7 and so on are stale.
  server.Handle("GET", "/v1/entries", [n](const Recorded& r) {
    const auto q = r.path.substr(r.path.find('?') + 1);
    const int limit = std::stoi(q.substr(q.find("limit=") + 6));
    const int offset = std::stoi(q.substr(q.find("offset=") + 7));
    base::Json items = base::Json::array();
    for (int i = offset; i < std::min(n, offset + limit); ++i) {
      base::Json payload = base::Json::object();
      if (i % 3 != 0) {
        payload["meanings"] = base::Json::array({{{"definition", "d"}}});
      }
      items.push_back({{"id", i + 1},
                       {"kind", "word"},
                       {"title", "w" + std::to_string(i + 1)},
                       {"payload", payload},
                       {"created_at", "2026-01-01T00:00:00Z"},
                       {"updated_at", "2026-01-01T00:00:00Z"}});
    }
    // total tells the scanner how many entries exist, which decides whether it asks for another
    // page.
    return Reply{200, base::EncodeCompact({{"items", items}, {"total", n}})};
  });
  config::File f;
  f.Server = server.URL();
  f.AccessToken = "a1";
  client::Client c(std::move(f));
  auto got = fetchStaleWords(base::Context(), c);
  // The request paths are collected after the scan, whether it succeeded or not.
  for (const auto& r : server.RequestsTo("GET", "/v1/entries")) {
    paths.push_back(r.path);
  }
  return got;
}

// Pages are 200 long at offsets 0, 200, 400 and so on, the scan stops once the offset reaches the
// total, and an empty list still costs one request. Example: 450 entries take three requests, 150
// of them are stale (indexes 0, 3, ..., 447), and the last stale id is ((450 - 1) / 3) * 3 + 1 =
// 448.
TEST(Backfill, ScanGoesInPagesOf200UntilTheTotal) {
  struct Case {
    int n;
    size_t requests;
    size_t stale;
  };
  const Case cases[] = {{0, 1, 0}, {199, 1, 67}, {200, 1, 67}, {201, 2, 67}, {450, 3, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<std::string> sent;
    auto got = scanWords(c.n, sent);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->size(), c.stale);
    ASSERT_EQ(sent.size(), c.requests);
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i], "/v1/entries?kind=word&limit=200&offset=" + std::to_string(200 * i));
    }
    if (!got->empty()) {
      EXPECT_EQ(got->front().id, 1);  // scan order
      EXPECT_EQ(got->back().id, ((c.n - 1) / 3) * 3 + 1);
    }
  }
}

// A failed page fails the whole scan with the service's status and message, and no list is
// returned.
TEST(Backfill, AFailingPageEndsTheScan) {
  testsupport::FakeServer server;
  server.Answer("GET", "/v1/entries", Reply{503, R"({"message":"down"})"});
  config::File f;
  f.Server = server.URL();
  f.AccessToken = "a1";
  client::Client c(std::move(f));
  auto got = fetchStaleWords(base::Context(), c);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "http 503: down");
}

}  // namespace
}  // namespace cmd
