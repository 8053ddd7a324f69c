// The model-backed language model against a recording chat-completions server, and kivod serve
// with --llm-url end to end.

#include "kivod/engine/llm_remote.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kivod/engine/llm.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using nlohmann::json;

constexpr const char* kKey = "sk-test-0123456789abcdef";
constexpr const char* kPath = "/v1/chat/completions";
constexpr const char* kPassword = "s3cret-passw0rd";

// The chat-completions answer whose message content is content.
testsupport::Reply chat(const std::string& content) {
  json body = {{"id", "chatcmpl-1"},
               {"object", "chat.completion"},
               {"choices",
                {{{"index", 0},
                  {"message", {{"role", "assistant"}, {"content", content}}},
                  {"finish_reason", "stop"}}}}};
  return {200, body.dump()};
}

testsupport::Reply chat(const json& content) {
  return chat(content.dump());
}

// Answers every request with a mark of its own, so that a test sees who answered.
class OfflineStub : public kivod::LanguageModel {
 public:
  base::Result<std::vector<int64_t>> Classify(const std::string&,
                                              const std::vector<domain::Tag>&) override {
    ++calls;
    return std::vector<int64_t>{1};
  }
  base::Result<domain::WordResult> LookupWord(const std::string&) override {
    ++calls;
    domain::WordResult r;
    r.pronunciation = "offline";
    r.meanings = std::vector<domain::WordMeaning>{};
    return r;
  }
  base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string&) override {
    ++calls;
    return domain::GrammarResult{"offline", "offline explanation", std::vector<std::string>{}};
  }
  base::Result<kivod::BehaviorResult> Explain(const kivod::BehaviorTask& task,
                                              kivod::BehaviorTools&) override {
    ++calls;
    kivod::BehaviorResult r;
    r.result = "offline";
    r.tag_slug = task.tag_slug;
    return r;
  }

  std::atomic<int> calls{0};
};

// Notes that the behavior searches find.
class FakeTools : public kivod::BehaviorTools {
 public:
  base::Result<std::vector<kivod::NoteHit>> SearchKnowledge(const std::vector<std::string>&,
                                                            size_t) override {
    return std::vector<kivod::NoteHit>{{7, "Spanish verbs", "ser and estar differ …"}};
  }
  base::Result<std::vector<kivod::NoteHit>> SearchEntries(const std::vector<std::string>&,
                                                          size_t) override {
    return std::vector<kivod::NoteHit>{{9, "estar", "estar: to be (state)"}};
  }
};

std::vector<domain::Tag> someTags() {
  domain::Tag a;
  a.id = 3;
  a.slug = "cooking";
  a.name = "Cooking";
  domain::Tag b;
  b.id = 5;
  b.slug = "cooking/baking";
  b.name = "Baking";
  return {a, b};
}

class RemoteModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<kivod::LanguageModel> model(
      std::chrono::milliseconds timeout = std::chrono::seconds(20), std::string key = kKey) {
    kivod::RemoteModelOptions o;
    o.url = fake_.URL() + "/v1";
    o.model = "tiny-7b";
    o.api_key = std::move(key);
    o.timeout = timeout;
    o.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      log_.push_back(line);
    };
    auto m = kivod::NewRemoteModel(o, offline_);
    EXPECT_TRUE(m) << m.error().Message();
    return m ? *m : nullptr;
  }

  std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }

  std::vector<json> sentBodies() {
    std::vector<json> out;
    for (const auto& r : fake_.RequestsTo("POST", kPath)) {
      out.push_back(json::parse(r.body));
    }
    return out;
  }

  testsupport::FakeServer fake_;
  std::shared_ptr<OfflineStub> offline_ = std::make_shared<OfflineStub>();
  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(RemoteModelTest, SendsModelMessagesSchemaAndBearerKey) {
  fake_.Answer("POST", kPath,
               chat(json{{"pronunciation", "/ˈwɔːtə/"},
                         {"meanings", {{{"part_of_speech", "noun"}, {"definition", "a liquid"}}}},
                         {"example", "Drink some water."},
                         {"collocations", json::array()},
                         {"synonyms", json::array()},
                         {"antonyms", json::array()}}));
  ASSERT_TRUE(model()->LookupWord("water"));
  auto requests = fake_.RequestsTo("POST", kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["authorization"], std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  json body = json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "tiny-7b");
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("British"), std::string::npos);
  EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", "water"}}));
  EXPECT_EQ(body["response_format"]["type"], "json_schema");
  const json& schema = body["response_format"]["json_schema"]["schema"];
  EXPECT_EQ(schema["required"],
            json({"pronunciation", "meanings", "example", "collocations", "synonyms", "antonyms"}));
  EXPECT_EQ(body["stream"], false);

  // Without a key no Authorization header is sent at all.
  ASSERT_TRUE(model(std::chrono::seconds(20), "")->LookupWord("water"));
  requests = fake_.RequestsTo("POST", kPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers.count("authorization"), 0u);
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(offline_->calls, 0);
}

