/*
 * Drives Client against a FakeServer that records every request, checking how URLs and headers are
 * built, how failing answers become HTTPError values, and how an expired access token is
 * refreshed. Each fixture test gets a temporary config path through an environment guard, so
 * tokens the client saves after a refresh can be read back with config::Load. The refresh cases
 * cover single and concurrent calls, refused refreshes and service failures; further tests cover
 * cancelling a request in flight, a malformed server address, and the waitLabel table that picks a
 * progress label from a method and path.
 */
#include "client/client.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

namespace client {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

// Signed-in user record returned by the fake service for /v1/auth/me and inside token answers.
constexpr const char* kUser =
    R"({"id":7,"username":"alice","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";

// A token answer as the refresh endpoint returns it: the two tokens, an expires_in value and the
// user record.
std::string tokens(const std::string& access, const std::string& refresh) {
  return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
         R"(","expires_in":900,"user":)" + kUser + "}";
}

class ClientTest : public testing::Test {
 protected:
  // Config for a client signed in to the fake server; the trailing "/" checks that URL joining
  // still yields a single slash.
  config::File signedIn(const std::string& access = "a1", const std::string& refresh = "r1") {
    config::File f;
    f.Server = server_.URL() + "/";
    f.AccessToken = access;
    f.RefreshToken = refresh;
    return f;
  }

  testsupport::TempDir dir_;
  // Points the config file into the temporary directory for the test's lifetime, so tokens the
  // client saves can be reloaded with config::Load.
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  FakeServer server_;
  base::Context ctx_;
};

TEST_F(ClientTest, JoinsTheURLAndSendsTheThreeHeaders) {
  server_.Answer("POST", "/v1/entries", {201, R"({"id": 5})"});
  Client c(signedIn());
  base::Json body = {{"kind", "note"}};
  base::Json out;
  // The last argument asks for authorization; the path keeps its query string.
  ASSERT_TRUE(c.DoJSON(ctx_, "POST", "/v1/entries?sync=1", &body, &out, true));
  EXPECT_EQ(out["id"], 5);

  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/entries?sync=1");  // one slash between host and path
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[0].headers["accept"], "application/json");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer a1");
  EXPECT_EQ(reqs[0].body, R"({"kind":"note"})");

  // Without a body there is no content type; without auth no token.
  server_.Answer("POST", "/v1/auth/logout", {204, ""});
  ASSERT_TRUE(c.Do(ctx_, "POST", "/v1/auth/logout", nullptr, false));
  auto last = server_.Requests().back();
  EXPECT_EQ(last.headers.count("content-type"), 0u);
  EXPECT_EQ(last.headers.count("authorization"), 0u);
  EXPECT_EQ(last.headers["accept"], "application/json");
}

// A 204 with no body must not overwrite the caller's result value.
TEST_F(ClientTest, EmptyAnswerLeavesTheResultUntouched) {
  server_.Answer("DELETE", "/v1/tags/3", {204, ""});
  Client c(signedIn());
  base::Json out = "untouched";
  ASSERT_TRUE(c.DoJSON(ctx_, "DELETE", "/v1/tags/3", nullptr, &out, true));
  EXPECT_EQ(out, "untouched");
}

TEST_F(ClientTest, FailingAnswersBecomeHTTPErrors) {
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    std::string text;
    std::string message;
  };
  // A JSON "message" becomes the error message and a plain-text body is trimmed of white space;
  // other JSON bodies and an empty "message" fall back to the trimmed body.
  const Case cases[] = {
      {422, R"({"message":"name taken"})", "application/json", "http 422: name taken",
       "name taken"},
      {500, "upstream failed\n", "text/plain", "http 500: upstream failed", "upstream failed"},
      {502, "", "text/plain", "http 502", ""},
      {400, R"( {"error":"bad"} )", "application/json", R"(http 400: {"error":"bad"})",
       R"({"error":"bad"})"},
      {404, R"({"message":""})", "application/json", R"(http 404: {"message":""})",
       R"({"message":""})"},
      {401, R"({"message":"invalid username or password"})", "application/json",
       "http 401: invalid username or password", "invalid username or password"},
  };
  Client c(signedIn());
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.status);
    server_.Answer("POST", "/v1/x", {cs.status, cs.body, cs.contentType});
    auto r = c.Do(ctx_, "POST", "/v1/x", nullptr, false);  // no refresh without auth
    ASSERT_FALSE(r);
    // The text form is "http N" plus ": message" when there is a message.
    EXPECT_EQ(r.error().Message(), cs.text);
    const auto* http = r.error().As<HTTPError>();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->Status, cs.status);
    EXPECT_EQ(http->Message, cs.message);
    // Body keeps the raw answer, surrounding white space included.
    EXPECT_EQ(http->Body, cs.body);
  }
  // None of these requests asked for authorization, so none of the failures led to a refresh.
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/auth/refresh").empty());
}

