/*
 * Tests the HTTP client. It joins the configured server with request paths, sends JSON with bearer
 * tokens and turns failing answers into HTTPError. It refreshes an expired access token once,
 * repeats the call, and saves the new tokens to the configuration file that KIVO_CONFIG names.
 * Some tests run two Client objects over one file to check that tokens one of them traded are
 * picked up by the other rather than sent again. Others cover cancellation, redirects, the answer
 * size cap, web pages mistaken for the API, address checks and the call observer.
 */
#include "client/client.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "base/strings.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

namespace client {
namespace {

using testsupport::EnvGuard;
using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

constexpr const char* kUser =
    R"({"id":7,"username":"alice","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";

// Builds a login or refresh answer from the two tokens, a 900-second lifetime and the fixed user.
std::string tokens(const std::string& access, const std::string& refresh) {
  return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
         R"(","expires_in":900,"user":)" + kUser + "}";
}

class ClientTest : public testing::Test {
 protected:
  config::File signedIn(const std::string& access = "a1", const std::string& refresh = "r1") {
    config::File f;
    // The trailing slash checks that the client joins server and path with exactly one slash.
    f.Server = server_.URL() + "/";
    f.AccessToken = access;
    f.RefreshToken = refresh;
    return f;
  }

  testsupport::TempDir dir_;
  // Sends saved tokens into the temporary directory, where config::Load reads them back.
  EnvGuard cfgPath_{"KIVO_CONFIG", dir_.Join("config.json").c_str()};
  FakeServer server_;
  base::Context ctx_;
};

TEST_F(ClientTest, JoinsTheURLAndSendsTheThreeHeaders) {
  server_.Answer("POST", "/v1/entries", {201, R"({"id": 5})"});
  Client c(signedIn());
  base::Json body = {{"kind", "note"}};
  base::Json out;
  // The last argument asks for authentication, which adds the bearer header; sync=1 shows the
  // query passes through unchanged.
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

TEST_F(ClientTest, EmptyAnswerLeavesTheResultUntouched) {
  server_.Answer("DELETE", "/v1/tags/3", {204, ""});
  Client c(signedIn());
  base::Json out = "untouched";
  // A 204 with no body leaves out as it was; it is not reset to null.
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
  // Message is the JSON message field when present and non-empty, otherwise the trimmed body; an
  // empty body gives just "http STATUS". Body keeps the raw text, untrimmed. For example, 404 with
  // an empty message falls back to the whole body.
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
    EXPECT_EQ(r.error().Message(), cs.text);
    const auto* http = r.error().As<HTTPError>();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->Status, cs.status);
    EXPECT_EQ(http->Message, cs.message);
    EXPECT_EQ(http->Body, cs.body);
  }
  // Even the 401 led to no refresh, because the call was unauthenticated.
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/auth/refresh").empty());
}

