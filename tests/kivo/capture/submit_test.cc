/*
 * Tests Submit, which turns captured text into a saved entry. It parses hashtags, resolves or
 * creates tag paths, classifies untagged notes, and looks words and grammar up. It then posts the
 * entry and afterwards may run a tag behavior. The fixture's fake server keeps an in-memory tag
 * list that GET returns and POST extends, and it echoes each posted entry back. Stages records the
 * progress labels Submit reports, so tests can check which steps ran and in what order.
 */
#include "capture/submit.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "cache/cache.h"
#include "capture/behavior.h"
#include "capture/tags.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

namespace capture {
namespace {

using testsupport::EnvGuard;
using testsupport::Recorded;
using testsupport::Reply;

// A service with a tag list and an entry store that answers what it was sent.
class SubmitTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reads tags_ at request time, so tags added by addTag after SetUp are still served.
    server_.Handle("GET", "/v1/tags", [this](const Recorded&) {
      return Reply{200, base::EncodeCompact(tags_)};
    });
    server_.Handle("POST", "/v1/tags", [this](const Recorded& r) {
      auto req = *base::Decode(r.body);
      base::Json tag = base::Json::object();
      // Created ids count up from 100: the first new tag is 100, the next 101.
      tag["id"] = nextTag_++;
      tag["parent_tag_id"] = req["parent_tag_id"];
      tag["name"] = req["name"];
      std::string slug = req["name"].get<std::string>();
      // Prefixes the parent's slug when parent_tag_id matches a known tag. For example, "proj"
      // under "work" becomes "work/proj", and a null parent keeps the bare name.
      for (const auto& t : tags_) {
        if (!req["parent_tag_id"].is_null() && t["id"] == req["parent_tag_id"]) {
          slug = t["slug"].get<std::string>() + "/" + slug;
        }
      }
      tag["slug"] = slug;
      tag["color"] = nullptr;
      tag["instructions"] = "";
      tag["created_at"] = "2026-12-16T08:00:00Z";
      tags_.push_back(tag);
      return Reply{201, base::EncodeCompact(tag)};
    });
    // Echoes the entry fields with a fixed id of 17, which the behavior test expects as entry_id.
    server_.Handle("POST", "/v1/entries", [](const Recorded& r) {
      auto req = *base::Decode(r.body);
      base::Json e = base::Json::object();
      e["id"] = 17;
      e["kind"] = req["kind"];
      e["title"] = req["title"];
      e["payload"] = req["payload"];
      e["plain_text"] = req["plain_text"];
      e["is_favorite"] = false;
      e["is_done"] = false;
      e["created_at"] = "2026-12-16T08:00:00Z";
      e["updated_at"] = "2026-12-16T08:00:00Z";
      return Reply{201, base::EncodeCompact(e)};
    });
    config::File f;
    f.Server = server_.URL();
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    // User 1 is also the user under which the tag-path test seeds the cache.
    f.User.id = 1;
    client_ = std::make_unique<client::Client>(std::move(f));
  }

  void addTag(int64_t id, std::optional<int64_t> parent, const std::string& slug,
              const std::string& instructions = "") {
    base::Json t = base::Json::object();
    t["id"] = id;
    t["parent_tag_id"] = parent ? base::Json(*parent) : base::Json(nullptr);
    // For a slug without a slash, rfind returns npos and npos + 1 wraps to 0, so the whole slug
    // becomes the name.
    t["name"] = slug.substr(slug.rfind('/') + 1);
    t["slug"] = slug;
    t["color"] = nullptr;
    t["instructions"] = instructions;
    t["created_at"] = "2026-12-16T08:00:00Z";
    tags_.push_back(t);
  }

  base::Json savedBody() {
    auto reqs = server_.RequestsTo("POST", "/v1/entries");
    // Each test posts at most one entry before reading it back. With no request, this returns an
    // empty Json instead of dereferencing a missing one.
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? base::Json() : *base::Decode(reqs.back().body);
  }

  testsupport::TempDir dir_;
  EnvGuard cache_{"XDG_CACHE_HOME", dir_.Path().c_str()};
  EnvGuard cfg_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  testsupport::FakeServer server_;
  base::Json tags_ = base::Json::array();
  int64_t nextTag_ = 100;
  std::unique_ptr<client::Client> client_;
  base::Context ctx_;
};

// Records the stages it is told about.
class Stages : public Reporter {
 public:
  void Stage(const std::string& label) override { seen.push_back(label); }
  std::vector<std::string> seen;
};

