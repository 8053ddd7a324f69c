// The language-model routes over HTTP, against the in-process service with its offline model.

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "kivod/engine/pronounce.h"
#include "service.h"
#include "wordnet_fixture.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// Tests the language-model HTTP routes of the in-process TestService: classify, word lookup,
// grammar lookup and explain. A fixture registers users alice and bob, logs both in, and provides
// helpers that POST JSON with a bearer token. Further helpers create tags, knowledge pages and
// entries through the same API, so each test builds its data over HTTP before it queries. The
// tests check authentication, request limits, that users cannot see each other's tags and notes,
// the key order of answers, and that the default and "?sync=1" forms of a route agree. Word-lookup
// tests skip unless WordNet is installed, and the last test swaps in a blocking model to show that
// one user's per-user cap on model calls sends extra calls to the local model without holding up
// other users.
constexpr const char* kPassword = "s3cret-passw0rd";

// True when the noun index file exists under kSystemWordNet; stat's filled-in struct is not used.
// The WordNet-dependent tests skip when this is false.
bool systemWordNet() {
  struct stat st {};
  return stat((std::string(kSystemWordNet) + "/index.noun").c_str(), &st) == 0;
}

// The names of an object's members in order (the answer's text keeps the order written).
std::vector<std::string> keysInOrder(const std::string& body) {
  std::vector<std::string> out;
  auto j = base::Json::parse(body);
  // Iterating the parsed object yields members in parse order, so comparing the result against a
  // fixed list checks the order the server wrote the keys in.
  for (auto it = j.begin(); it != j.end(); ++it) {
    out.push_back(it.key());
  }
  return out;
}

// Each test gets a fresh TestService holding alice and bob; alice_ and bob_ keep their access
// tokens, which every helper below takes as its first argument.
class LLMHTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_.AddUser("alice", kPassword);
    svc_.AddUser("bob", kPassword);
    alice_ = svc_.Login("alice", kPassword)["access_token"].get<std::string>();
    bob_ = svc_.Login("bob", kPassword)["access_token"].get<std::string>();
  }

  httplib::Result post(const std::string& token, const std::string& path, const json& body) {
    return postRaw(token, path, body.dump());
  }

  // Sends the body text as given, so tests can post malformed or non-object JSON. An empty token
  // sends no Authorization header at all, which the 401 test relies on.
  httplib::Result postRaw(const std::string& token, const std::string& path,
                          const std::string& body) {
    httplib::Headers headers;
    if (!token.empty()) {
      headers.emplace("Authorization", "Bearer " + token);
    }
    // A new client is made for each request, so concurrent callers never share one.
    auto client = svc_.Client();
    // The first word lookup loads WordNet, which takes a while in a debug build on a busy
    // machine; the default of five seconds is too tight for that.
    client->set_read_timeout(std::chrono::seconds(60));
    // A false Result means the request failed at the transport level; an HTTP error status still
    // gives a true Result with a status.
    return client->Post(path, headers, body, "application/json");
  }

  // POSTs and asserts the status; the answer's JSON.
  json must(const std::string& token, const std::string& path, const json& body, int status) {
    auto res = post(token, path, body);
    // EXPECT rather than ASSERT, so a failure is recorded and the calling test goes on; on
    // transport failure an empty json value is returned instead of a parsed body.
    EXPECT_TRUE(res) << path;
    if (!res) {
      return json();
    }
    EXPECT_EQ(res->status, status) << path << " " << body.dump() << ": " << res->body;
    return BodyJSON(res);
  }

  // Creates a tag and returns its id, expecting 201. parent_tag_id is sent only when a parent is
  // given, so leaving it out makes a top-level tag; instructions default to empty.
  int64_t tag(const std::string& token, const std::string& name,
              std::optional<int64_t> parent = std::nullopt, const std::string& instructions = "") {
    json body = {{"name", name}, {"instructions", instructions}};
    if (parent) {
      body["parent_tag_id"] = *parent;
    }
    return must(token, "/v1/tags", body, 201)["id"].get<int64_t>();
  }

  // Creates a knowledge page with the given title, body text and attached tag ids, expecting 201,
  // and returns its id.
  int64_t page(const std::string& token, const std::string& title, const std::string& text,
               std::vector<int64_t> tag_ids = {}) {
    return must(token, "/v1/knowledge", {{"title", title}, {"body", text}, {"tag_ids", tag_ids}},
                201)["id"]
        .get<int64_t>();
  }

  int64_t entry(const std::string& token, const std::string& title, const std::string& text,
                std::vector<int64_t> tag_ids = {}) {
    json body = {{"kind", "todo"},     {"title", title},     {"payload", {{"text", text}}},
                 {"plain_text", text}, {"tag_ids", tag_ids}, {"tag_source", "manual"}};
    return must(token, "/v1/entries", body, 201)["id"].get<int64_t>();
  }

  TestService svc_;
  std::string alice_;
  std::string bob_;
};

