/*
 * Checks the access rules shared by every record route, using the RecordsTest fixture with its two
 * signed-in users, alice_ and bob_. One test shows that bob gets the same 404 body whether he
 * names alice's tags, entries and knowledge pages or ids that don't exist. It also shows that
 * nothing of alice's changes or appears in bob's lists and searches. The others check that a bad
 * token is refused on every route, and that a POST body must be a JSON object.
 */
#include <string>

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// Another user's record answers exactly like a missing one, on every route that names one.
TEST_F(RecordsTest, AnotherUsersIDsAnswerNotFound) {
  // Created without a user argument, these belong to alice. The entry and the page carry the tag,
  // so a rename or removal by bob would show in alice's reads at the end.
  int64_t tag = CreateTag("Private")["id"];
  int64_t entry = CreateEntry({{"kind", "note"}, {"title", "secret"}, {"tag_ids", {tag}}})["id"];
  int64_t page = CreateKnowledge({{"title", "secret"}, {"tag_ids", {tag}}})["id"];
  // Bob's own tag gives the bodies valid-looking parent and tag-list values, so each request can
  // only fail on the id in its path.
  int64_t bobs_tag = CreateTag("Mine", std::nullopt, bob_)["id"];

  // Bodies with invalid values, such as an empty name or kind "bogus", must still answer 404. The
  // ownership answer comes first, so the reply can't tell a foreign id from a missing one.
  struct Route {
    std::string method;
    std::string path;  // "%" stands for the id
    json body;
    std::string message;
  } routes[] = {
      {"PATCH", "/v1/tags/%", {{"name", "stolen"}}, "tag not found"},
      {"PATCH", "/v1/tags/%", {{"name", ""}}, "tag not found"},
      {"PATCH", "/v1/tags/%", {{"parent_tag_id", bobs_tag}}, "tag not found"},
      {"DELETE", "/v1/tags/%", nullptr, "tag not found"},
      {"GET", "/v1/entries/%", nullptr, "entry not found"},
      {"PATCH", "/v1/entries/%", {{"title", "stolen"}}, "entry not found"},
      {"PATCH", "/v1/entries/%", {{"kind", "bogus"}}, "entry not found"},
      {"PUT",
       "/v1/entries/%/tags",
       {{"source", "manual"}, {"tag_ids", {bobs_tag}}},
       "entry not found"},
      {"DELETE", "/v1/entries/%", nullptr, "entry not found"},
      {"GET", "/v1/knowledge/%", nullptr, "knowledge page not found"},
      {"PATCH", "/v1/knowledge/%", {{"title", "stolen"}}, "knowledge page not found"},
      {"PATCH", "/v1/knowledge/%", {{"title", ""}}, "knowledge page not found"},
      {"DELETE", "/v1/knowledge/%", nullptr, "knowledge page not found"},
  };
  // The id is chosen by path: "/v1/entries/%/tags" contains no "/tags/" with a trailing slash, so
  // it falls to the entry branch.
  for (const auto& r : routes) {
    std::string id = r.path.find("/tags/") != std::string::npos      ? std::to_string(tag)
                     : r.path.find("/entries/") != std::string::npos ? std::to_string(entry)
                                                                     : std::to_string(page);
    // Each route is tried with alice's real id, a missing id, 0, and a number past 64 bits; all
    // four must answer alike.
    for (const std::string& which :
         {id, std::string("999999"), std::string("0"), std::string("99999999999999999999")}) {
      std::string path = r.path;
      path.replace(path.find('%'), 1, which);
      SCOPED_TRACE(r.method + " " + path + " " + r.body.dump());
      Answer a = Call(bob_, r.method, path, r.body);
      EXPECT_EQ(a.status, 404);
      EXPECT_EQ(a.body, json({{"message", r.message}}));
    }
  }

  // Nothing of alice's was touched, and bob's lists hold nothing of hers.
  Answer e = Call(alice_, "GET", "/v1/entries/" + std::to_string(entry));
  EXPECT_EQ(e.body["title"], json("secret"));
  EXPECT_EQ(e.body["tags"][0]["name"], json("Private"));
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge/" + std::to_string(page)).body["title"],
            json("secret"));
  // Alice still has exactly one tag, and the entry read above still shows its name, so bob's PATCH
  // and DELETE requests on it did nothing.
  EXPECT_EQ(Call(alice_, "GET", "/v1/tags").body.size(), 1u);
  EXPECT_EQ(Call(bob_, "GET", "/v1/entries").body, json({{"items", json::array()}, {"total", 0}}));
  EXPECT_EQ(Call(bob_, "GET", "/v1/knowledge").body,
            json({{"items", json::array()}, {"total", 0}}));
  // Search answers a bare array, while the list routes answer an object with items and total.
  EXPECT_EQ(Call(bob_, "GET", "/v1/entries/search?q=secret").body, json::array());
  EXPECT_EQ(Call(bob_, "GET", "/v1/knowledge?q=secret").body["total"], json(0));
}

// Id 1 need not exist: every route must answer 401 with the same message whatever the id or the
// body.
TEST_F(RecordsTest, EveryRouteNeedsAToken) {
  struct Route {
    std::string method;
    std::string path;
  } routes[] = {
      {"GET", "/v1/tags"},           {"POST", "/v1/tags"},          {"PATCH", "/v1/tags/1"},
      {"DELETE", "/v1/tags/1"},      {"GET", "/v1/entries"},        {"POST", "/v1/entries"},
      {"GET", "/v1/entries/search"}, {"GET", "/v1/entries/1"},      {"PATCH", "/v1/entries/1"},
      {"DELETE", "/v1/entries/1"},   {"PUT", "/v1/entries/1/tags"}, {"GET", "/v1/knowledge"},
      {"POST", "/v1/knowledge"},     {"GET", "/v1/knowledge/1"},    {"PATCH", "/v1/knowledge/1"},
      {"DELETE", "/v1/knowledge/1"},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.method + " " + r.path);
    Answer a = Call("not-a-token", r.method, r.path, json::object());
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, json({{"message", "invalid or expired access token"}}));
  }
}

// An array and malformed JSON both get 400, but with different messages.
TEST_F(RecordsTest, BodiesMustBeJSONObjects) {
  for (const char* path : {"/v1/tags", "/v1/entries", "/v1/knowledge"}) {
    SCOPED_TRACE(path);
    Answer a = CallRaw(alice_, "POST", path, "[1]");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, json({{"message", "request body must be a JSON object"}}));
    a = CallRaw(alice_, "POST", path, "{");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, json({{"message", "request body is not valid JSON"}}));
  }
}

}  // namespace
}  // namespace kivodtest