TEST_F(ClientTest, SignedOutCallsNeverTouchTheNetwork) {
  config::File f;
  f.Server = server_.URL();
  Client c(std::move(f));
  // With no access token the call fails as not logged in before any request is made.
  auto r = c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotLoggedIn));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ClientTest, ExpiredTokenIsRefreshedOnceAndTheCallRepeated) {
  // Only a2 is accepted, so the first try gets 401 and only the refreshed token succeeds.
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
  // The refresh sends the old refresh token in its body and carries no authorization header.
  EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"r1"})");
  EXPECT_EQ(refreshes[0].headers.count("authorization"), 0u);
  // Two GETs: the one that got 401 and the single repeat.
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/auth/me").size(), 2u);

  // The refresh answer's tokens and user are written to the configuration file.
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
  // A refused refresh, a missing refresh token, or a 401 even after refreshing each mean signing
  // in again. Other failures keep the service's own error text.
  const Case cases[] = {
      {"", {200, ""}, {200, ""}, true, ""},                           // nothing to refresh with
      {"r1", {401, R"({"message":"reused"})"}, {200, ""}, true, ""},  // refresh refused
      {"r1", {200, tokens("a2", "r2")}, {401, ""}, true, ""},         // still 401 afterwards
      {"r1", {503, "down"}, {200, ""}, false, "http 503: down"},
      {"r1", {200, tokens("a2", "r2")}, {500, R"({"message":"boom"})"}, false, "http 500: boom"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.refreshReply.body + " / " + cs.secondReply.body);
    // A fresh server per case keeps each case's request counts apart.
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
    // At most one refresh and one repeat per call, so a failure never loops.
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
      // The wait is bounded so the test cannot hang if the second call never arrives.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrivedWithOld >= 2; });
      return Reply{401, ""};
    }
    return r.headers.at("authorization") == "Bearer " + currentAccess ? Reply{200, kUser}
                                                                      : Reply{401, ""};
  });
  server_.Handle("POST", "/v1/auth/refresh", [&](const Recorded& r) {
    std::lock_guard<std::mutex> lock(mu);
    // Only the current refresh token is accepted, so a second refresh with r1 would be refused and
    // one call would fail.
    if (r.body != R"({"refresh_token":")" + currentRefresh + R"("})") {
      return Reply{401, R"({"message":"unknown refresh token"})"};
    }
    ++generation;
    currentAccess = "a" + std::to_string(generation);
    currentRefresh = "r" + std::to_string(generation);
    return Reply{200, tokens(currentAccess, currentRefresh)};
  });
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
  // Four GETs: the two that met a1 and got 401, then both repeats with a2.
  ASSERT_EQ(repeats.size(), 4u);
  EXPECT_EQ(repeats[2].headers["authorization"], "Bearer a2");
  EXPECT_EQ(repeats[3].headers["authorization"], "Bearer a2");
  // The one refresh rotated r1 to r2 in the shared file.
  EXPECT_EQ(config::Load()->RefreshToken, "r2");
}

// A service that accepts only the latest access token it issued (none after expire()),
// rotates the refresh token on every refresh and refuses one used before.
class RotatingService {
 public:
  explicit RotatingService(FakeServer& server) {
    server.Handle("GET", "/v1/auth/me", [this](const Recorded& r) {
      std::lock_guard<std::mutex> lock(mu_);
      // A missing header, or any token other than the current one, is refused.
      return r.headers.count("authorization") != 0 &&
                     r.headers.at("authorization") == "Bearer " + access_
                 ? Reply{200, kUser}
                 : Reply{401, R"({"message":"expired"})"};
    });
    server.Handle("POST", "/v1/auth/refresh", [this](const Recorded& r) {
      std::lock_guard<std::mutex> lock(mu_);
      // Any refresh token but the latest is refused, so a token already traded by another client
      // is useless.
      if (r.body != R"({"refresh_token":")" + refresh_ + R"("})") {
        return Reply{401, R"({"message":"refresh token already used"})"};
      }
      ++generation_;
      access_ = "a" + std::to_string(generation_);
      refresh_ = "r" + std::to_string(generation_);
      return Reply{200, tokens(access_, refresh_)};
    });
  }

  void expire() {
    std::lock_guard<std::mutex> lock(mu_);
    // After this no access token matches until the next refresh issues one.
    access_.clear();
  }

 private:
  std::mutex mu_;
  std::string access_ = "a1";
  std::string refresh_ = "r1";
  int generation_ = 1;
};