TEST_F(LLMHTTPTest, EveryRouteNeedsAToken) {
  // Every body here is otherwise valid, so a 401 can only come from the missing or malformed
  // token.
  const std::vector<std::pair<std::string, json>> calls = {
      {"/v1/llm/classify?sync=1", {{"text", "work"}}},
      {"/v1/llm/lookup/word?sync=1", {{"word", "goose"}}},
      {"/v1/llm/lookup/grammar?sync=1", {{"sentence", "Go home."}}},
      {"/v1/llm/explain", {{"tag_ids", {1}}, {"input", "x"}}},
  };
  for (const auto& [path, body] : calls) {
    // Each route is tried once with no Authorization header and once with a bearer token that was
    // never issued.
    for (const std::string token : {"", "not-a-token"}) {
      SCOPED_TRACE(path + " with token '" + token + "'");
      auto res = post(token, path, body);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401);
      EXPECT_TRUE(BodyJSON(res).contains("message"));
    }
  }
}

// Bodies that are not a JSON object, fail to parse or carry a field of the wrong type give 400;
// well-formed values outside a limit give 422. An empty expected message accepts any text, but a
// message field must always be present.
TEST_F(LLMHTTPTest, RequestsBreakingTheLimits) {
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string message;  // empty: any message
  } cases[] = {
      {"/v1/llm/classify", R"({"text":""})", 422, "text must be at least 1 character"},
      {"/v1/llm/classify", R"({})", 422, "text must be at least 1 character"},
      {"/v1/llm/classify", R"({"text":7})", 400, ""},
      {"/v1/llm/classify", R"(["text"])", 400, "request body must be a JSON object"},
      {"/v1/llm/classify", R"({"text":)", 400, "request body is not valid JSON"},
      // 512 levels of nesting are read (the text is then checked), 513 are not; brackets in
      // strings do not nest.
      {"/v1/llm/classify",
       R"({"text":"","x":)" + std::string(511, '[') + std::string(511, ']') + "}", 422,
       "text must be at least 1 character"},
      {"/v1/llm/classify",
       R"({"text":"","x":)" + std::string(512, '[') + std::string(512, ']') + "}", 400,
       "request body is not valid JSON: JSON nested deeper than 512 levels"},
      {"/v1/llm/classify", R"({"text":"","x":")" + std::string(600, '[') + R"("})", 422,
       "text must be at least 1 character"},
      {"/v1/llm/lookup/word", R"({"word":""})", 422, "word must be 1 to 100 characters"},
      {"/v1/llm/lookup/word", R"({"word":")" + std::string(101, 'a') + R"("})", 422,
       "word must be 1 to 100 characters"},
      {"/v1/llm/lookup/word",
       R"({"word":")" +
           [] {
             // Builds 101 copies of a two-byte character: 101 code points, one more than the word
             // limit allows.
             std::string s;
             for (int i = 0; i < 101; ++i) {
               s += "\xC3\xA9";  // é: code points count, not bytes
             }
             return s;
           }() +
           R"("})",
       422, "word must be 1 to 100 characters"},
      {"/v1/llm/lookup/word", R"({"word":["goose"]})", 400, ""},
      {"/v1/llm/lookup/grammar", R"({"sentence":""})", 422,
       "sentence must be 1 to 2000 characters"},
      {"/v1/llm/lookup/grammar", R"({"sentence":")" + std::string(2001, 'a') + R"("})", 422,
       "sentence must be 1 to 2000 characters"},
      {"/v1/llm/explain", R"({"tag_ids":"1","input":"x"})", 400, ""},
      {"/v1/llm/explain", R"({"tag_ids":[1],"input":5})", 400, ""},
      {"/v1/llm/explain", R"({"tag_ids":[],"input":"x"})", 422, "no behavior applies"},
      {"/v1/llm/explain", R"({"input":"x"})", 422, "no behavior applies"},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters of the body go into the trace, so the very long cases do not
    // flood the output.
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 60));
    // postRaw keeps each case's exact bytes; going through json would reserialize or reject them.
    auto res = postRaw(alice_, c.path, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    json body = BodyJSON(res);
    ASSERT_TRUE(body.contains("message")) << res->body;
    if (!c.message.empty()) {
      EXPECT_EQ(body["message"], c.message);
    }
  }
}