TEST_F(RemoteModelTest, GoodAnswersOfEachRequest) {
  auto m = model();

  fake_.Answer("POST", kPath,
               chat("```json\n" +
                    json{{"pronunciation", " /ˈbeɪkɪŋ/ "},
                         {"meanings",
                          {{{"part_of_speech", "noun"}, {"definition", "cooking in an oven"}},
                           {{"part_of_speech", "verb"}, {"definition", " present participle "}}}},
                         {"example", "Baking bread takes time."},
                         {"collocations", {"baking soda", "baking soda", " "}},
                         {"synonyms", json::array()},
                         {"antonyms", nullptr}}
                        .dump() +
                    "\n```"));
  auto word = m->LookupWord("baking");
  ASSERT_TRUE(word) << word.error().Message();
  EXPECT_EQ(word->pronunciation,
            "/ˈbeɪkɪŋ/");  // one pair of slashes, as the offline model writes it
  EXPECT_EQ(word->meanings, (std::vector<domain::WordMeaning>{{"noun", "cooking in an oven"},
                                                              {"verb", "present participle"}}));
  EXPECT_EQ(word->collocations, std::vector<std::string>{"baking soda"});
  EXPECT_EQ(word->antonyms, std::vector<std::string>{});  // every list present

  fake_.Answer("POST", kPath,
               chat(json{{"structure_name", "Present perfect"},
                         {"explanation", "have + past participle: a past action that matters now."},
                         {"examples", {"I have eaten.", "She has left."}}}));
  auto grammar = m->AnalyzeGrammar("I have finished my work.");
  ASSERT_TRUE(grammar) << grammar.error().Message();
  EXPECT_EQ(*grammar,
            (domain::GrammarResult{"Present perfect",
                                   "have + past participle: a past action that matters now.",
                                   std::vector<std::string>{"I have eaten.", "She has left."}}));

  fake_.Answer("POST", kPath, chat(json{{"tag_ids", {5, 3}}}));
  auto ids = m->Classify("Sourdough needs a long proof", someTags());
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_EQ(*ids, (std::vector<int64_t>{5, 3}));

  fake_.Answer("POST", kPath, chat(json{{"result", "Use estar for states."}}));
  FakeTools tools;
  kivod::BehaviorTask task{"spanish", "Explain which verb to use.", "Estoy cansado", 12};
  auto behavior = m->Explain(task, tools);
  ASSERT_TRUE(behavior) << behavior.error().Message();
  EXPECT_EQ(behavior->result, "Use estar for states.");
  EXPECT_EQ(behavior->tag_slug, "spanish");
  EXPECT_EQ(behavior->tool_calls, (std::vector<std::string>{"knowledge_search", "entries_search"}));

  auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 4u);
  // The classifier sees the tags to choose from; the behavior its instructions and the notes
  // found.
  json classify = json::parse(bodies[2]["messages"][1]["content"].get<std::string>());
  EXPECT_EQ(classify["tags"][1], json({{"id", 5}, {"slug", "cooking/baking"}, {"name", "Baking"}}));
  json explain = json::parse(bodies[3]["messages"][1]["content"].get<std::string>());
  EXPECT_EQ(explain["instructions"], "Explain which verb to use.");
  EXPECT_EQ(explain["captured_text"], "Estoy cansado");
  EXPECT_EQ(explain["knowledge_pages"][0]["title"], "Spanish verbs");
  EXPECT_EQ(explain["entries"][0]["excerpt"], "estar: to be (state)");
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(offline_->calls, 0);
}