TEST_F(ClientTest, RefusedRefreshTakesTheTokensAnotherProcessStored) {
  RotatingService service(server_);
  auto first = AuthTokens::FromJSON(*base::Decode(tokens("a1", "r1")));
  ASSERT_TRUE(first);
  {
    Client login(signedIn("", ""));
    // Signs in through SetAuth so the file holds a1, r1 and the user before both clients load it.
    ASSERT_TRUE(login.SetAuth(*first));
  }
  // Two processes sharing one configuration file, such as a long-running kivo mcp and the
  // commands typed beside it.
  Client longRunning(*config::Load());
  Client other(*config::Load());
  auto me = [&](Client& c) {
    domain::User u;
    auto st = c.DoJSON(ctx_, "GET", "/v1/auth/me", nullptr, &u, true);
    EXPECT_TRUE(st) << st.error().Message();
    EXPECT_EQ(u.username, "alice");
  };
  // Each round interleaves expiry with calls from both clients, so each in turn refreshes or
  // adopts what the other stored; five rounds repeat the rotation.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    service.expire();
    me(other);        // refreshes: the long-running client's refresh token is used up
    me(longRunning);  // takes the stored tokens, which still work
    service.expire();
    me(other);
    service.expire();
    me(longRunning);  // the stored access token has expired too: refreshes with the stored one
    me(other);        // and now the other one is behind
  }

  // Tokens stored for another account are never taken.
  Client behind(*config::Load());
  service.expire();
  me(other);
  domain::User bob;
  bob.id = 8;
  bob.username = "bob";
  // Rewrites the file as belonging to user 8, so its tokens are not to be taken by a client of the
  // first user.
  config::File bobs = *config::Load();
  bobs.User = bob;
  ASSERT_TRUE(bobs.Save());
  const size_t before = server_.RequestsTo("GET", "/v1/auth/me").size();
  auto r = behind.Do(ctx_, "GET", "/v1/auth/me", nullptr, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotLoggedIn)) << r.error().Message();
  // behind sends its one GET, gets 401, and fails as not logged in without a repeated GET.
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/auth/me").size(), before + 1);  // no repetition
}

TEST_F(ClientTest, NeverTradesInARefreshTokenAnotherProcessHasTradedAlready) {
  // A real service ends the whole session when a retired refresh token comes back after a
  // short grace, so once the file holds its successor the retired one must not be sent.
  RotatingService service(server_);
  auto first = AuthTokens::FromJSON(*base::Decode(tokens("a1", "r1")));
  ASSERT_TRUE(first);
  {
    Client login(signedIn("", ""));
    ASSERT_TRUE(login.SetAuth(*first));
  }
  Client longRunning(*config::Load());
  Client other(*config::Load());
  // Expiring before each call forces every call to refresh: three rounds of two clients make six
  // refreshes.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (Client* c : {&other, &longRunning}) {
      service.expire();
      auto r = c->Do(ctx_, "GET", "/v1/auth/me", nullptr, true);
      EXPECT_TRUE(r) << r.error().Message();
    }
  }
  std::set<std::string> sent;
  for (const auto& r : server_.RequestsTo("POST", "/v1/auth/refresh")) {
    // A duplicate body would mean a refresh token was sent a second time.
    EXPECT_TRUE(sent.insert(r.body).second) << "sent twice: " << r.body;
  }
  EXPECT_EQ(sent.size(), 6u);
}

TEST_F(ClientTest, CancellingTheContextAbortsARequestInFlight) {
  std::atomic<bool> release{false};
  server_.Handle("GET", "/v1/slow", [&](const Recorded&) {
    // Lingers up to five seconds (100 steps of 50 ms) unless released, far beyond the 200 ms
    // cancellation.
    for (int i = 0; i < 100 && !release; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Reply{200, "{}"};
  });
  std::stop_source stop;
  base::Context ctx(stop.get_token());
  Client c(signedIn());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = c.Do(ctx, "GET", "/v1/slow", nullptr, true);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  // Released only after Do returned, so the abort did not wait for the handler.
  release = true;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrCanceled)) << r.error().Message();
  EXPECT_LT(took, std::chrono::seconds(4));  // not the server's five seconds
}