// Matching ignores case ("PROJ" picks proj) and needs whole words ("homework" picks neither Home
// nor Work). "buy milk" picks nothing because the only Milk tag is Bob's.
TEST_F(LLMHTTPTest, ClassifyChoosesTheUsersMentionedTags) {
  int64_t work = tag(alice_, "Work");
  int64_t proj = tag(alice_, "proj", work);
  int64_t home = tag(alice_, "Home");
  tag(alice_, "Side Project");
  // Bob's tags are never chosen for Alice, even when the text names them.
  tag(bob_, "Milk");
  int64_t bobWork = tag(bob_, "Work");
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"buy milk", {}},
      {"Finish the PROJ report at work", {proj, work}},
      {"fix the sink at home", {home}},
      {"homework", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case is checked on both the sync and the default form of the route, and both must give
    // the same ids in the same order.
    for (const char* path : {"/v1/llm/classify?sync=1", "/v1/llm/classify"}) {
      json got = must(alice_, path, {{"text", c.text}}, 200);
      EXPECT_EQ(got, json({{"tag_ids", c.want}}));
    }
  }
  // Bob's "work" gives his own Work tag's id, not Alice's.
  EXPECT_EQ(must(bob_, "/v1/llm/classify?sync=1", {{"text", "work"}}, 200),
            json({{"tag_ids", {bobWork}}}));
}

// Seven tags are all named in the text, but the answer is capped at five ids; only the count is
// checked, not which five.
TEST_F(LLMHTTPTest, ClassifyAnswersAtMostFiveTags) {
  std::string text;
  for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"}) {
    tag(alice_, name);
    text += std::string(name) + " ";
  }
  json got = must(alice_, "/v1/llm/classify?sync=1", {{"text", text}}, 200);
  EXPECT_EQ(got["tag_ids"].size(), 5u);
}