TEST_F(RemoteModelTest, MalformedAnswersFallBackWithOneLogLine) {
  enum class Ask { kWord, kGrammar, kClassify, kExplain };
  struct Case {
    const char* name;
    Ask ask;
    testsupport::Reply reply;
    const char* why;  // in the log line
  };
  const json word = {{"pronunciation", ""}, {"example", ""}};
  const Case cases[] = {
      {"content not JSON", Ask::kWord, chat(std::string("Water is a liquid.")), "not JSON"},
      {"content not an object", Ask::kGrammar, chat(std::string("[1, 2]")), "not a JSON object"},
      {"no meanings", Ask::kWord, chat(json{{"word", "water"}}), "no \"meanings\" list"},
      {"meanings of the wrong type", Ask::kWord, chat(json{{"meanings", "a liquid"}}),
       "no \"meanings\" list"},
      {"a meaning without definition", Ask::kWord,
       chat(json{{"meanings", {{{"part_of_speech", "noun"}, {"definition", " "}}}}}),
       "without a definition"},
      {"empty explanation", Ask::kGrammar,
       chat(json{{"structure_name", "X"}, {"explanation", ""}, {"examples", json::array()}}),
       "empty explanation"},
      {"tag id not among the tags", Ask::kClassify, chat(json{{"tag_ids", {3, 99}}}),
       "tag id 99 is not one of the given tags"},
      {"tag id repeated", Ask::kClassify, chat(json{{"tag_ids", {3, 3}}}), "repeated"},
      {"too many tag ids", Ask::kClassify, chat(json{{"tag_ids", {3, 5, 3, 5, 3, 5}}}),
       "more than the 5 allowed"},
      {"tag ids not integers", Ask::kClassify, chat(json{{"tag_ids", {3.5}}}), "tag_ids"},
      {"empty behavior result", Ask::kExplain, chat(json{{"result", "  "}}), "empty result"},
      {"no choices", Ask::kWord, {200, R"({"error":{"message":"overloaded"}})"}, "no choices"},
      {"answer not JSON", Ask::kGrammar, {200, "<html>busy</html>", "text/html"}, "not JSON"},
      {"nested without end", Ask::kWord, chat(std::string(100, '[') + std::string(100, ']')),
       "nested deeper"},
  };
  auto m = model();
  FakeTools tools;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.Answer("POST", kPath, c.reply);
    const int before = offline_->calls;
    const size_t lines = logLines().size();
    const char* kind = "";
    switch (c.ask) {
      case Ask::kWord: {
        kind = "word lookup";
        auto r = m->LookupWord("water");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pronunciation, "offline");
        break;
      }
      case Ask::kGrammar: {
        kind = "grammar analysis";
        auto r = m->AnalyzeGrammar("I have been.");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->structure_name, "offline");
        break;
      }
      case Ask::kClassify: {
        kind = "classify";
        auto r = m->Classify("bread", someTags());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, std::vector<int64_t>{1});
        break;
      }
      case Ask::kExplain: {
        kind = "tag behavior";
        auto r = m->Explain({"t", "Do it.", "input text", std::nullopt}, tools);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result, "offline");
        break;
      }
    }
    EXPECT_EQ(offline_->calls, before + 1);
    auto log = logLines();
    ASSERT_EQ(log.size(), lines + 1);
    EXPECT_NE(log.back().find(std::string("llm: ") + kind + " "), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("malformed answer"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find(c.why), std::string::npos) << log.back();
  }
}

TEST_F(RemoteModelTest, HTTPErrorsFallBackAndNeverLogTheKey) {
  // A server that echoes what it was sent, key included, in its error text.
  fake_.Handle("POST", kPath, [](const testsupport::Recorded& r) {
    return testsupport::Reply{401, json({{"error", r.headers.at("authorization")}}).dump()};
  });
  auto m = model();
  auto r = m->AnalyzeGrammar("She has gone.");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->structure_name, "offline");

  fake_.Answer("POST", kPath, {302, "", "text/plain", {{"Location", "http://example.org/x"}}});
  auto w = m->LookupWord("gone");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->pronunciation, "offline");
  EXPECT_EQ(fake_.Requests().size(), 2u);  // the redirect was not followed

  auto log = logLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "llm: grammar analysis not answered by the model (HTTP 401); the offline model "
            "answered");
  EXPECT_NE(log[1].find("(HTTP 302)"), std::string::npos) << log[1];
  for (const auto& line : log) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  }
}