TEST_F(SubmitTest, TodoWithoutTagsIsSavedAsIs) {
  Stages stages;
  auto r = Submit(ctx_, *client_, "call Anna #t", &stages);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(base::EncodeCompact(savedBody()),
            R"({"folder_id":null,"kind":"todo","title":"call Anna","payload":{"text":"call Anna"},)"
            R"("plain_text":"call Anna","blocks":null,"tag_ids":[],"tag_source":"manual"})");
  EXPECT_EQ(r->Entry.id, 17);
  EXPECT_FALSE(r->Behavior);
  // Only Saving is reported: #t fixes the kind, so there is no classify call, and with no tag
  // paths the tag list is never fetched.
  EXPECT_EQ(stages.seen, std::vector<std::string>{"Saving"});
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/llm/classify").empty());
  EXPECT_TRUE(server_.RequestsTo("GET", "/v1/tags").empty());
}

TEST_F(SubmitTest, BareTodoIsUntitledAndBareTagSavesNothing) {
  ASSERT_TRUE(Submit(ctx_, *client_, "#t", nullptr));
  EXPECT_EQ(savedBody()["title"], "Untitled");
  EXPECT_EQ(savedBody()["payload"]["text"], "");

  const size_t before = server_.Requests().size();
  // #work gives a tag path but no body and no kind, so Submit fails before sending anything, not
  // even a tag lookup.
  auto r = Submit(ctx_, *client_, "#work", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "nothing to save");
  EXPECT_EQ(server_.Requests().size(), before);  // no request at all
}

TEST_F(SubmitTest, UntaggedNotesAreClassified) {
  struct Case {
    Reply classify;
    std::string source;
    std::vector<int64_t> ids;
  };
  // Classifier ids are deduplicated in first-seen order, so 4,4,2 becomes 4,2, and are marked llm.
  // An empty answer or a 500 falls back to manual with no tags and does not fail the save.
  const Case cases[] = {
      {{200, R"({"tag_ids":[4,4,2]})"}, "llm", {4, 2}},
      {{200, R"({"tag_ids":[]})"}, "manual", {}},
      {{500, R"({"message":"model down"})"}, "manual", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classify.body);
    server_.Answer("POST", "/v1/llm/classify", c.classify);
    // Counts earlier classify calls so each case checks exactly one new one.
    const size_t classifies = server_.RequestsTo("POST", "/v1/llm/classify").size();
    ASSERT_TRUE(Submit(ctx_, *client_, "remember the milk for the cat", nullptr));
    auto calls = server_.RequestsTo("POST", "/v1/llm/classify");
    ASSERT_EQ(calls.size(), classifies + 1);
    // The classify call carries sync=1 in its query, and its body is only the text.
    EXPECT_EQ(calls.back().path, "/v1/llm/classify?sync=1");
    EXPECT_EQ(calls.back().body, R"({"text":"remember the milk for the cat"})");
    auto reqs = server_.RequestsTo("POST", "/v1/entries");
    auto body = *base::Decode(reqs.back().body);
    EXPECT_EQ(body["tag_source"], c.source);
    EXPECT_EQ(body["tag_ids"].get<std::vector<int64_t>>(), c.ids);
  }
}

TEST_F(SubmitTest, TaggedNotesAndWordsAreNeverClassified) {
  addTag(1, std::nullopt, "home");
  // An explicit tag is used as given and prevents classification.
  ASSERT_TRUE(Submit(ctx_, *client_, "fix the front door #home", nullptr));
  EXPECT_EQ(savedBody()["tag_source"], "manual");
  EXPECT_EQ(savedBody()["tag_ids"], base::Json::array({1}));
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/llm/classify").empty());
}