// Credentials in a header or a body never reach another server through a redirect.
TEST_F(ClientTest, RedirectsToAnotherServerAreNotFollowed) {
  struct Case {
    std::string name;
    std::string method, path;
    bool auth;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"login", "POST", "/v1/auth/login", false,
       R"({"password":"correct horse","username":"alice"})", 307},
      {"logout", "POST", "/v1/auth/logout", false, R"({"refresh_token":"r1"})", 308},
      {"call", "GET", "/v1/auth/me", true, "", 302},
      {"refresh", "GET", "/v1/items", true, "", 307},  // the 401 leads to a redirected refresh
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    FakeServer first, second;
    // Another port of the same host is another server too.
    const std::string target = second.URL();
    for (const char* path :
         {"/v1/auth/login", "/v1/auth/logout", "/v1/auth/me", "/v1/auth/refresh"}) {
      const std::string method = std::string(path) == "/v1/auth/me" ? "GET" : "POST";
      // Each auth path on the first server redirects to the same path on the second, which would
      // hand out tokens if reached.
      first.Answer(method, path, {cs.status, "", "text/plain", {{"Location", target + path}}});
      second.Answer(method, path, {200, tokens("a2", "r2")});
    }
    // The 401 makes the refresh case send its refresh token, and that refresh is the request being
    // redirected.
    first.Answer("GET", "/v1/items", {401, ""});
    config::File f;
    f.Server = first.URL();
    f.AccessToken = "a1";
    f.RefreshToken = "r1";
    Client c(std::move(f));
    base::Json body;
    if (!cs.body.empty()) {
      body = *base::Decode(cs.body);
    }
    auto r = c.Do(ctx_, cs.method, cs.path, cs.body.empty() ? nullptr : &body, cs.auth);
    ASSERT_FALSE(r);
    // The error names the redirect target after the fixed text.
    EXPECT_NE(r.error().Message().find("redirected to another server (\"" + target),
              std::string::npos)
        << r.error().Message();
    // The second server saw nothing, so neither the credentials in headers nor those in the body
    // went there.
    EXPECT_TRUE(second.Requests().empty());
  }
}

TEST_F(ClientTest, RedirectsWithinTheServerAreFollowed) {
  server_.Answer("POST", "/v1/auth/login",
                 {307, "", "text/plain", {{"Location", "/v1/auth/login2"}}});
  server_.Answer("POST", "/v1/auth/login2", {200, tokens("a2", "r2")});
  // A 303 on a POST is followed as a GET to the new path; Do returns the final answer's body.
  server_.Answer("POST", "/v1/entries", {303, "", "text/plain", {{"Location", "/v1/entries/5"}}});
  server_.Answer("GET", "/v1/entries/5", {200, R"({"id":5})"});
  Client c(signedIn());
  base::Json body = {{"username", "alice"}};
  auto login = c.Do(ctx_, "POST", "/v1/auth/login", &body, false);
  ASSERT_TRUE(login) << login.error().Message();
  auto moved = server_.RequestsTo("POST", "/v1/auth/login2");
  ASSERT_EQ(moved.size(), 1u);  // a 307 keeps the method and the body
  EXPECT_EQ(moved[0].body, R"({"username":"alice"})");

  auto saved = c.Do(ctx_, "POST", "/v1/entries", &body, true);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(*saved, R"({"id":5})");
  auto seeOther = server_.RequestsTo("GET", "/v1/entries/5");
  ASSERT_EQ(seeOther.size(), 1u);  // a 303 goes on as a GET, with the token
  EXPECT_EQ(seeOther[0].headers["authorization"], "Bearer a1");
}