TEST_F(RemoteModelTest, SlowServerTimesOut) {
  fake_.Handle("POST", kPath, [](const testsupport::Recorded&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return chat(json{{"tag_ids", {3}}});
  });
  auto r = model(std::chrono::milliseconds(200))->Classify("bread", someTags());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::vector<int64_t>{1});
  auto log = logLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("llm: classify not answered by the model (timed out after 200ms)"),
            std::string::npos)
      << log[0];
}

TEST_F(RemoteModelTest, UnreachableServerFallsBack) {
  std::string url;
  {
    testsupport::FakeServer gone;
    url = gone.URL();
  }
  kivod::RemoteModelOptions o;
  o.url = url;
  o.model = "m";
  o.log = [this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(line);
  };
  auto m = kivod::NewRemoteModel(o, offline_);
  ASSERT_TRUE(m);
  auto r = (*m)->AnalyzeGrammar("It rains.");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->structure_name, "offline");
  auto log = logLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("llm: grammar analysis not answered"), std::string::npos) << log[0];
}

TEST_F(RemoteModelTest, ServerWithoutJSONSchemaIsAskedForAJSONObject) {
  fake_.Handle("POST", kPath, [](const testsupport::Recorded& r) {
    if (json::parse(r.body)["response_format"]["type"] == "json_schema") {
      return testsupport::Reply{400, R"({"error":"response_format json_schema not supported"})"};
    }
    return chat(json{{"tag_ids", json::array()}});
  });
  auto m = model();
  for (int i = 0; i < 2; ++i) {
    auto r = m->Classify("bread", someTags());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());  // the model's answer: no tag fits
  }
  auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 3u);  // the second call goes straight to json_object
  EXPECT_EQ(bodies[0]["response_format"]["type"], "json_schema");
  EXPECT_EQ(bodies[1]["response_format"], json({{"type", "json_object"}}));
  EXPECT_EQ(bodies[2]["response_format"], json({{"type", "json_object"}}));
  EXPECT_EQ(offline_->calls, 0);
  auto log = logLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("json_object from now on"), std::string::npos) << log[0];
}

TEST_F(RemoteModelTest, ConcurrentRequests) {
  fake_.Handle("POST", kPath, [](const testsupport::Recorded& r) {
    std::string sentence = json::parse(r.body)["messages"][1]["content"].get<std::string>();
    return chat(json{{"structure_name", sentence}, {"explanation", "e"}, {"examples", {}}});
  });
  auto m = model();
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = m->AnalyzeGrammar("sentence " + std::to_string(i));
      got[i] = r ? r->structure_name : r.error().Message();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], "sentence " + std::to_string(i));
  }
  EXPECT_TRUE(logLines().empty());
}

TEST_F(RemoteModelTest, PastTheExchangesInFlightTheOfflineModelAnswersAtOnce) {
  // Eight requests wait on a server that has not answered yet: a ninth is not sent, so that a
  // slow server holds no more request threads, and the offline model answers it.
  std::mutex mu;
  std::condition_variable cv;
  int waiting = 0;
  bool answer = false;
  fake_.Handle("POST", kPath, [&](const testsupport::Recorded&) {
    std::unique_lock lock(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return answer; });
    return chat(json{{"structure_name", "remote"}, {"explanation", "e"}, {"examples", {}}});
  });
  auto m = model();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = m->AnalyzeGrammar("waits");
      EXPECT_TRUE(r && r->structure_name == "remote");
    });
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting == 8; });
  }
  auto r = m->AnalyzeGrammar("ninth");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->structure_name, "offline");
  auto log = logLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("not answered by the model (8 requests are already waiting on the "
                        "server); the offline model answered"),
            std::string::npos)
      << log[0];
  {
    std::lock_guard lock(mu);
    answer = true;
  }
  cv.notify_all();
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(fake_.RequestsTo("POST", kPath).size(), 8u);
}