TEST_F(SubmitTest, WordsAreLookedUpAndFailuresSaveNothing) {
  server_.Answer(
      "POST", "/v1/llm/lookup/word",
      {200, R"({"pronunciation":"ˌsɛɹ.ənˈdɪp.ɪ.ti","meanings":[{"part_of_speech":"noun",)"
            R"("definition":"good luck in making unexpected discoveries"}],)"
            R"("example":"a happy serendipity","collocations":null,"synonyms":["luck"],)"
            R"("antonyms":null})"});
  Stages stages;
  // One bare word with no hashtag is guessed to be a word, so it is looked up rather than
  // classified.
  ASSERT_TRUE(Submit(ctx_, *client_, "Serendipity", &stages));
  const base::Json body = savedBody();
  EXPECT_EQ(body["kind"], "word");
  EXPECT_EQ(body["title"], "Serendipity");
  // plain_text joins the title and a colon, each meaning as "(part of speech) definition", and the
  // example, separated by spaces.
  EXPECT_EQ(body["plain_text"],
            "Serendipity: (noun) good luck in making unexpected discoveries a happy serendipity");
  // The lookup answer is stored unchanged as the payload, including its null fields.
  EXPECT_EQ(base::EncodeCompact(body["payload"]),
            R"({"pronunciation":"ˌsɛɹ.ənˈdɪp.ɪ.ti","meanings":[{"part_of_speech":"noun",)"
            R"("definition":"good luck in making unexpected discoveries"}],)"
            R"("example":"a happy serendipity","collocations":null,"synonyms":["luck"],)"
            R"("antonyms":null})");
  EXPECT_EQ(stages.seen, (std::vector<std::string>{"Looking up “Serendipity”", "Saving"}));
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/llm/classify").empty());

  // A failing lookup aborts Submit with the HTTP error, so no second entry is posted.
  server_.Answer("POST", "/v1/llm/lookup/word", {502, ""});
  auto r = Submit(ctx_, *client_, "#w gibberish", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "http 502");
  EXPECT_EQ(server_.RequestsTo("POST", "/v1/entries").size(), 1u);  // only the first
}

TEST_F(SubmitTest, GrammarSentencesCarryTheAnalysis) {
  server_.Answer(
      "POST", "/v1/llm/lookup/grammar",
      {200, R"({"structure_name":"Second conditional","explanation":"E","examples":["x"]})"});
  // For grammar, the structure name becomes the title, and plain_text is the sentence followed by
  // the explanation.
  ASSERT_TRUE(Submit(ctx_, *client_, "#g If I were rich I would travel", nullptr));
  const base::Json body = savedBody();
  EXPECT_EQ(body["title"], "Second conditional");
  EXPECT_EQ(body["plain_text"], "If I were rich I would travel E");
  // The payload adds the sentence to the lookup fields; its keys come out in alphabetical order.
  EXPECT_EQ(base::EncodeCompact(body["payload"]),
            R"({"examples":["x"],"explanation":"E","sentence":"If I were rich I would travel",)"
            R"("structure_name":"Second conditional"})");
}

TEST_F(SubmitTest, NotesGetAParagraphPerLineAndAShortTitle) {
  const std::string first(90, 'a');
  server_.Answer("POST", "/v1/llm/classify", {200, R"({"tag_ids":[]})"});
  // The 90-character first line is cut to an 80-character title. Each of the three lines becomes
  // one node of the doc payload, while plain_text keeps the newlines.
  ASSERT_TRUE(Submit(ctx_, *client_, first + "\nsecond line\nthird", nullptr));
  const base::Json body = savedBody();
  EXPECT_EQ(body["title"], std::string(80, 'a'));
  EXPECT_EQ(body["plain_text"], first + "\nsecond line\nthird");
  EXPECT_EQ(body["payload"]["type"], "doc");
  EXPECT_EQ(body["payload"]["content"].size(), 3u);
}

TEST_F(SubmitTest, TagPathsAreCreatedAlongThePathOnceAndTheCacheDropped) {
  addTag(1, std::nullopt, "work");
  // With the list cached, tags resolve without GET /v1/tags.
  cache::Put(server_.URL(), 1, "tags", tags_);  // a cached list that creations must drop
  Stages stages;
  // work:proj creates proj under 1 (id 100). work:proj:q1 reuses proj and creates q1 under 100 (id
  // 101). #Work:Proj lower-cases to a path already resolved, so only two creations happen.
  auto r = Submit(ctx_, *client_, "plan #work:proj #t #work:proj:q1 #Work:Proj", &stages);
  ASSERT_TRUE(r) << r.error().Message();
  auto creations = server_.RequestsTo("POST", "/v1/tags");
  ASSERT_EQ(creations.size(), 2u);
  // New tags are sent with null colour and null instructions.
  EXPECT_EQ(creations[0].body,
            R"({"name":"proj","parent_tag_id":1,"color":null,"instructions":null})");
  EXPECT_EQ(creations[1].body,
            R"({"name":"q1","parent_tag_id":100,"color":null,"instructions":null})");
  EXPECT_EQ(savedBody()["tag_ids"], base::Json::array({100, 101}));  // deduplicated, in order
  EXPECT_EQ(stages.seen, (std::vector<std::string>{"Resolving tags", "Saving"}));
  // Creating tags drops the cached list, so the next read fetches it again.
  EXPECT_FALSE(cache::Get(server_.URL(), 1, "tags", std::chrono::minutes(5)));
  EXPECT_TRUE(server_.RequestsTo("GET", "/v1/tags").empty());  // the cache answered the list
}