// An HTTP server on a loopback port whose GET /v1/big answers an endless chunked body.
class EndlessServer {
 public:
  EndlessServer() {
    server_.Get("/v1/big", [this](const httplib::Request&, httplib::Response& res) {
      // Each provider call counts a chunk, waits slowMs_ and writes 512 spaces. Returning false
      // ends the stream, which happens only once stopping or after a failed write.
      res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
        const std::string chunk(512, ' ');
        ++chunks_;
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_));
        return !stopping_ && sink.write(chunk.data(), chunk.size());
      });
    });
    // Binds to a free loopback port and listens on its own thread; the constructor spins until the
    // server runs, so URL is usable at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~EndlessServer() {
    // Set before stop so an in-flight provider returns false and the listener thread can be
    // joined.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::atomic<int> chunks_{0};
  std::atomic<int> slowMs_{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

TEST_F(ClientTest, AnswersLargerThanTheCapFail) {
  // A bracket, 1022 spaces and a bracket make exactly 1024 bytes, the cap, which still passes.
  server_.Answer("GET", "/v1/fits", {200, "[" + std::string(1022, ' ') + "]"});
  // 2002 bytes exceed the 1024 cap. The endless chunked answer has no known length, so the cap
  // must trip while reading.
  server_.Answer("GET", "/v1/announced", {200, "[" + std::string(2000, ' ') + "]"});
  EndlessServer endless;
  config::File f = signedIn();
  Client c(f, NewCurlTransport(1024));
  auto fits = c.Do(ctx_, "GET", "/v1/fits", nullptr, true);
  ASSERT_TRUE(fits) << fits.error().Message();
  EXPECT_EQ(fits->size(), 1024u);

  auto announced = c.Do(ctx_, "GET", "/v1/announced", nullptr, true);
  ASSERT_FALSE(announced);
  EXPECT_TRUE(announced.error().Message().ends_with(": the answer is larger than 1024 bytes"))
      << announced.error().Message();

  f.Server = endless.URL();
  Client e(f, NewCurlTransport(1024));
  auto streamed = e.Do(ctx_, "GET", "/v1/big", nullptr, true);
  ASSERT_FALSE(streamed);
  EXPECT_TRUE(streamed.error().Message().ends_with(": the answer is larger than 1024 bytes"))
      << streamed.error().Message();
  // The default cap is 64 MiB (64 shifted left by 20).
  EXPECT_EQ(kMaxAnswerBytes, size_t{64} << 20);
}

TEST_F(ClientTest, CancellingTheContextAbortsReadingABody) {
  EndlessServer endless;
  // 5 ms per chunk keeps the stream slow enough to cancel mid-body.
  endless.slowMs_ = 5;
  config::File f = signedIn();
  f.Server = endless.URL();
  Client c(std::move(f));
  std::stop_source stop;
  base::Context ctx(stop.get_token());
  std::thread canceller([&] {
    // Cancels only after 20 chunks, so the stop lands while the body is being read, not while
    // connecting.
    while (endless.chunks_ < 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.request_stop();
  });
  auto r = c.Do(ctx, "GET", "/v1/big", nullptr, true);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrCanceled)) << r.error().Message();
}

TEST_F(ClientTest, BadServerAddressIsAnError) {
  config::File f;
  // An address without a scheme fails the call.
  f.Server = "not a url";
  f.AccessToken = "a";
  Client c(std::move(f));
  EXPECT_FALSE(c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true));
}

TEST_F(ClientTest, WebPagesInAnswerAreNotTheAPI) {
  struct Case {
    int status;
    std::string contentType;
    std::string body;
    std::string text;  // the error's text; empty: no error
  };
  const std::string prefix = "the server at " + server_.URL() + " answered with a web page";
  const std::string advice =
      ", not the kivocloud API; check the address (kivo auth login --server URL changes it)";
  const std::string gateway =
      "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body></body></html>\r\n";
  // A page is recognised by an HTML or XHTML content type, or by a doctype after leading white
  // space even under octet-stream; a title, when found, is quoted. JSON that mentions html and
  // plain text holding tags pass.
  const Case cases[] = {
      {200, "text/html", "<p>hello</p>", prefix + advice},
      {200, "application/xhtml+xml", "<html/>", prefix + advice},
      {200, "application/octet-stream", "\n  <!doctype HTML><title>Home</title>",
       prefix + " (\"Home\")" + advice},
      {502, "text/html", gateway, "http 502: " + prefix + " (\"502 Bad Gateway\")" + advice},
      {200, "application/json", R"({"html":"<html>"})", ""},
      {200, "text/plain", "<b>not a page</b>", ""},
  };
  Client c(signedIn());
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.body);
    server_.Answer("GET", "/v1/x", {cs.status, cs.body, cs.contentType});
    auto r = c.Do(ctx_, "GET", "/v1/x", nullptr, true);
    if (cs.text.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), cs.text);
    const auto* http = r.error().As<HTTPError>();
    // A page with a 2xx status is an error, but no HTTPError.
    if (cs.status < 300) {
      EXPECT_EQ(http, nullptr);
      continue;
    }
    // A failing status keeps its HTTPError for callers.
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->Status, cs.status);
    EXPECT_EQ(http->Message, base::TrimSpace(cs.body));
    EXPECT_EQ(http->Body, cs.body);
  }
  // A web page, even with a failing status, is no reason to refresh the token.
  EXPECT_TRUE(server_.RequestsTo("POST", "/v1/auth/refresh").empty());
}

