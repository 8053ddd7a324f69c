/*
 * Tests the client service calls against a fake HTTP server. The fixture builds a Client that
 * points at the server with access token "a1" and refresh token "r1", inside a temporary
 * directory. Each test registers canned answers by method and bare path, then runs service
 * functions. It then checks the recorded requests (method, path with query, body, authorization
 * header), the records decoded from answers, the decode error messages, and the wait label each
 * call reports to a CallObserver. The last test checks that nothing is sent when the client has no
 * tokens.
 */
#include "client/service.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

namespace client {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Reply;

// Canned answers shared by several tests. The entry's id 5 is checked after decoding, and kTokens
// carries access token "a2" and username "alice", which the login test checks.
constexpr const char* kEntry =
    R"({"id":5,"kind":"note","title":"t","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";
constexpr const char* kTag = R"({"id":4,"name":"home","slug":"home"})";
constexpr const char* kDoc = R"({"id":9,"title":"Style"})";
constexpr const char* kUser = R"({"id":7,"username":"alice"})";
constexpr const char* kTokens =
    R"({"access_token":"a2","refresh_token":"r2","expires_in":900,"user":{"id":7,"username":"alice"}})";

// Dereferences the parse result without checking it, so callers must pass text that parses; every
// use here is a fixed literal.
base::Time at(const char* text) {
  return *base::Time::Parse(text);
}

// The result without its value.
template <typename R>
base::Status status(const R& result) {
  // Some service calls return a value and others (the deletes, RefreshFeeds) return a bare Status.
  // Reducing a value result to its Status lets both kinds fit one Call signature; success maps to
  // a default-constructed Status.
  if (!result) {
    return result.error();
  }
  return {};
}

class ServiceTest : public testing::Test {
 protected:
  // Every request check below expects "Bearer a1", which comes from the access token set here.
  ServiceTest() {
    config::File f;
    f.Server = server_.URL();
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    client_ = std::make_unique<Client>(std::move(f));
  }

