/*
 * Exercises the knowledge-page HTTP endpoints through the RecordsTest fixture, covering create,
 * read, update and delete, request checks, newest-first listing with paging, pages cut by a byte
 * limit, and full-text search. Requests go through Call, which yields an Answer holding the
 * status, the parsed body and the raw text. Tags come from CreateTag and pages from
 * CreateKnowledge. Advancing svc_.GetClock() between steps makes timestamps and list order
 * predictable.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/store/records.h"
#include "records_fixture.h"

namespace kivodtest {
namespace {

using nlohmann::json;
using std::chrono::seconds;

class KnowledgeTest : public RecordsTest {
 protected:
  // Keeps the items' order, so comparing the result checks ranking and paging order as well as
  // which pages came back.
  static std::vector<int64_t> ids(const json& items) {
    std::vector<int64_t> out;
    for (const auto& e : items) {
      out.push_back(e["id"].get<int64_t>());
    }
    return out;
  }

  // With "ö", which is two UTF-8 bytes, 200 copies make 400 bytes; the cases below thus show that
  // the title limit counts characters, not bytes.
  std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += s;
    }
    return out;
  }
};

TEST_F(KnowledgeTest, CreateReadUpdateDelete) {
  json work = CreateTag("Work");
  // Proj is made a child of Work, which the search test later shows as the path "work/proj".
  json proj = CreateTag("Proj", work["id"].get<int64_t>());
  Answer a = Call(alice_, "POST", "/v1/knowledge",
                  {{"title", "Glossary"},
                   {"body", "SLA: service level agreement."},
                   {"tag_ids", {proj["id"], work["id"]}}});
  ASSERT_EQ(a.status, 201) << a.raw;
  json want = {{"id", 1},
               {"title", "Glossary"},
               {"body", "SLA: service level agreement."},
               {"source", ""},
               {"tags", {work, proj}},  // by tag id
               {"created_at", "2026-12-16T07:29:27Z"},
               {"updated_at", "2026-12-16T07:29:27Z"}};
  EXPECT_EQ(a.body, want);
  // JSON equality ignores key order, so this checks that the raw text starts with id, title and
  // body in that order.
  EXPECT_EQ(a.raw.rfind("{\"id\":1,\"title\":\"Glossary\",\"body\":", 0), 0u) << a.raw;
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge/1").body, want);

  svc_.GetClock().Advance(seconds(2));
  // A null tag_ids leaves the tags as they were, so want keeps both tags; only an empty array
  // clears them. The 2 s advance moves updated_at from 07:29:27 to 07:29:29.
  a = Call(alice_, "PATCH", "/v1/knowledge/1", {{"body", "SLO: objective."}, {"tag_ids", nullptr}});
  ASSERT_EQ(a.status, 200) << a.raw;
  want["body"] = "SLO: objective.";
  want["updated_at"] = "2026-12-16T07:29:29Z";
  EXPECT_EQ(a.body, want);

  // The clock did not move, so updated_at stays at 07:29:29.
  a = Call(alice_, "PATCH", "/v1/knowledge/1", {{"title", "Terms"}, {"tag_ids", {proj["id"]}}});
  want["title"] = "Terms";
  want["tags"] = json::array({proj});
  EXPECT_EQ(a.body, want);

  a = Call(alice_, "PATCH", "/v1/knowledge/1", {{"tag_ids", json::array()}});
  want["tags"] = json::array();
  EXPECT_EQ(a.body, want);
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge/1").body, want);

  a = Call(alice_, "DELETE", "/v1/knowledge/1");
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.raw, "");
  a = Call(alice_, "GET", "/v1/knowledge/1");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, json({{"message", "knowledge page not found"}}));
}

TEST_F(KnowledgeTest, RequestsAreChecked) {
  // A tag owned by bob, used to show that another user's tag is refused with the same message as
  // an id that does not exist.
  int64_t bobs = CreateTag("Bob", std::nullopt, bob_)["id"];
  struct Case {
    std::string label;
    json body;
    int status;
    std::string message;
  } cases[] = {
      {"no title", {{"body", "b"}}, 422, "title must be 1 to 200 characters"},
      {"200 characters", {{"title", repeat("ö", 200)}}, 201, ""},
      {"201 characters", {{"title", repeat("ö", 201)}}, 422, "title must be 1 to 200 characters"},
      {"missing tag", {{"title", "t"}, {"tag_ids", {12345}}}, 422, "unknown tag id 12345"},
      {"another user's tag",
       {{"title", "t"}, {"tag_ids", {bobs}}},
       422,
       "unknown tag id " + std::to_string(bobs)},
      {"body not a string", {{"title", "t"}, {"body", 1}}, 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = Call(alice_, "POST", "/v1/knowledge", c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    // The 201 and 400 cases carry no message, so only their status is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(a.body, json({{"message", c.message}}));
    }
  }
  // Only the "200 characters" case created a page, which is why the PATCHes below use id 1.
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge").body["total"], json(1));

  Answer a = Call(alice_, "PATCH", "/v1/knowledge/1", {{"title", ""}});
  EXPECT_EQ(a.status, 422);
  // A valid title paired with a foreign tag; the GET below shows that the whole change was
  // refused, not just the tags.
  a = Call(alice_, "PATCH", "/v1/knowledge/1", {{"title", "new"}, {"tag_ids", {bobs}}});
  EXPECT_EQ(a.status, 422);
  // The failed change left the title alone.
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge/1").body["title"], json(repeat("ö", 200)));
}

// One-second gaps give each page its own created_at. Bob's page must not count toward alice's
// total of 3.
TEST_F(KnowledgeTest, ListIsNewestFirstWithTotal) {
  int64_t k1 = CreateKnowledge({{"title", "one"}})["id"];
  svc_.GetClock().Advance(seconds(1));
  int64_t k2 = CreateKnowledge({{"title", "two"}})["id"];
  svc_.GetClock().Advance(seconds(1));
  int64_t k3 = CreateKnowledge({{"title", "three"}})["id"];
  CreateKnowledge({{"title", "bob's"}}, bob_);
  struct Case {
    std::string query;
    std::vector<int64_t> ids;
  } cases[] = {
      {"", {k3, k2, k1}},
      {"?limit=2", {k3, k2}},
      {"?limit=2&offset=2", {k1}},
      {"?q=%20", {k3, k2, k1}},  // a blank query lists
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Call(alice_, "GET", "/v1/knowledge" + c.query);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(ids(a.body["items"]), c.ids);
    EXPECT_EQ(a.body["total"], json(3));
    // None of these pages was given tags, so the first item's tags are an empty array rather than
    // missing.
    EXPECT_EQ(a.body["items"][0]["tags"], json::array());
  }
  // A negative offset is refused outright rather than clamped.
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge?offset=-2").status, 400);
}

TEST_F(KnowledgeTest, AListPageStopsAtItsBytes) {
  // Six pages of 900 kB: a page of the list stops at the one that reaches the byte limit, and
  // the next offset takes up from there.
  for (int i = 0; i < 6; ++i) {
    // 900 << 10 is 921600 bytes per body.
    CreateKnowledge({{"title", "big " + std::to_string(i)}, {"body", std::string(900 << 10, 'b')}});
    svc_.GetClock().Advance(seconds(1));
  }
  Answer a = Call(alice_, "GET", "/v1/knowledge?limit=100");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["total"], json(6));
  const size_t first = a.body["items"].size();
  // The page keeps the item that crosses the limit. For a limit of 2097152 bytes, 2097152 / 921600
  // = 2, giving three items.
  EXPECT_EQ(first, kivod::kMaxPageBytes / (900 << 10) + 1);
  a = Call(alice_, "GET", "/v1/knowledge?limit=100&offset=" + std::to_string(first));
  // The two pages together hold all 6 pages, with none skipped or repeated.
  EXPECT_EQ(a.body["items"].size(), 6 - first);
}

TEST_F(KnowledgeTest, SearchFindsPagesBestFirst) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  int64_t style = CreateKnowledge({{"title", "Style guide"},
                                   {"body",
                                    "Write short sentences. Prefer the active voice. Every "
                                    "release note names the ticket, the owner and the date of the "
                                    "release, and links the deployment checklist."},
                                   {"tag_ids", {proj, work}}})["id"];
  int64_t release =
      CreateKnowledge({{"title", "Release checklist"},
                       {"body", "Run the tests. Tag the release. Announce it."}})["id"];
  CreateKnowledge({{"title", "Lunch spots"}, {"body", "Noodles on Fridays."}});
  CreateKnowledge({{"title", "Release"}, {"body", "bob's release"}}, bob_);

  Answer a = Call(alice_, "GET", "/v1/knowledge?q=release");
  ASSERT_EQ(a.status, 200) << a.raw;
  // Bob's page and the lunch page are left out; the order is the expected ranking.
  EXPECT_EQ(ids(a.body["items"]), (std::vector<int64_t>{release, style}));
  EXPECT_EQ(a.body["total"], json(2));
  const json& hit = a.body["items"][1];
  EXPECT_EQ(hit["title"], json("Style guide"));
  // Search hits give tags as lowercase name paths, not the tag objects the CRUD answers return.
  EXPECT_EQ(hit["tags"], json({"work", "work/proj"}));
  std::string excerpt = hit["excerpt"];
  EXPECT_NE(excerpt.find("release"), std::string::npos) << excerpt;
  EXPECT_EQ(excerpt.find("\xEE\x80"), std::string::npos) << excerpt;
  EXPECT_EQ(a.body["items"][0]["tags"], json::array());
  // The hit's keys, in order.
  EXPECT_EQ(a.raw.rfind("{\"items\":[{\"id\":" + std::to_string(release) +
                            ",\"title\":\"Release checklist\",\"excerpt\":",
                        0),
            0u)
      << a.raw;

  a = Call(alice_, "GET", "/v1/knowledge?q=release&limit=1&offset=1");
  EXPECT_EQ(ids(a.body["items"]), std::vector<int64_t>{style});
  EXPECT_EQ(a.body["total"], json(2));

  // A page matching in its title alone gets the start of its body as excerpt.
  a = Call(alice_, "GET", "/v1/knowledge?q=lunch");
  ASSERT_EQ(a.body["items"].size(), 1u);
  EXPECT_EQ(a.body["items"][0]["excerpt"], json("Noodles on Fridays."));

  // Characters that search syntax might treat specially must never make the request fail; each
  // query is answered with 200.
  for (const char* q :
       {"\"", "release*", "NEAR(release", "title:release", "-release", "release OR lunch"}) {
    SCOPED_TRACE(q);
    a = Call(alice_, "GET", "/v1/knowledge?q=" + QueryEscape(q));
    EXPECT_EQ(a.status, 200) << a.raw;
  }
  // No page contains all three words, so OR is not read as an operator. Likewise "-release"
  // matching 2 pages shows the minus is not read as exclusion.
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge?q=" + QueryEscape("release OR lunch")).body["total"],
            json(0));
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge?q=" + QueryEscape("-release")).body["total"],
            json(2));

  // Edits and deletions reach the index.
  ASSERT_EQ(Call(alice_, "PATCH", "/v1/knowledge/" + std::to_string(release),
                 {{"title", "Shipping"}, {"body", "Run the tests."}})
                .status,
            200);
  // After the edit, the former release checklist no longer contains the word, so only the style
  // guide matches.
  EXPECT_EQ(ids(Call(alice_, "GET", "/v1/knowledge?q=release").body["items"]),
            std::vector<int64_t>{style});
  ASSERT_EQ(Call(alice_, "DELETE", "/v1/knowledge/" + std::to_string(style)).status, 204);
  // Deleting the last match leaves an empty list with total 0, not a stale hit.
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge?q=release").body,
            json({{"items", json::array()}, {"total", 0}}));
}

}  // namespace
}  // namespace kivodtest