// A client with no access token fails with ErrNotLoggedIn before sending anything.
TEST_F(ClientTest, SignedOutCallsNeverTouchTheNetwork) {
  config::File f;
  f.Server = server_.URL();
  Client c(std::move(f));
  auto r = c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotLoggedIn));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ClientTest, ExpiredTokenIsRefreshedOnceAndTheCallRepeated) {
  // Only the refreshed token a2 is accepted, so the first call gets 401 and must be repeated.
  server_.Handle("GET", "/v1/auth/me", [](const Recorded& r) {
    return r.headers.at("authorization") == "Bearer a2" ? Reply{200, kUser}
                                                        : Reply{401, R"({"message":"expired"})"};
  });
  server_.Answer("POST", "/v1/auth/refresh", {200, tokens("a2", "r2")});
  Client c(signedIn());
  domain::User u;
  ASSERT_TRUE(c.DoJSON(ctx_, "GET", "/v1/auth/me", nullptr, &u, true));
  EXPECT_EQ(u.username, "alice");

  auto refreshes = server_.RequestsTo("POST", "/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  // The refresh sends the stored refresh token in the body and no authorization header.
  EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"r1"})");
  EXPECT_EQ(refreshes[0].headers.count("authorization"), 0u);
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/auth/me").size(), 2u);

  // Both new tokens and the user were written to the config file.
  auto saved = config::Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->AccessToken, "a2");
  EXPECT_EQ(saved->RefreshToken, "r2");
  EXPECT_EQ(saved->User.username, "alice");
}

TEST_F(ClientTest, RefreshFailuresMeanSigningInAgainOrTheServiceError) {
  struct Case {
    std::string refreshToken;
    Reply refreshReply;
    Reply secondReply;
    bool notLoggedIn;
    std::string text;
  };
  // Any 401 left unresolved ends as ErrNotLoggedIn: no refresh token, a refused refresh, or a
  // repeat still refused. Other failures of the refresh or of the repeat surface as their own HTTP
  // errors.
  const Case cases[] = {
      {"", {200, ""}, {200, ""}, true, ""},                           // nothing to refresh with
      {"r1", {401, R"({"message":"reused"})"}, {200, ""}, true, ""},  // refresh refused
      {"r1", {200, tokens("a2", "r2")}, {401, ""}, true, ""},         // still 401 afterwards
      {"r1", {503, "down"}, {200, ""}, false, "http 503: down"},
      {"r1", {200, tokens("a2", "r2")}, {500, R"({"message":"boom"})"}, false, "http 500: boom"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.refreshReply.body + " / " + cs.secondReply.body);
    // A server per case keeps each case's recorded requests apart.
    FakeServer server;
    server.Handle("GET", "/v1/items", [&](const Recorded& r) {
      return r.headers.at("authorization") == "Bearer a1" ? Reply{401, ""} : cs.secondReply;
    });
    server.Answer("POST", "/v1/auth/refresh", cs.refreshReply);
    config::File f;
    f.Server = server.URL();
    f.AccessToken = "a1";
    f.RefreshToken = cs.refreshToken;
    Client c(std::move(f));
    auto r = c.Do(ctx_, "GET", "/v1/items", nullptr, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Is(ErrNotLoggedIn), cs.notLoggedIn) << r.error().Message();
    if (!cs.notLoggedIn) {
      EXPECT_EQ(r.error().Message(), cs.text);
    }
    // At most the first call and one repeat, and at most one refresh, in every case.
    EXPECT_LE(server.RequestsTo("GET", "/v1/items").size(), 2u);
    EXPECT_LE(server.RequestsTo("POST", "/v1/auth/refresh").size(), 1u);
  }
}