  // dir_ is declared before the guards because members are initialised in declaration order and
  // both guards call dir_.Join. The guards point KIVO_CONFIG and XDG_CACHE_HOME into the temporary
  // directory.
  testsupport::TempDir dir_;
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  EnvGuard cache_{"XDG_CACHE_HOME", dir_.Join("cache").c_str()};
  FakeServer server_;
  base::Context ctx_;
  std::unique_ptr<Client> client_;
};

// Each call as it goes over the wire: method, path with its query, and body.
TEST_F(ServiceTest, EachCallSendsItsMethodPathAndBody) {
  using Call = std::function<base::Status(const base::Context&, Client&)>;
  // The request records are built once and captured by reference in the lambdas of the case table.
  apitypes::CreateEntryRequest newEntry;
  newEntry.kind = "todo";
  newEntry.title = "milk";
  apitypes::UpdateEntryRequest done;
  done.is_done = true;
  apitypes::CreateTagRequest newTag;
  newTag.name = "home";
  apitypes::UpdateTagRequest renamed;
  renamed.name = "house";
  apitypes::CreateKnowledgeRequest newDoc;
  newDoc.title = "Style";
  apitypes::UpdateKnowledgeRequest retitled;
  retitled.title = "Manner";
  // The expected path lists the query keys in alphabetical order, and writes true as favorite=1.
  EntryQuery words;
  words.kind = "word";
  words.limit = 50;
  words.offset = 0;
  words.favorite = true;
  words.tag_id = 7;
  EntryQuery review;
  review.kind = "todo";
  review.done = false;
  review.created_after = at("2026-12-01T00:00:00Z");
  review.created_before = at("2026-12-08T00:00:00+01:00");
  review.order_by = "created_at";
  review.extra = {{"kind", {"note"}}, {"cursor", {"a b"}}};

  struct Case {
    const char* name;
    Call call;
    const char* answer;
    const char* method;
    const char* path;  // with its query
    // An empty expected body means the request must carry no body.
    std::string body;  // empty: none sent
  };
  // Things to note in the table: PatchEntry puts the id -3 into the path as is. The search text "
  // milk & eggs" becomes "+milk+%26+eggs". SearchKnowledge with no limit sends only q. Classify
  // and the two lookups add sync=1, while explain does not. The delete calls get an empty answer.
  const Case cases[] = {
      {"list entries", [&](auto& ctx, auto& c) { return status(ListEntries(ctx, c, words)); },
       R"({"items":[],"total":0})", "GET",
       "/v1/entries?favorite=1&kind=word&limit=50&offset=0&tag_id=7", ""},
      {"list entries, every other key",
       [&](auto& ctx, auto& c) { return status(ListEntries(ctx, c, review)); },
       R"({"items":[],"total":0})", "GET",
       "/v1/"
       "entries?created_after=2026-12-01T00%3A00%3A00Z&created_before=2026-12-08T00%3A00%3A00%2B01%"
       "3A00"
       "&cursor=a+b&done=0&kind=todo&order_by=created_at",
       ""},
      {"list entries, no filter",
       [](auto& ctx, auto& c) { return status(ListEntries(ctx, c, {})); },
       R"({"items":[],"total":0})", "GET", "/v1/entries", ""},
      {"get entry", [](auto& ctx, auto& c) { return status(GetEntry(ctx, c, 5)); }, kEntry, "GET",
       "/v1/entries/5", ""},
      {"create entry", [&](auto& ctx, auto& c) { return status(CreateEntry(ctx, c, newEntry)); },
       kEntry, "POST", "/v1/entries", base::EncodeCompact(newEntry.ToJSON())},
      {"patch entry", [&](auto& ctx, auto& c) { return status(PatchEntry(ctx, c, -3, done)); },
       kEntry, "PATCH", "/v1/entries/-3", base::EncodeCompact(done.ToJSON())},
      {"delete entry", [](auto& ctx, auto& c) { return DeleteEntry(ctx, c, 5); }, "", "DELETE",
       "/v1/entries/5", ""},
      {"set entry tags",
       [](auto& ctx, auto& c) {
         // Tag ids are sent in the given order with duplicates kept, and "source":"manual" is
         // added to the body.
         return status(SetEntryTags(ctx, c, 5, {3, 1, 3}));
       },
       "[]", "PUT", "/v1/entries/5/tags", R"({"source":"manual","tag_ids":[3,1,3]})"},
      {"set no entry tags", [](auto& ctx, auto& c) { return status(SetEntryTags(ctx, c, 5, {})); },
       "[]", "PUT", "/v1/entries/5/tags", R"({"source":"manual","tag_ids":[]})"},
      {"search entries",
       [](auto& ctx, auto& c) { return status(SearchEntries(ctx, c, " milk & eggs", 24)); }, "[]",
       "GET", "/v1/entries/search?limit=24&q=+milk+%26+eggs", ""},
      {"list tags", [](auto& ctx, auto& c) { return status(ListTags(ctx, c)); }, "[]", "GET",
       "/v1/tags", ""},
      {"create tag", [&](auto& ctx, auto& c) { return status(CreateTag(ctx, c, newTag)); }, kTag,
       "POST", "/v1/tags", base::EncodeCompact(newTag.ToJSON())},
      {"update tag", [&](auto& ctx, auto& c) { return status(UpdateTag(ctx, c, 4, renamed)); },
       kTag, "PATCH", "/v1/tags/4", base::EncodeCompact(renamed.ToJSON())},
      {"delete tag", [](auto& ctx, auto& c) { return DeleteTag(ctx, c, 4); }, "", "DELETE",
       "/v1/tags/4", ""},
      {"list knowledge", [](auto& ctx, auto& c) { return status(ListKnowledge(ctx, c, 50, 0)); },
       R"({"items":[],"total":0})", "GET", "/v1/knowledge?limit=50&offset=0", ""},
      {"search knowledge",
       [](auto& ctx, auto& c) { return status(SearchKnowledge(ctx, c, "tone", std::nullopt)); },
       R"({"items":[]})", "GET", "/v1/knowledge?q=tone", ""},
      {"get knowledge", [](auto& ctx, auto& c) { return status(GetKnowledge(ctx, c, 9)); }, kDoc,
       "GET", "/v1/knowledge/9", ""},
      {"create knowledge",
       [&](auto& ctx, auto& c) { return status(CreateKnowledge(ctx, c, newDoc)); }, kDoc, "POST",
       "/v1/knowledge", base::EncodeCompact(newDoc.ToJSON())},
      {"update knowledge",
       [&](auto& ctx, auto& c) { return status(UpdateKnowledge(ctx, c, 9, retitled)); }, kDoc,
       "PATCH", "/v1/knowledge/9", base::EncodeCompact(retitled.ToJSON())},
      {"delete knowledge", [](auto& ctx, auto& c) { return DeleteKnowledge(ctx, c, 9); }, "",
       "DELETE", "/v1/knowledge/9", ""},
      {"classify", [](auto& ctx, auto& c) { return status(Classify(ctx, c, "buy milk")); },
       R"({"tag_ids":[4]})", "POST", "/v1/llm/classify?sync=1", R"({"text":"buy milk"})"},
      {"look up a word", [](auto& ctx, auto& c) { return status(LookupWord(ctx, c, "serene")); },
       "{}", "POST", "/v1/llm/lookup/word?sync=1", R"({"word":"serene"})"},
      {"analyse grammar",
       [](auto& ctx, auto& c) { return status(LookupGrammar(ctx, c, "I had gone.")); }, "{}",
       "POST", "/v1/llm/lookup/grammar?sync=1", R"({"sentence":"I had gone."})"},
      {"explain for an entry",
       [](auto& ctx, auto& c) {
         // The body keys follow the field order: tag_ids, input, entry_id.
         return status(Explain(ctx, c, {{1, 2}, "in", 7}));
       },
       R"({"result":"ok"})", "POST", "/v1/llm/explain",
       R"({"tag_ids":[1,2],"input":"in","entry_id":7})"},
      {"explain without an entry",
       [](auto& ctx, auto& c) {
         // With no entry id, the entry_id key is left out of the body rather than sent as null.
         return status(Explain(ctx, c, {{1}, "in", std::nullopt}));
       },
       R"({"result":"ok"})", "POST", "/v1/llm/explain", R"({"tag_ids":[1],"input":"in"})"},
      {"who am I", [](auto& ctx, auto& c) { return status(Me(ctx, c)); }, kUser, "GET",
       "/v1/auth/me", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bare = c.path;
    // The answer is registered under the path cut at '?'. For example, "/v1/entries/5/tags" stays
    // whole, while "/v1/knowledge?q=tone" becomes "/v1/knowledge".
    bare = bare.substr(0, bare.find('?'));
    server_.Answer(c.method, bare, {200, c.answer});
    // Earlier cases have already been recorded, so the count taken here makes sure this call adds
    // exactly one request, and only that request is checked.
    const size_t before = server_.Requests().size();
    ASSERT_TRUE(c.call(ctx_, *client_));
    const auto reqs = server_.Requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back().method, c.method);
    EXPECT_EQ(reqs.back().path, c.path);
    EXPECT_EQ(reqs.back().body, c.body);
    EXPECT_EQ(reqs.back().headers.at("authorization"), "Bearer a1");
  }
}

// The client has empty tokens, yet Login still sends its request. The quotes in the password must
// come out JSON-escaped in the body, and no authorization header may be sent.
TEST_F(ServiceTest, LoginSendsTheCredentialsWithoutAToken) {
  server_.Answer("POST", "/v1/auth/login", {200, kTokens});
  Client anonymous(config::File{server_.URL(), "", "", {}});
  auto tokens = Login(ctx_, anonymous, "alice", "pw \"x\"");
  ASSERT_TRUE(tokens) << tokens.error().Message();
  EXPECT_EQ(tokens->access_token, "a2");
  EXPECT_EQ(tokens->user.username, "alice");
  const auto req = server_.Requests().back();
  EXPECT_EQ(req.body, R"({"username":"alice","password":"pw \"x\""})");
  EXPECT_EQ(req.headers.count("authorization"), 0u);
}