TEST_F(ClientTest, TransportErrorsKeepTheirCauseUnderTheHint) {
  config::File f = signedIn();
  f.Server = "http://127.0.0.1:1";  // nothing listens on port 1
  Client c(std::move(f));
  auto r = c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true);
  ASSERT_FALSE(r);
  const auto* net = r.error().As<NetworkError>();
  ASSERT_NE(net, nullptr) << r.error().Message();
  // The failure is classed as a connection failure; the hint naming the address follows the
  // original cause.
  EXPECT_EQ(net->Kind, NetFailure::Connect);
  EXPECT_TRUE(
      r.error().Message().ends_with("; is kivod running at http://127.0.0.1:1? Start it, "
                                    "or check the address (kivo auth login --server URL "
                                    "changes it)"))
      << r.error().Message();
}

TEST(CheckServer, AcceptsHTTPAddressesAndSaysHowToWriteOthers) {
  struct Case {
    std::string server;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"http://localhost:8787", ""},
      {"HTTPS://api.example.org/", ""},
      {"localhost:8787",
       R"(server address "localhost:8787" needs http:// or https:// in front, such as )"
       "http://localhost:8787"},
      {"//example.org",
       R"(server address "//example.org" needs http:// or https:// in front, such as )"
       "http://example.org"},
      {"ftp://example.org", R"(server address "ftp://example.org" needs http:// or https://, not )"
                            "ftp://"},
      {"///",
       "no server configured: sign in with kivo auth login --server URL, or set KIVO_SERVER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    auto st = CheckServer(c.server);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
  // Other faults are libcurl's to name.
  auto st = CheckServer("http://[::1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().ends_with("; check the server address")) << st.error().Message();
}

// Records each call as "start LABEL" and "end LABEL".
class RecordingObserver : public CallObserver {
 public:
  // Returns the closure that records the end. label is captured by value because the reference
  // argument may be gone when the call ends.
  std::function<void()> CallStarted(const std::string& label) override {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back("start " + label);
    return [this, label] {
      // Both halves lock mu_ so that calls on different threads can record safely.
      std::lock_guard<std::mutex> held(mu_);
      seen_.push_back("end " + label);
    };
  }

  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
};

TEST_F(ClientTest, TheObserverHearsEachCallBeginAndEndOnce) {
  server_.Handle("GET", "/v1/auth/me", [](const Recorded& r) {
    return r.headers.at("authorization") == "Bearer a2" ? Reply{200, kUser}
                                                        : Reply{401, R"({"message":"expired"})"};
  });
  // The DELETE fails with 500, so a failing call's end is observed too.
  server_.Answer("POST", "/v1/auth/refresh", {200, tokens("a2", "r2")});
  server_.Answer("DELETE", "/v1/tags/3", {500, "upstream failed"});
  auto observer = std::make_shared<RecordingObserver>();
  Client c(signedIn(), nullptr, observer);
  // A refresh and the repeated request belong to the one call; a failing answer ends it too.
  ASSERT_TRUE(c.Do(ctx_, "GET", "/v1/auth/me", nullptr, true, "Loading auth"));
  ASSERT_FALSE(c.Do(ctx_, "DELETE", "/v1/tags/3", nullptr, true, "Saving"));
  EXPECT_EQ(observer->Seen(), (std::vector<std::string>{"start Loading auth", "end Loading auth",
                                                        "start Saving", "end Saving"}));

  // A call that cannot be made for want of a token is never announced.
  config::File signedOut;
  signedOut.Server = server_.URL();
  Client anonymous(std::move(signedOut), nullptr, observer);
  ASSERT_FALSE(anonymous.Do(ctx_, "GET", "/v1/auth/me", nullptr, true, "Loading auth"));
  EXPECT_EQ(observer->Seen().size(), 4u);
}

}  // namespace
}  // namespace client