TEST_F(ClientTest, TwoCallsMeetingAnExpiredTokenShareOneRefresh) {
  std::mutex mu;
  std::condition_variable cv;
  int arrivedWithOld = 0;
  std::string currentAccess = "a2";
  std::string currentRefresh = "r1";
  int generation = 1;
  // Both calls hold their 401 until the other has arrived, so both meet the old token.
  server_.Handle("GET", "/v1/auth/me", [&](const Recorded& r) {
    std::unique_lock<std::mutex> lock(mu);
    if (r.headers.at("authorization") == "Bearer a1") {
      ++arrivedWithOld;
      cv.notify_all();
      // Waits up to five seconds for the other call to arrive with the old token.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrivedWithOld >= 2; });
      return Reply{401, ""};
    }
    return r.headers.at("authorization") == "Bearer " + currentAccess ? Reply{200, kUser}
                                                                      : Reply{401, ""};
  });
  server_.Handle("POST", "/v1/auth/refresh", [&](const Recorded& r) {
    std::lock_guard<std::mutex> lock(mu);
    // The service accepts only the latest refresh token, so a second refresh with r1 would be
    // refused.
    if (r.body != R"({"refresh_token":")" + currentRefresh + R"("})") {
      return Reply{401, R"({"message":"unknown refresh token"})"};
    }
    // Each successful refresh moves both tokens to the next generation: r1 gives way to a2 and r2.
    ++generation;
    currentAccess = "a" + std::to_string(generation);
    currentRefresh = "r" + std::to_string(generation);
    return Reply{200, tokens(currentAccess, currentRefresh)};
  });
  // Both threads share this one Client, so they share its refresh state.
  Client c(signedIn("a1", "r1"));
  std::atomic<int> ok{0};
  auto call = [&] {
    domain::User u;
    auto st = c.DoJSON(ctx_, "GET", "/v1/auth/me", nullptr, &u, true);
    EXPECT_TRUE(st) << st.error().Message();
    ok += st ? 1 : 0;
  };
  std::thread t1(call), t2(call);
  t1.join();
  t2.join();
  EXPECT_EQ(ok, 2);
  // The second call waits for the first one's refresh and repeats with the token it stored;
  // refreshing again would have ended that token (the service here keeps only the latest).
  auto refreshes = server_.RequestsTo("POST", "/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"r1"})");
  auto repeats = server_.RequestsTo("GET", "/v1/auth/me");
  // Two calls with a1, then two repeats, both with the token from the single refresh.
  ASSERT_EQ(repeats.size(), 4u);
  EXPECT_EQ(repeats[2].headers["authorization"], "Bearer a2");
  EXPECT_EQ(repeats[3].headers["authorization"], "Bearer a2");
  // The stored refresh token is the one that refresh returned.
  EXPECT_EQ(config::Load()->RefreshToken, "r2");
}

TEST_F(ClientTest, CancellingTheContextAbortsARequestInFlight) {
  std::atomic<bool> release{false};
  server_.Handle("GET", "/v1/slow", [&](const Recorded&) {
    // Holds the answer for up to 100 × 50 ms, five seconds, unless released.
    for (int i = 0; i < 100 && !release; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Reply{200, "{}"};
  });
  // The stop token cancels the Context passed to Do.
  std::stop_source stop;
  base::Context ctx(stop.get_token());
  Client c(signedIn());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Cancels 200 ms into the request.
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = c.Do(ctx, "GET", "/v1/slow", nullptr, true);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  // Lets the handler return so the fake server can finish.
  release = true;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrCanceled)) << r.error().Message();
  EXPECT_LT(took, std::chrono::seconds(4));  // not the server's five seconds
}

// An address that does not parse as a URL makes the call fail.
TEST_F(ClientTest, BadServerAddressIsAnError) {
  config::File f;
  f.Server = "not a url";
  f.AccessToken = "a";
  Client c(std::move(f));
  EXPECT_FALSE(c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true));
}

TEST(WaitLabel, FirstMatchingRow) {
  struct Case {
    std::string method, path, label;
  };
  // The llm paths get their own labels; the other non-GET cases here all give "Saving", and GET
  // paths pick a label from their path.
  const Case cases[] = {
      {"POST", "/v1/llm/lookup/word?sync=1", "Looking up word"},
      {"POST", "/v1/llm/lookup/grammar?sync=1", "Analyzing grammar"},
      {"POST", "/v1/llm/classify?sync=1", "Choosing tags"},
      {"POST", "/v1/llm/explain", "Running tag behavior"},
      {"DELETE", "/v1/tags/4", "Saving"},
      {"POST", "/v1/auth/login", "Saving"},
      {"GET", "/v1/entries?kind=todo", "Loading entries"},
      {"GET", "/v1/entries/12", "Loading entries"},
      {"GET", "/v1/tags", "Loading tags"},
      {"GET", "/v1/feeds/items?x=1", "Loading feeds"},
      {"GET", "/v1/", "Loading"},
      {"GET", "/v1/?q", "Loading ?q"},  // a cut only after the first character
      {"get", "/v1/tags", "Saving"},    // the method must be exactly "GET"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(waitLabel(c.method, c.path), c.label);
  }
}

}  // namespace
}  // namespace client