// Checks that list totals, nullable lists and nested fields decode into records. The total of 31
// comes from the answer and differs from the single item on the page.
TEST_F(ServiceTest, AnswersAreDecodedIntoRecords) {
  server_.Answer("GET", "/v1/entries",
                 {200, std::string(R"({"items":[)") + kEntry + R"(],"total":31})"});
  auto page = ListEntries(ctx_, *client_, {});
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].id, 5);
  EXPECT_EQ(page->total, 31);

  // An occurrences value of null must decode to an empty optional, while a list decodes to its
  // values in order.
  server_.Answer("GET", "/v1/entries/search",
                 {200, R"([{"id":3,"kind":"todo","title":"C","lead":"L","occurrences":null},)"
                       R"({"id":4,"kind":"note","title":"D","lead":"","occurrences":[)"
                       R"({"snippet":"a"},{"snippet":"b"}]}])"});
  auto hits = SearchEntries(ctx_, *client_, "x", 3);
  ASSERT_TRUE(hits) << hits.error().Message();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].lead, "L");
  EXPECT_FALSE((*hits)[0].occurrences.has_value());
  ASSERT_TRUE((*hits)[1].occurrences.has_value());
  ASSERT_EQ((*hits)[1].occurrences->size(), 2u);
  EXPECT_EQ((*(*hits)[1].occurrences)[1].snippet, "b");

  server_.Answer("PUT", "/v1/entries/5/tags",
                 {200, R"([{"id":4,"name":"home","slug":"home","source":"manual"}])"});
  auto tags = SetEntryTags(ctx_, *client_, 5, {4});
  ASSERT_TRUE(tags) << tags.error().Message();
  ASSERT_EQ(tags->size(), 1u);
  EXPECT_EQ((*tags)[0].source, "manual");

  // The tag slug and tool calls are read back through Tag() and Tools(), and saved through its
  // field.
  server_.Answer("POST", "/v1/llm/explain",
                 {200, R"({"result":"r","tag_slug":"a/b","tool_calls":["kb"],"saved":true})"});
  auto answer = Explain(ctx_, *client_, {{1}, "in", std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Tag(), "a/b");
  EXPECT_EQ(answer->Tools(), std::vector<std::string>{"kb"});
  EXPECT_TRUE(answer->saved);
}