TEST_F(LLMHTTPTest, LookupWordAnswersAWordResult) {
  if (!systemWordNet()) {
    GTEST_SKIP() << "WordNet is not installed at " << kSystemWordNet
                 << " (Debian package wordnet-base)";
  }
  for (const char* path : {"/v1/llm/lookup/word?sync=1", "/v1/llm/lookup/word"}) {
    SCOPED_TRACE(path);
    auto res = post(alice_, path, {{"word", "geese"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // Key order is compared exactly: pronunciation, meanings, example, collocations, synonyms,
    // antonyms.
    EXPECT_EQ(keysInOrder(res->body),
              (std::vector<std::string>{"pronunciation", "meanings", "example", "collocations",
                                        "synonyms", "antonyms"}));
    json w = BodyJSON(res);
    ASSERT_FALSE(w["meanings"].empty());
    EXPECT_EQ(w["meanings"][0]["part_of_speech"], "noun");
    EXPECT_EQ(w["meanings"][0]["definition"], "plural of goose");
    EXPECT_NE(w["meanings"][1]["definition"].get<std::string>().find("birds"), std::string::npos)
        << w.dump();
    for (const char* list : {"collocations", "synonyms", "antonyms"}) {
      EXPECT_TRUE(w[list].is_array()) << list;
    }
    // The pronunciation is required to be non-empty only when the espeak-ng program is found.
    if (!kivod::FindProgram("espeak-ng").empty()) {
      EXPECT_FALSE(w["pronunciation"].get<std::string>().empty());
    }
  }
  // "running" must give at least one verb meaning; the loop ORs over every meaning's part of
  // speech.
  json running = must(alice_, "/v1/llm/lookup/word?sync=1", {{"word", "running"}}, 200);
  bool verb = false;
  for (const auto& m : running["meanings"]) {
    verb = verb || m["part_of_speech"] == "verb";
  }
  EXPECT_TRUE(verb) << running.dump();
}

TEST_F(LLMHTTPTest, UnknownWordIsNoError) {
  if (!systemWordNet()) {
    GTEST_SKIP() << "WordNet is not installed at " << kSystemWordNet
                 << " (Debian package wordnet-base)";
  }
  // A nonsense word, a word at the 100-character maximum, and a word holding shell
  // command-substitution syntax must all give 200 with empty meanings, example and synonyms.
  for (const std::string& word :
       std::vector<std::string>{"qwertyzxcv", std::string(100, 'a'), "a$(id)"}) {
    SCOPED_TRACE(word);
    json w = must(alice_, "/v1/llm/lookup/word?sync=1", {{"word", word}}, 200);
    EXPECT_EQ(w["meanings"], json::array());
    EXPECT_EQ(w["example"], "");
    EXPECT_EQ(w["synonyms"], json::array());
  }
}

TEST_F(LLMHTTPTest, ConcurrentLookupsAgree) {
  if (!systemWordNet()) {
    GTEST_SKIP() << "WordNet is not installed at " << kSystemWordNet
                 << " (Debian package wordnet-base)";
  }
  std::vector<std::string> bodies(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Each thread writes only its own slot i, and the slots are read only after every join, so no
    // lock is needed.
    threads.emplace_back([&, i] {
      auto res = post(alice_, "/v1/llm/lookup/word?sync=1", {{"word", "take"}});
      if (!res) {
        // A transport error is stored as text starting with "failed", so the checks below report
        // it instead of the thread failing silently.
        bodies[i] = "failed: " + httplib::to_string(res.error());
      } else {
        bodies[i] = res->status == 200 ? res->body : "failed: " + res->body;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Four simultaneous lookups of the same word must give byte-identical bodies, and none may be a
  // failure.
  for (const auto& b : bodies) {
    EXPECT_EQ(b, bodies[0]);
    EXPECT_FALSE(b.starts_with("failed")) << b;
  }
}

TEST_F(LLMHTTPTest, LookupGrammarNamesTheStructure) {
  struct Case {
    std::string sentence;
    std::string want;
  } cases[] = {
      {"If I had known, I would have come.", "Third conditional"},
      {"The letter was written by my grandmother.", "Passive voice"},
      {"She works in a bank.", "Simple sentence"},
      {std::string(2000, 'a'), "Simple sentence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence.substr(0, 60));
    for (const char* path : {"/v1/llm/lookup/grammar?sync=1", "/v1/llm/lookup/grammar"}) {
      auto res = post(alice_, path, {{"sentence", c.sentence}});
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
      EXPECT_EQ(keysInOrder(res->body),
                (std::vector<std::string>{"structure_name", "explanation", "examples"}));
      json g = BodyJSON(res);
      EXPECT_EQ(g["structure_name"], c.want);
      EXPECT_FALSE(g["explanation"].get<std::string>().empty());
      // Each answer needs a non-empty explanation and at least two examples.
      EXPECT_GE(g["examples"].size(), 2u);
    }
  }
}

// Adds Alice's tag tree (Reading with instructions and its child Books, Misc with blank
// instructions, Cooking with instructions), her pages and entries, and Bob's look-alike notes for
// the isolation checks.
class ExplainHTTPTest : public LLMHTTPTest {
 protected:
  void SetUp() override {
    LLMHTTPTest::SetUp();
    reading_ = tag(alice_, "Reading", std::nullopt, "Relate the note to my reading list.");
    books_ = tag(alice_, "Books", reading_);
    // Misc's instructions are only spaces, which the refusal test shows count as no behavior at
    // all.
    misc_ = tag(alice_, "Misc", std::nullopt, "   ");
    cooking_ = tag(alice_, "Cooking", std::nullopt, "Suggest a recipe.");
    page(alice_, "Reading list", "Next up: Dune by Frank Herbert, then Foundation.", {reading_});
    page(alice_, "Spice trade", "Notes on the spice melange from Dune.");
    page(alice_, "Pantry", "Flour, sugar, yeast.", {cooking_});
    page(alice_, "Gardening", "Tomatoes need sun.");
    entry(alice_, "Dune, part one", "Watched Dune at the cinema");
    // saved_ is tagged Books and is passed as entry_id later; its own title must not show up among
    // the notes in the answer.
    saved_ = entry(alice_, "Finished Dune today", "Finished Dune by Frank Herbert", {books_});
    // Bob's notes mention the same words and must never appear in Alice's answers.
    bobTag_ = tag(bob_, "Reading", std::nullopt, "Bob's instructions.");
    page(bob_, "Bob's secret Dune notes", "Dune Herbert spice", {bobTag_});
    bobEntry_ = entry(bob_, "Bob's Dune entry", "Dune Herbert");
  }

  int64_t reading_ = 0, books_ = 0, misc_ = 0, cooking_ = 0, saved_ = 0, bobTag_ = 0, bobEntry_ = 0;
};

TEST_F(ExplainHTTPTest, RunsTheBehaviorOverTheUsersNotes) {
  // Misc has only blank instructions, while Books takes its instructions from its parent Reading;
  // the answer still names Books by its full slug, reading/books.
  auto res = post(alice_, "/v1/llm/explain",
                  {{"tag_ids", {misc_, books_}},
                   {"input", "Finished Dune by Frank Herbert"},
                   {"entry_id", saved_}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(keysInOrder(res->body),
            (std::vector<std::string>{"result", "tag_slug", "tool_calls", "saved"}));
  json b = BodyJSON(res);
  EXPECT_EQ(b["tag_slug"], "reading/books");  // the attached tag, not the one with instructions
  // The tools are reported in the order they ran: knowledge search, then entries search.
  EXPECT_EQ(b["tool_calls"], json({"knowledge_search", "entries_search"}));
  EXPECT_EQ(b["saved"], false);
  std::string text = b["result"];
  for (const char* want :
       {"#reading/books", "Relate the note to my reading list.",
        "- Reading list: ", "Dune by Frank Herbert", "- Spice trade: ", "- Dune, part one: "}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
  }
  // Excluded: Bob's notes, Alice's pages that neither match nor are attached to the tag, and the
  // entry passed as entry_id itself.
  for (const char* unwanted : {"Bob", "Gardening", "Pantry", "Finished Dune today"}) {
    EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << " in:\n" << text;
  }  // The same answer with "?sync=1".
  auto sync = post(alice_, "/v1/llm/explain?sync=1",
                   {{"tag_ids", {misc_, books_}},
                    {"input", "Finished Dune by Frank Herbert"},
                    {"entry_id", saved_}});
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->status, 200);
  // The sync form must give a byte-identical body, key order included.
  EXPECT_EQ(sync->body, res->body);
}

TEST_F(ExplainHTTPTest, ReadsTheTagsPagesWhenNothingMatches) {
  // Pantry does not match "bake bread" but is attached to Cooking, so it is still read, and the
  // no-match text does not appear.
  json b = must(alice_, "/v1/llm/explain", {{"tag_ids", {cooking_}}, {"input", "bake bread"}}, 200);
  EXPECT_EQ(b["tag_slug"], "cooking");
  std::string text = b["result"];
  EXPECT_NE(text.find("- Pantry: Flour, sugar, yeast."), std::string::npos) << text;
  EXPECT_EQ(text.find("No matching notes found."), std::string::npos) << text;

  json none = must(alice_, "/v1/llm/explain",
                   {{"tag_ids", {books_}}, {"input", "quantum chromodynamics"}}, 200);
  std::string noneText = none["result"];
  // The reading list is attached to the tag that holds the instructions, so it is read.
  EXPECT_NE(noneText.find("- Reading list: "), std::string::npos) << noneText;

  // A tag with instructions but no pages and no matching notes gives the "No matching notes
  // found." text rather than an error.
  int64_t lonely = tag(alice_, "Lonely", std::nullopt, "Do something.");
  json empty = must(alice_, "/v1/llm/explain",
                    {{"tag_ids", {lonely}}, {"input", "quantum chromodynamics"}}, 200);
  EXPECT_NE(empty["result"].get<std::string>().find("No matching notes found."), std::string::npos);
}

// Refusals are 422 with a body holding only the message. A Bob tag is rejected even when listed
// beside a valid tag of Alice's, and the message names the offending id.
TEST_F(ExplainHTTPTest, RefusesWhatIsNotTheUsers) {
  struct Case {
    std::string name;
    json body;
    std::string message;
  } cases[] = {
      {"no behavior", {{"tag_ids", {misc_}}, {"input", "Dune"}}, "no behavior applies"},
      {"another user's tag",
       {{"tag_ids", {bobTag_}}, {"input", "Dune"}},
       "unknown tag id " + std::to_string(bobTag_)},
      {"one of them another user's",
       {{"tag_ids", {books_, bobTag_}}, {"input", "Dune"}},
       "unknown tag id " + std::to_string(bobTag_)},
      {"another user's entry",
       {{"tag_ids", {books_}}, {"input", "Dune"}, {"entry_id", bobEntry_}},
       "unknown entry id " + std::to_string(bobEntry_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json b = must(alice_, "/v1/llm/explain", c.body, 422);
    EXPECT_EQ(b, json({{"message", c.message}}));
  }
  // Bob's own behavior reads only Bob's notes.
  json bob = must(bob_, "/v1/llm/explain", {{"tag_ids", {bobTag_}}, {"input", "Dune spice"}}, 200);
  std::string text = bob["result"];
  EXPECT_NE(text.find("Bob's secret Dune notes"), std::string::npos) << text;
  EXPECT_EQ(text.find("Spice trade"), std::string::npos) << text;
  EXPECT_EQ(text.find("Reading list"), std::string::npos) << text;
}

// A remote model whose word lookups wait until released, and its local model, which answers
// at once; each says which answered in the pronunciation.
class HeldModel : public kivod::LanguageModel {
 public:
  // The local model: Classify answers no tags, LookupWord answers at once with pronunciation
  // "local", and the other two calls return an error.
  class Quick : public kivod::LanguageModel {
   public:
    base::Result<std::vector<int64_t>> Classify(const std::string&,
                                                const std::vector<domain::Tag>&) override {
      return std::vector<int64_t>{};
    }
    base::Result<domain::WordResult> LookupWord(const std::string&) override {
      domain::WordResult r;
      r.pronunciation = "local";
      return r;
    }
    base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string&) override {
      return base::Error("unused");
    }
    base::Result<domain::BehaviorResult> Explain(const kivod::BehaviorTask&,
                                                 kivod::BehaviorTools&) override {
      return base::Error("unused");
    }
  };

  // Classify, AnalyzeGrammar and Explain go straight to the local model; only LookupWord blocks.
  base::Result<std::vector<int64_t>> Classify(const std::string& text,
                                              const std::vector<domain::Tag>& tags) override {
    return local_.Classify(text, tags);
  }
  // Counts the call as waiting, wakes AwaitWaiting, then blocks until Release sets released_.
  // After that every current and later call returns "remote" at once.
  base::Result<domain::WordResult> LookupWord(const std::string&) override {
    std::unique_lock lock(mu_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    domain::WordResult r;
    r.pronunciation = "remote";
    return r;
  }
  base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string& s) override {
    return local_.AnalyzeGrammar(s);
  }
  base::Result<domain::BehaviorResult> Explain(const kivod::BehaviorTask& task,
                                               kivod::BehaviorTools& tools) override {
    return local_.Explain(task, tools);
  }
  // Exposes the quick model; since only it answers "local", that answer shows a call took this
  // path.
  kivod::LanguageModel& Local() override { return local_; }

  // Waits until n lookups wait on the remote model.
  bool AwaitWaiting(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    // The flag is set under the mutex before notifying, so a waiter cannot miss the wake-up
    // between checking the flag and sleeping.
    released_ = true;
    changed_.notify_all();
  }

 private:
  Quick local_;
  std::mutex mu_;
  std::condition_variable changed_;
  // Number of LookupWord calls that reached the remote model; guarded by mu_.
  int waiting_ = 0;
  // Guarded by mu_; once true it stays true.
  bool released_ = false;
};

// Alice fills her quota of remote calls, each one blocked inside HeldModel. Her next call must be
// answered locally, and Bob's must still reach the remote model.
TEST(ModelCallsTest, OneUsersManyCallsLeaveTheRemoteModelToOthers) {
  auto model = std::make_shared<HeldModel>();
  ServiceOptions options;
  options.model = model;
  TestService svc(options);
  svc.AddUser("alice", kPassword);
  svc.AddUser("bob", kPassword);
  const std::string alice = svc.Login("alice", kPassword)["access_token"].get<std::string>();
  const std::string bob = svc.Login("bob", kPassword)["access_token"].get<std::string>();
  // Posts to the default route without "?sync=1". The 20-second read timeout outlasts
  // AwaitWaiting's ten, and any transport failure or non-200 status becomes "failed".
  auto lookup = [&](const std::string& token) {
    auto client = svc.Client();
    client->set_read_timeout(std::chrono::seconds(20));
    auto res = client->Post("/v1/llm/lookup/word", {{"Authorization", "Bearer " + token}},
                            json{{"word", "cat"}}.dump(), "application/json");
    return res && res->status == 200 ? BodyJSON(res)["pronunciation"].get<std::string>()
                                     : std::string("failed");
  };
  // Alice's first calls wait on the remote model; her next is answered locally, at once.
  std::vector<std::future<std::string>> held;
  for (size_t i = 0; i < kivod::Jobs::kModelCallsPerUser; ++i) {
    // launch::async forces each lookup onto its own thread, so all of them can block in the model
    // at the same time.
    held.push_back(std::async(std::launch::async, lookup, alice));
  }
  ASSERT_TRUE(model->AwaitWaiting(static_cast<int>(kivod::Jobs::kModelCallsPerUser)));
  // Runs on the test thread with nothing released yet; had it gone to the remote model it would
  // block until the read timeout and return "failed".
  EXPECT_EQ(lookup(alice), "local");
  // Bob's call still goes to the remote model.
  auto bobs = std::async(std::launch::async, lookup, bob);
  // The waiting count rising by exactly one more shows Bob's call reached the remote model even
  // though Alice's quota is full.
  EXPECT_TRUE(model->AwaitWaiting(static_cast<int>(kivod::Jobs::kModelCallsPerUser) + 1));
  // Releasing lets Bob's call and all of Alice's held calls finish, each answering "remote".
  model->Release();
  EXPECT_EQ(bobs.get(), "remote");
  for (auto& h : held) {
    EXPECT_EQ(h.get(), "remote");
  }
}

}  // namespace
}  // namespace kivodtest