TEST(RemoteModelURLTest, EndpointAndRefusals) {
  struct Case {
    std::string url;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions"},
      {"http://localhost:8080/v1/", "http://localhost:8080/v1/chat/completions"},
      {"https://api.example.org", "https://api.example.org/chat/completions"},
      {"https://api.example.org/v1/chat/completions",
       "https://api.example.org/v1/chat/completions"},
      {"https://h.example/openai/v1?api-version=2",
       "https://h.example/openai/v1/chat/completions?api-version=2"},
      {"ftp://example.org/v1", ""},
      {"localhost:8080", ""},
      {"http://user:secret@example.org/v1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = kivod::ChatCompletionsURL(c.url);
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message().find("secret"), std::string::npos);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
  kivod::RemoteModelOptions o;
  o.url = "http://localhost:8080/v1";
  o.model = "m";
  o.api_key = "abc\r\nX-Injected: 1";
  auto m = kivod::NewRemoteModel(o, nullptr);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message().find("abc"), std::string::npos);
  o.api_key = "";
  o.model = " ";
  EXPECT_FALSE(kivod::NewRemoteModel(o, nullptr));
}

// kivod serve with --llm-url: the word route answers from the model; a failing model leaves the
// offline answer and a line in the service's log, without the key.
TEST(ServeLLMTest, RoutesAskTheConfiguredModel) {
  testsupport::FakeServer fake;
  fake.Answer("POST", kPath,
              chat(json{{"pronunciation", "ˈkwɒkə"},
                        {"meanings", {{{"part_of_speech", "noun"}, {"definition", "a marsupial"}}}},
                        {"example", ""},
                        {"collocations", json::array()},
                        {"synonyms", json::array()},
                        {"antonyms", json::array()}}));
  testsupport::TempDir dir;
  const std::string key_file = dir.Join("llm.key");
  testsupport::WriteFile(key_file, std::string("  ") + kKey + "\n", 0600);
  testsupport::Kivod serve(dir.Path(), {"--llm-url", fake.URL() + "/v1", "--llm-model", "tiny",
                                        "--llm-key-file", key_file, "--accent", "american"});
  serve.AddUser("alice", kPassword);
  httplib::Client client("127.0.0.1", serve.Port());
  client.set_read_timeout(std::chrono::seconds(60));
  auto res =
      client.Post("/v1/auth/login", json({{"username", "alice"}, {"password", kPassword}}).dump(),
                  "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  httplib::Headers auth = {
      {"Authorization", "Bearer " + json::parse(res->body)["access_token"].get<std::string>()}};

  res = client.Post("/v1/llm/lookup/word?sync=1", auth, json({{"word", "quokka"}}).dump(),
                    "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  json word = json::parse(res->body);
  EXPECT_EQ(word["meanings"],
            json::parse(R"([{"part_of_speech":"noun","definition":"a marsupial"}])"));
  auto sent = fake.RequestsTo("POST", kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers["authorization"], std::string("Bearer ") + kKey);
  json body = json::parse(sent[0].body);
  EXPECT_EQ(body["model"], "tiny");
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("American"), std::string::npos);

  fake.Answer("POST", kPath, {503, R"({"error":"loading model"})"});
  res =
      client.Post("/v1/llm/lookup/grammar?sync=1", auth,
                  json({{"sentence", "I have lived here for years."}}).dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;  // the offline analysis

  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  const std::string log = serve.Log();
  EXPECT_NE(log.find("kivod: language model tiny at " + fake.URL() + "/v1\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("llm: grammar analysis not answered by the model (HTTP 503)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
}

TEST(ServeLLMTest, BadSettingsAreRefusedBeforeServing) {
  testsupport::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string err;
  };
  // A bad flag is a usage error (status 2), a bad variable or key file a plain one.
  const Case cases[] = {
      {{"--llm-url", "http://127.0.0.1:1/v1"}, {}, 2, "--llm-url needs --llm-model"},
      {{"--llm-model", "m"}, {}, 2, "--llm-model needs --llm-url"},
      {{}, {{"KIVOD_LLM_URL", "ftp://x/v1"}, {"KIVOD_LLM_MODEL", "m"}}, 1, "no http or https URL"},
      {{"--llm-url", "http://127.0.0.1:1/v1", "--llm-model", "m", "--llm-key-file",
        dir.Join("missing")},
       {},
       1,
       "--llm-key-file: cannot read the key file"},
      {{"--accent", "scottish"}, {}, 2, "--accent: invalid accent \"scottish\""},
      {{}, {{"KIVOD_LLM_TIMEOUT", "soon"}}, 1, "KIVOD_LLM_TIMEOUT"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"serve", "--addr", "127.0.0.1:0", "--db",
                                     dir.Join("kivod.db")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.err);
    auto r = testsupport::RunKivod(args, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kivodtest