TEST_F(SubmitTest, FailingTagCreationSavesNothing) {
  // The creation error, with the service's message, becomes Submit's error, and the entry is never
  // posted.
  server_.Answer("POST", "/v1/tags", {422, R"({"message":"name too long"})"});
  auto r = Submit(ctx_, *client_, "x #newtag", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "http 422: name too long");
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/entries").empty());
}

TEST_F(SubmitTest, BehaviorsRunAfterSavingAndTheirFailureIsIgnored) {
  // Only the parent has instructions; the child reading/books reaches them by walking up to its
  // parent.
  addTag(1, std::nullopt, "reading", "Summarise what I read");
  addTag(2, 1, "reading/books");
  server_.Answer(
      "POST", "/v1/llm/explain",
      {200, R"({"result":"Noted.","tag_slug":"reading/books","tool_calls":["kb"],"saved":true})"});
  Stages stages;
  auto r = Submit(ctx_, *client_, "reread Dune this winter #reading:books", &stages);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->Behavior);
  EXPECT_EQ(r->Behavior->result, "Noted.");
  EXPECT_EQ(stages.seen.back(), "Running #reading/books");
  auto explain = server_.RequestsTo("POST", "/v1/llm/explain");
  ASSERT_EQ(explain.size(), 1u);
  // explain gets the entry's tag ids, the body without hashtags and the saved entry's id, so the
  // behavior runs only after the save.
  EXPECT_EQ(explain[0].body, R"({"tag_ids":[2],"input":"reread Dune this winter","entry_id":17})");

  // A failing behavior still leaves Submit successful; Behavior is empty and serialises as null.
  server_.Answer("POST", "/v1/llm/explain", {500, "boom"});
  r = Submit(ctx_, *client_, "maybe Emma after that #reading:books", nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->Behavior);
  EXPECT_EQ(base::EncodeCompact(r->ToJSON()["Behavior"]), "null");
}

TEST(Capture, HasBehaviorAndLabelWalkUpTheTree) {
  auto tag = [](int64_t id, std::optional<int64_t> parent, std::string slug, std::string instr) {
    domain::Tag t;
    t.id = id;
    t.parent_tag_id = parent;
    t.slug = std::move(slug);
    t.instructions = std::move(instr);
    return t;
  };
  // Tags 4 and 5 are each other's parents, forming a loop; tag 3 has only white space as
  // instructions.
  const std::vector<domain::Tag> list = {
      tag(1, std::nullopt, "a", "do it"),
      tag(2, 1, "a/b", ""),
      tag(3, std::nullopt, "c", "  \n"),
      tag(4, 5, "d", ""),
      tag(5, 4, "e", ""),
      tag(6, std::nullopt, "f", "x"),
      tag(7, std::nullopt, "g", "y"),
  };
  struct Case {
    std::vector<int64_t> ids;
    bool has;
    std::string label;
  };
  const Case cases[] = {
      {{}, false, "Running tag behavior"},
      {{2}, true, "Running #a/b"},            // instructions on the parent count
      {{1, 2}, true, "Running #a/b"},         // the longer slug wins
      {{3}, false, "Running tag behavior"},   // blank instructions are none
      {{4}, false, "Running tag behavior"},   // a parent loop ends the walk
      {{99}, false, "Running tag behavior"},  // unknown ids have none
      {{7, 6}, true, "Running #g"},           // equal lengths: the first id wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ids));
    EXPECT_EQ(hasBehavior(list, c.ids), c.has);
    EXPECT_EQ(behaviorLabel(list, c.ids), c.label);
  }
  // With an empty list nothing can be checked, so the answer is true, yet the label falls back to
  // the generic text.
  EXPECT_TRUE(hasBehavior({}, {42}));  // unknown list: the service decides
  EXPECT_EQ(behaviorLabel({}, {42}), "Running tag behavior");
}

TEST(Capture, WordPlainText) {
  domain::WordResult w;
  w.meanings = std::vector<domain::WordMeaning>{{"noun", "a thing"}, {"", "another"}};
  // A meaning without a part of speech drops the parenthesised prefix; with no meanings only the
  // word and its colon remain.
  EXPECT_EQ(wordPlainText("x", w), "x: (noun) a thing another");
  EXPECT_EQ(wordPlainText("x", domain::WordResult{}), "x:");
}

}  // namespace
}  // namespace capture
