/*
 * Tests the /v1/tags API through the RecordsTest fixture, whose Call sends a request with a user's
 * token and returns an Answer holding the status, the parsed body and the raw text. Tags are made
 * with the fixture's CreateTag, optionally under a parent and for the other user. The slugs helper
 * reads a user's whole tree as id to slug for before-and-after comparisons. The tests cover slugs
 * built from names and parent chains, per-user uniqueness, name validation, partial updates,
 * renames and moves that reslug a subtree, depth and length limits, deletes that lift children and
 * untag records, and one user's tags staying invisible to another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace kivodtest {
namespace {

using nlohmann::json;

class TagsTest : public RecordsTest {
 protected:
  // The user's tags as id -> slug, from GET /v1/tags.
  std::map<int64_t, std::string> slugs(const std::string& token) {
    // std::map orders by id, so two readings compare equal whatever order the list arrives in.
    Answer a = Call(token, "GET", "/v1/tags");
    EXPECT_EQ(a.status, 200) << a.raw;
    std::map<int64_t, std::string> out;
    for (const auto& t : a.body) {
      out[t["id"].get<int64_t>()] = t["slug"].get<std::string>();
    }
    return out;
  }

  // Builds names of an exact character count: repeat("é", 100) is 100 characters but 200 UTF-8
  // bytes. An n of 0 or less gives an empty string.
  std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += s;
    }
    return out;
  }
};

TEST_F(TagsTest, CreateAnswersTheWholeTag) {
  Answer a = Call(alice_, "POST", "/v1/tags",
                  {{"name", "Work"},
                   {"parent_tag_id", nullptr},
                   {"color", "#FF5733"},
                   {"instructions", "Summarise meetings."}});
  ASSERT_EQ(a.status, 201) << a.raw;
  // Whole-body equality fails on any extra or missing field.
  EXPECT_EQ(a.body, json({{"id", 1},
                          {"parent_tag_id", nullptr},
                          {"name", "Work"},
                          {"slug", "work"},
                          {"color", "#FF5733"},
                          {"instructions", "Summarise meetings."},
                          {"created_at", "2026-12-16T07:29:27Z"}}));
  // Keys come in the record's order.
  EXPECT_EQ(a.raw.find("{\"id\":1,\"parent_tag_id\":null,\"name\":"), 0u) << a.raw;

  // Null (or empty) colour and null instructions are none.
  a = Call(alice_, "POST", "/v1/tags",
           {{"name", "Meetings"}, {"parent_tag_id", 1}, {"color", ""}, {"instructions", nullptr}});
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["parent_tag_id"], json(1));
  // A child's slug is its parent's slug, a slash, and then its own part.
  EXPECT_EQ(a.body["slug"], json("work/meetings"));
  EXPECT_EQ(a.body["color"], json(nullptr));
  EXPECT_EQ(a.body["instructions"], json(""));

  Answer list = Call(alice_, "GET", "/v1/tags");
  ASSERT_EQ(list.status, 200);
  ASSERT_TRUE(list.body.is_array());
  ASSERT_EQ(list.body.size(), 2u);
  // The listed tag equals the create answer field for field.
  EXPECT_EQ(list.body[1], a.body);
  // Another user sees none of them.
  EXPECT_EQ(Call(bob_, "GET", "/v1/tags").body, json::array());
}

TEST_F(TagsTest, SlugsFollowNamesAndParents) {
  // Slugging lower-cases every letter, non-Latin ones too (each Σ becomes σ, even at the end of a
  // word). It trims both ends and turns each run of white space into one hyphen, so "  Spaced \t\n
  // Out  " gives "spaced-out". Punctuation and slashes are kept as they are.
  struct Case {
    std::string name;
    std::string parent;  // slug of the parent, or empty for top level
    std::string slug;
  } cases[] = {
      {"Deep Work", "", "deep-work"},
      {"  Spaced \t\n  Out  ", "", "spaced-out"},
      {"Work", "", "work"},
      {"Proj", "work", "work/proj"},
      {"Q3 Plans", "work/proj", "work/proj/q3-plans"},
      {"Ärger ÜBER Éclair", "", "ärger-über-éclair"},
      {"ΣΟΦΙΑ", "", "σοφια"},
      {"C++ & Go!", "", "c++-&-go!"},
      {"Reading/Books", "", "reading/books"},   // the slash is kept: one top-level tag
      {"日本語\u3000メモ", "", "日本語-メモ"},  // ideographic space is white space
  };
  std::map<std::string, int64_t> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<int64_t> parent;
    if (!c.parent.empty()) {
      // Cases are ordered so that each parent slug was created by an earlier case; at() throws
      // otherwise.
      parent = ids.at(c.parent);
    }
    json tag = CreateTag(c.name, parent);
    EXPECT_EQ(tag["slug"], json(c.slug));
    // The name is stored untrimmed; only the slug is normalised.
    EXPECT_EQ(tag["name"], json(c.name));
    ids[c.slug] = tag["id"].get<int64_t>();
  }
}

TEST_F(TagsTest, ATakenSlugIsAConflict) {
  json work = CreateTag("Work");
  json proj = CreateTag("Proj", work["id"].get<int64_t>());
  CreateTag("Proj");  // the same word elsewhere in the tree is fine
  // Three tags exist now: work, work/proj and proj. Each case slugs to one of them after
  // lower-casing and trimming, so every case is refused with 409 naming that slug.
  struct Case {
    std::string name;
    std::optional<int64_t> parent;
    std::string slug;
  } cases[] = {
      {"Work", std::nullopt, "work"},
      {"work", std::nullopt, "work"},
      {" WORK ", std::nullopt, "work"},
      {"proj", work["id"].get<int64_t>(), "work/proj"},
      // A top-level name holding a slash collides with the nested tag of that path.
      {"Work/Proj", std::nullopt, "work/proj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = {{"name", c.name}, {"parent_tag_id", nullptr}};
    if (c.parent) {
      body["parent_tag_id"] = *c.parent;
    }
    Answer a = Call(alice_, "POST", "/v1/tags", body);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(a.body, json({{"message", "a tag with the slug \"" + c.slug + "\" already exists"}}));
  }
  // None of the refused posts added a tag.
  EXPECT_EQ(slugs(alice_).size(), 3u);
  // Slugs are per user.
  CreateTag("Work", std::nullopt, bob_);
}

TEST_F(TagsTest, NameLengthCountsCharacters) {
  // Made first so that one case can name a parent that exists but belongs to another user.
  json bobs = CreateTag("Bob's", std::nullopt, bob_);
  // Length counts characters, not bytes: 100 "é" (200 bytes) and 100 "𝄞" (400 bytes) pass, and 101
  // "é" fail. The empty name gets the length message while " \t " gets the blank one, so length is
  // checked before blankness. C0 controls, DEL, C1 controls and the bidi marks U+202E and U+2066
  // all get the same message. A name of the wrong JSON type gives 400, and an unknown parent
  // answers exactly like another user's parent.
  struct Case {
    std::string label;
    json body;
    int status;
    std::string message;
  } cases[] = {
      {"empty", {{"name", ""}}, 422, "name must be 1 to 100 characters"},
      {"missing", json::object(), 422, "name must be 1 to 100 characters"},
      {"100 two-byte characters", {{"name", repeat("é", 100)}}, 201, ""},
      {"100 four-byte characters", {{"name", repeat("𝄞", 100)}}, 201, ""},
      {"101 characters", {{"name", repeat("é", 101)}}, 422, "name must be 1 to 100 characters"},
      {"blank", {{"name", " \t "}}, 422, "name must not be blank"},
      // A name becomes a slug that every client prints: nothing a terminal would obey.
      {"escape", {{"name", "q\x1b]52;c;aGk=\a"}}, 422, "name must not contain control characters"},
      {"bell", {{"name", "a\ab"}}, 422, "name must not contain control characters"},
      {"C1", {{"name", "a\u009b2J"}}, 422, "name must not contain control characters"},
      {"DEL", {{"name", "a\x7f"}}, 422, "name must not contain control characters"},
      {"override", {{"name", "exe\u202Etxt"}}, 422, "name must not contain control characters"},
      {"isolate", {{"name", "a\u2066b"}}, 422, "name must not contain control characters"},
      {"not a string", {{"name", 7}}, 400, ""},
      {"unknown parent", {{"name", "x"}, {"parent_tag_id", 999}}, 422, "unknown parent tag"},
      {"another user's parent",
       {{"name", "x"}, {"parent_tag_id", bobs["id"]}},
       422,
       "unknown parent tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = Call(alice_, "POST", "/v1/tags", c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (!c.message.empty()) {
      EXPECT_EQ(a.body, json({{"message", c.message}}));
    }
    // For a 400, only the message's type is checked, not its text.
    if (c.status == 400) {
      EXPECT_TRUE(a.body["message"].is_string()) << a.raw;
    }
  }
  // Only the two 100-character names were created.
  EXPECT_EQ(slugs(alice_).size(), 2u);
}

TEST_F(TagsTest, PatchChangesOnlyTheGivenFields) {
  Answer a = Call(alice_, "POST", "/v1/tags",
                  {{"name", "Work"}, {"color", "#123456"}, {"instructions", "Be brief."}});
  ASSERT_EQ(a.status, 201);
  json tag = a.body;
  std::string path = "/v1/tags/" + tag["id"].dump();

  // An empty patch returns the tag unchanged.
  a = Call(alice_, "PATCH", path, json::object());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, tag);

  // In a patch, null means leave as is: the colour stays #123456 and the parent stays absent, so
  // only the instructions change.
  a = Call(alice_, "PATCH", path,
           {{"name", nullptr},
            {"parent_tag_id", nullptr},
            {"color", nullptr},
            {"instructions", "Be thorough."}});
  EXPECT_EQ(a.status, 200);
  tag["instructions"] = "Be thorough.";
  EXPECT_EQ(a.body, tag);

  // An empty string is what clears the colour to null.
  a = Call(alice_, "PATCH", path, {{"color", ""}});
  tag["color"] = nullptr;
  EXPECT_EQ(a.body, tag);

  // Empty instructions are stored as an empty string, not as null.
  a = Call(alice_, "PATCH", path, {{"color", "#abcdef"}, {"instructions", ""}});
  tag["color"] = "#abcdef";
  tag["instructions"] = "";
  EXPECT_EQ(a.body, tag);

  // Patched names are validated as on create, and the final list shows the refused patches changed
  // nothing.
  a = Call(alice_, "PATCH", path, {{"name", repeat("x", 101)}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body, json({{"message", "name must be 1 to 100 characters"}}));
  a = Call(alice_, "PATCH", path, {{"name", "W\x1b[2J"}});
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body, json({{"message", "name must not contain control characters"}}));
  EXPECT_EQ(Call(alice_, "GET", "/v1/tags").body, json::array({tag}));
}

TEST_F(TagsTest, RenameAndMoveReslugTheSubtree) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  int64_t q3 = CreateTag("Q3", proj)["id"];
  int64_t home = CreateTag("Home")["id"];

  // Renaming rewrites the slug of every descendant, here two levels down.
  Answer a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(work), {{"name", "Day Job"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["slug"], json("day-job"));
  EXPECT_EQ(
      slugs(alice_),
      (std::map<int64_t, std::string>{
          {work, "day-job"}, {proj, "day-job/proj"}, {q3, "day-job/proj/q3"}, {home, "home"}}));

  // Moving changes the slug prefix of the moved tag and of its whole subtree.
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(proj), {{"parent_tag_id", home}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["parent_tag_id"], json(home));
  EXPECT_EQ(a.body["slug"], json("home/proj"));
  EXPECT_EQ(slugs(alice_),
            (std::map<int64_t, std::string>{
                {work, "day-job"}, {proj, "home/proj"}, {q3, "home/proj/q3"}, {home, "home"}}));

  // clear_parent makes the tag top-level, which a null parent_tag_id does not do.
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(proj), {{"clear_parent", true}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["parent_tag_id"], json(nullptr));
  EXPECT_EQ(slugs(alice_),
            (std::map<int64_t, std::string>{
                {work, "day-job"}, {proj, "proj"}, {q3, "proj/q3"}, {home, "home"}}));

  // Renaming "a" to "a/b" while its child "b" goes from "a/b" to "a/b/b" clashes only half-way.
  int64_t parent = CreateTag("a")["id"];
  int64_t child = CreateTag("b", parent)["id"];
  // The parent's new slug "a/b" equals the child's current slug, but the child becomes "a/b/b" in
  // the same change, so no conflict is reported.
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(parent), {{"name", "a/b"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(slugs(alice_)[parent], "a/b");
  EXPECT_EQ(slugs(alice_)[child], "a/b/b");
}

TEST_F(TagsTest, BadMovesAndClashesChangeNothing) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  int64_t q3 = CreateTag("Q3", proj)["id"];
  int64_t other = CreateTag("Proj")["id"];
  CreateTag("Z/Proj");
  int64_t bobs = CreateTag("Bob", std::nullopt, bob_)["id"];
  // The slugs now are work, work/proj, work/proj/q3, proj and z/proj, plus one tag belonging to
  // bob_.
  auto before = slugs(alice_);
  // In the last case, Work's new slug "z" is free, but its child would become "z/proj", which the
  // top-level "Z/Proj" already holds. The message names that descendant slug.
  struct Case {
    std::string label;
    int64_t id;
    json body;
    int status;
    std::string message;
  } cases[] = {
      {"under itself",
       work,
       {{"parent_tag_id", work}},
       422,
       "a tag cannot be moved under itself or its descendants"},
      {"under its child",
       work,
       {{"parent_tag_id", proj}},
       422,
       "a tag cannot be moved under itself or its descendants"},
      {"under its grandchild",
       work,
       {{"parent_tag_id", q3}},
       422,
       "a tag cannot be moved under itself or its descendants"},
      {"under a missing tag", proj, {{"parent_tag_id", 999}}, 422, "unknown parent tag"},
      {"under another user's tag", proj, {{"parent_tag_id", bobs}}, 422, "unknown parent tag"},
      {"parent and clear_parent",
       proj,
       {{"parent_tag_id", other}, {"clear_parent", true}},
       422,
       "parent_tag_id and clear_parent cannot both be given"},
      {"move onto a taken slug",
       proj,
       {{"clear_parent", true}},
       409,
       "a tag with the slug \"proj\" already exists"},
      {"rename onto a taken slug",
       other,
       {{"name", "work"}},
       409,
       "a tag with the slug \"work\" already exists"},
      {"rename whose subtree clashes",
       work,
       {{"name", "Z"}},
       409,
       "a tag with the slug \"z/proj\" already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(c.id), c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (!c.message.empty()) {
      EXPECT_EQ(a.body, json({{"message", c.message}}));
    }
    // Every refused case leaves all slugs as before, so a change is applied wholly or not at all.
    EXPECT_EQ(slugs(alice_), before);
  }
}

TEST_F(TagsTest, DepthAndSlugLengthAreBounded) {
  const json too_deep = {{"message", "tags may be nested at most 32 levels deep"}};
  const json too_long = {
      {"message", "a tag's slug (the names of its path) may be at most 512 characters"}};
  std::vector<int64_t> chain;  // chain[i] sits at depth i + 1
  // Builds l1 to l32, each under the previous one, reaching the 32-level limit.
  for (int i = 1; i <= 32; ++i) {
    chain.push_back(CreateTag("l" + std::to_string(i),
                              chain.empty() ? std::nullopt : std::optional(chain.back()))["id"]);
  }
  Answer a = Call(alice_, "POST", "/v1/tags", {{"name", "l33"}, {"parent_tag_id", chain.back()}});
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.body, too_deep);

  // A two-level subtree fits under depth 30, not under depth 31, and a refused move changes
  // nothing.
  int64_t x = CreateTag("x")["id"];
  CreateTag("y", x);
  auto before = slugs(alice_);
  // chain[30] sits at depth 31, so x would land at 32 and y at 33, over the limit. Under
  // chain[29], at depth 30, they land at 31 and 32.
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(x), {{"parent_tag_id", chain[30]}});
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.body, too_deep);
  EXPECT_EQ(slugs(alice_), before);
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(x), {{"parent_tag_id", chain[29]}});
  EXPECT_EQ(a.status, 200) << a.raw;

  // Slugs count characters: five names of 99 characters, mostly four-byte ones, make 499.
  std::optional<int64_t> parent;
  for (int i = 0; i < 5; ++i) {
    // Each name is 98 four-byte characters plus a digit, which is 99 characters but 393 bytes;
    // five names joined by four slashes give 5 × 99 + 4 characters.
    parent = CreateTag(repeat("𝄞", 98) + std::to_string(i), parent)["id"];
  }
  // A slash and 13 digits would bring the slug to 499 + 14 = 513 characters.
  a = Call(alice_, "POST", "/v1/tags", {{"name", "1234567890123"}, {"parent_tag_id", *parent}});
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.body, too_long);
  int64_t leaf = CreateTag("123456789012", parent)["id"];  // 512 characters
  // A rename that lengthens the slugs below it is refused as a whole.
  before = slugs(alice_);
  // leaf - 5 is the first of the five long tags, since ids rise by one per create here. Its name
  // grows from 99 to 100 characters, which would push leaf's slug to 513.
  a = Call(alice_, "PATCH", "/v1/tags/" + std::to_string(leaf - 5), {{"name", repeat("é", 100)}});
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.body, too_long);
  EXPECT_EQ(slugs(alice_), before);

  // Deleting a tag of a full chain moves its children up, within the limits as before.
  a = Call(alice_, "DELETE", "/v1/tags/" + std::to_string(chain[0]));
  EXPECT_EQ(a.status, 204) << a.raw;
}

TEST_F(TagsTest, DeleteMovesChildrenUpAndDetachesRecords) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  int64_t q3 = CreateTag("Q3", proj)["id"];
  int64_t notes = CreateTag("Notes", proj)["id"];
  int64_t home = CreateTag("Home")["id"];
  json entry = CreateEntry({{"kind", "note"},
                            {"title", "t"},
                            {"plain_text", "x"},
                            {"tag_ids", {proj, home}},
                            {"tag_source", ""}});
  json page = CreateKnowledge({{"title", "Glossary"}, {"body", "b"}, {"tag_ids", {proj, home}}});

  Answer a = Call(alice_, "DELETE", "/v1/tags/" + std::to_string(proj));
  // proj's children Q3 and Notes take its parent, so their slugs lose the proj segment.
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.raw, "");
  EXPECT_EQ(slugs(alice_),
            (std::map<int64_t, std::string>{
                {work, "work"}, {q3, "work/q3"}, {notes, "work/notes"}, {home, "home"}}));
  Answer list = Call(alice_, "GET", "/v1/tags");
  for (const auto& t : list.body) {
    if (t["id"] == json(q3) || t["id"] == json(notes)) {
      EXPECT_EQ(t["parent_tag_id"], json(work));
    }
  }
  // Records tagged with the deleted tag keep only their other tags.
  Answer e = Call(alice_, "GET", "/v1/entries/" + entry["id"].dump());
  ASSERT_EQ(e.status, 200);
  ASSERT_EQ(e.body["tags"].size(), 1u);
  EXPECT_EQ(e.body["tags"][0]["id"], json(home));
  Answer k = Call(alice_, "GET", "/v1/knowledge/" + page["id"].dump());
  ASSERT_EQ(k.body["tags"].size(), 1u);
  EXPECT_EQ(k.body["tags"][0]["id"], json(home));

  // Deleting a top-level tag makes its children top-level.
  EXPECT_EQ(Call(alice_, "DELETE", "/v1/tags/" + std::to_string(work)).status, 204);
  EXPECT_EQ(slugs(alice_),
            (std::map<int64_t, std::string>{{q3, "q3"}, {notes, "notes"}, {home, "home"}}));
  // The last tag goes, and the entry keeps no tags key.
  EXPECT_EQ(Call(alice_, "DELETE", "/v1/tags/" + std::to_string(home)).status, 204);
  // Once an entry has no tags, its JSON has no tags key at all, while the knowledge page below
  // still shows an empty array.
  e = Call(alice_, "GET", "/v1/entries/" + entry["id"].dump());
  EXPECT_FALSE(e.body.contains("tags")) << e.raw;
  EXPECT_EQ(Call(alice_, "GET", "/v1/knowledge/" + page["id"].dump()).body["tags"], json::array());
}

TEST_F(TagsTest, AnotherUsersTagIsNotFound) {
  json bobs = CreateTag("Work", std::nullopt, bob_);
  std::string path = "/v1/tags/" + bobs["id"].dump();
  struct Case {
    std::string method;
    std::string path;
    json body;
  } cases[] = {
      {"PATCH", path, {{"name", "Mine"}}},
      {"PATCH", path, {{"name", ""}}},  // not found before the body is checked
      {"DELETE", path, nullptr},
      {"PATCH", "/v1/tags/999", {{"color", "#fff"}}},
      {"DELETE", "/v1/tags/999", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    Answer a = Call(alice_, c.method, c.path, c.body);
    EXPECT_EQ(a.status, 404) << a.raw;
    EXPECT_EQ(a.body, json({{"message", "tag not found"}}));
  }
  // bob_'s tag is unchanged after all the refused calls.
  EXPECT_EQ(Call(bob_, "GET", "/v1/tags").body, json::array({bobs}));
}

TEST_F(TagsTest, TaggedEntriesShowTheNewSlugs) {
  int64_t work = CreateTag("Work")["id"];
  int64_t proj = CreateTag("Proj", work)["id"];
  int64_t home = CreateTag("Home")["id"];
  json entry = CreateEntry({{"kind", "todo"}, {"tag_ids", {proj}}});
  std::string path = "/v1/entries/" + entry["id"].dump();

  // Entries report tags as they are now, so renaming the parent changes the slug an entry shows.
  ASSERT_EQ(Call(alice_, "PATCH", "/v1/tags/" + std::to_string(work), {{"name", "Job"}}).status,
            200);
  EXPECT_EQ(Call(alice_, "GET", path).body["tags"][0]["slug"], json("job/proj"));
  ASSERT_EQ(Call(alice_, "PATCH", "/v1/tags/" + std::to_string(proj),
                 {{"parent_tag_id", home}, {"name", "Garden"}, {"color", "#00ff00"}})
                .status,
            200);
  // The entry is still found by filtering on the moved tag's id. Its embedded tag carries the new
  // slug, parent and colour, and tags given through tag_ids on create report source "manual".
  json tag =
      Call(alice_, "GET", "/v1/entries?tag_id=" + std::to_string(proj)).body["items"][0]["tags"][0];
  EXPECT_EQ(tag["slug"], json("home/garden"));
  EXPECT_EQ(tag["parent_tag_id"], json(home));
  EXPECT_EQ(tag["color"], json("#00ff00"));
  EXPECT_EQ(tag["source"], json("manual"));
}

TEST_F(TagsTest, DeleteRefusesWhenAChildWouldTakeATakenSlug) {
  int64_t work = CreateTag("Work")["id"];
  CreateTag("Proj", work);
  CreateTag("Proj");
  auto before = slugs(alice_);
  // Deleting work would lift Proj to the top level as "proj", the slug the other tag already has,
  // so the delete is refused and both tags stay.
  Answer a = Call(alice_, "DELETE", "/v1/tags/" + std::to_string(work));
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body, json({{"message", "a tag with the slug \"proj\" already exists"}}));
  EXPECT_EQ(slugs(alice_), before);
}

}  // namespace
}  // namespace kivodtest