// Decode errors name the record, and for a nested field the field path, as in "knowledge
// list.items".
TEST_F(ServiceTest, AnswersOfTheWrongShapeFail) {
  server_.Answer("GET", "/v1/entries/search", {200, R"({"hits":[]})"});
  auto hits = SearchEntries(ctx_, *client_, "x", 3);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().Message(), "decode search hits: expected a list");

  // An empty body is read as JSON null, hence "got null" in the message.
  server_.Answer("GET", "/v1/entries", {200, ""});
  auto page = ListEntries(ctx_, *client_, {});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Message(), "decode entry list: expected an object, got null");

  // SearchKnowledge uses the same /v1/knowledge path as ListKnowledge, so this answer is
  // registered under it.
  server_.Answer("GET", "/v1/knowledge", {200, R"({"items":{}})"});
  auto items = SearchKnowledge(ctx_, *client_, "x", 5);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().Message(), "decode knowledge list.items: expected a list");
}

// Each call names what a wait indicator shows while it runs; the outcome does not matter.
TEST_F(ServiceTest, EachCallNamesItsWaitLabel) {
  using Call = std::function<base::Status(const base::Context&, Client&)>;
  // Records each label it is told about and returns a callable that does nothing.
  struct labels : CallObserver {
    std::function<void()> CallStarted(const std::string& label) override {
      seen.push_back(label);
      return [] {};
    }
    std::vector<std::string> seen;
  };
  auto observer = std::make_shared<labels>();
  // This second client reuses the fixture's config, passes nullptr as its second argument, and
  // takes the recording observer.
  Client observed(client_->Config(), nullptr, observer);
  const base::Json article = {{"guid", "g"}};
  const std::pair<Call, std::string> cases[] = {
      {[](auto& ctx, auto& c) { return status(LookupWord(ctx, c, "serene")); }, "Looking up word"},
      {[](auto& ctx, auto& c) { return status(LookupGrammar(ctx, c, "I went.")); },
       "Analyzing grammar"},
      {[](auto& ctx, auto& c) { return status(Classify(ctx, c, "milk")); }, "Choosing tags"},
      {[](auto& ctx, auto& c) {
         return status(Explain(ctx, c, {{1}, "in", std::nullopt}));
       },
       "Running tag behavior"},
      {[](auto& ctx, auto& c) { return DeleteTag(ctx, c, 4); }, "Saving"},
      {[](auto& ctx, auto& c) { return status(Login(ctx, c, "alice", "pw")); }, "Saving"},
      {[](auto& ctx, auto& c) { return status(ListEntries(ctx, c, {})); }, "Loading entries"},
      {[](auto& ctx, auto& c) { return status(GetEntry(ctx, c, 12)); }, "Loading entries"},
      {[](auto& ctx, auto& c) { return status(ListTags(ctx, c)); }, "Loading tags"},
      {[](auto& ctx, auto& c) { return status(Me(ctx, c)); }, "Loading auth"},
      {[](auto& ctx, auto& c) { return status(ListKnowledge(ctx, c, 5, std::nullopt)); },
       "Loading knowledge"},
      {[](auto& ctx, auto& c) {
         return status(ListFeedItems(ctx, c, {30, "", ""}));
       },
       "Loading feeds"},
      {[](auto& ctx, auto& c) { return status(ListFeedFavorites(ctx, c, "")); }, "Loading feeds"},
      {[](auto& ctx, auto& c) { return status(ListFeedSources(ctx, c)); }, "Loading feeds"},
      {[](auto& ctx, auto& c) { return status(EnrichFeedArticle(ctx, c, "https://x.org/a")); },
       "Loading feeds"},
      {[](auto& ctx, auto& c) { return RefreshFeeds(ctx, c); }, "Saving"},
      {[](auto& ctx, auto& c) {
         return status(CreateFeedSource(ctx, c, {"https://x.org/f", "", std::nullopt}));
       },
       "Saving"},
      {[](auto& ctx, auto& c) { return DeleteFeedSource(ctx, c, 4); }, "Saving"},
      {[&](auto& ctx, auto& c) { return status(CreateFeedFavorite(ctx, c, article)); }, "Saving"},
      {[](auto& ctx, auto& c) { return DeleteFeedFavorite(ctx, c, 31); }, "Saving"},
      {[&](auto& ctx, auto& c) { return status(CreateFeedRead(ctx, c, article)); }, "Saving"},
      {[](auto& ctx, auto& c) { return DeleteFeedRead(ctx, c, 32); }, "Saving"},
  };
  // Most of these paths have no answer registered, so outcomes vary and are ignored. Clearing the
  // list before each call means a call that reports no label, or more than one, fails the check.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [call, label] = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ", " << label);
    observer->seen.clear();
    (void)call(ctx_, observed);
    EXPECT_EQ(observer->seen, std::vector<std::string>{label});
  }
}

// Both a read and a delete fail with ErrNotLoggedIn, and the server's record stays empty, so the
// check happens before any request is sent.
TEST_F(ServiceTest, NothingIsSentWhenNobodyIsSignedIn) {
  Client anonymous(config::File{server_.URL(), "", "", {}});
  EXPECT_TRUE(GetEntry(ctx_, anonymous, 1).error().Is(ErrNotLoggedIn));
  EXPECT_TRUE(DeleteTag(ctx_, anonymous, 1).error().Is(ErrNotLoggedIn));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace client
