/*
 * Exercises the kivod HTTP API end to end through a TestService fixture: sign-in, the
 * bearer-protected me route, refresh-token rotation with its grace window and reuse detection,
 * logout, JSON error answers, the access log, log timestamps and gzip for large answers. Each
 * HTTPTest case drives a fresh service, with two users already registered, through an httplib
 * client. Token lifetimes are crossed by advancing the service's manual clock, not by sleeping.
 * Tests that inspect the log call Shutdown before reading LogLines. Table-driven tests wrap each
 * case in SCOPED_TRACE so a failure names its case.
 */
#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/auth/crypto.h"
#include "kivod/http/compress.h"
#include "service.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// Shared by both users. The login table's wrong-password case differs from it only in the case of
// the last letter, so passwords must match exactly even though user names do not.
constexpr const char* kPassword = "s3cret-passw0rd";

class HTTPTest : public ::testing::Test {
 protected:
  // Registration order fixes the ids that later tests expect: 1 for the first user and 2 for the
  // second. The second user has no email, and LoginHandsOutTokensAndTheUser relies on that.
  void SetUp() override {
    svc_.AddUser("alice", kPassword, "alice@example.org");
    svc_.AddUser("bob", kPassword);
  }

  // POST path with a raw body and content type.
  httplib::Result postRaw(const std::string& path, const std::string& body,
                          const std::string& content_type) {
    // Skips svc_.Post's JSON encoding so a test can send malformed bodies or other content types.
    return svc_.Client()->Post(path, body, content_type);
  }

  // Reports only the status. Note that a 200 here also rotates the token, so the caller's copy of
  // that refresh token is retired afterwards.
  int refreshStatus(const json& refresh_token) {
    return svc_.Post("/v1/auth/refresh", {{"refresh_token", refresh_token}})->status;
  }

  // The token must be a JSON string; nlohmann's get<std::string> throws a type_error for any other
  // kind.
  int meStatus(const json& access_token) {
    return svc_.Get("/v1/auth/me", access_token.get<std::string>())->status;
  }

  // gtest builds a new fixture for every TEST_F, so no sessions, log lines or clock moves carry
  // over between tests.
  TestService svc_;
};

// Every answer, success or failure, must have a Content-Type of exactly application/json. Every
// failure body must be one message member and nothing else. The cases show that a charset
// parameter is allowed, an empty body counts as invalid JSON, and a form content type is refused
// with its own message.
TEST_F(HTTPTest, LoginAnswers) {
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    int status;
    std::string message;  // empty for success
  } cases[] = {
      {"good", R"({"username":"alice","password":"s3cret-passw0rd"})", "application/json", 200, ""},
      {"name in another case", R"({"username":"ALICE","password":"s3cret-passw0rd"})",
       "application/json; charset=utf-8", 200, ""},
      {"wrong password", R"({"username":"alice","password":"s3cret-passw0rD"})", "application/json",
       401, "invalid username or password"},
      {"unknown user", R"({"username":"carol","password":"s3cret-passw0rd"})", "application/json",
       401, "invalid username or password"},
      {"no password", R"({"username":"alice"})", "application/json", 400, "password is required"},
      {"empty user name", R"({"username":"","password":"x"})", "application/json", 400,
       "username is required"},
      {"name not a string", R"({"username":7,"password":"x"})", "application/json", 400,
       "username must be a string"},
      {"invalid JSON", R"({"username":"alice",)", "application/json", 400,
       "request body is not valid JSON"},
      {"empty body", "", "application/json", 400, "request body is not valid JSON"},
      {"array", R"(["alice"])", "application/json", 400, "request body must be a JSON object"},
      {"form post", "username=alice&password=x", "application/x-www-form-urlencoded", 400,
       "request body must be JSON (Content-Type: application/json)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = postRaw("/v1/auth/login", c.body, c.content_type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    json body = BodyJSON(res);
    // An empty message marks a success. Only the presence of access_token is checked here; the
    // next test checks the full shape.
    if (c.message.empty()) {
      EXPECT_TRUE(body.contains("access_token")) << res->body;
    } else {
      EXPECT_EQ(body, json({{"message", c.message}}));
    }
  }
}

TEST_F(HTTPTest, LoginHandsOutTokensAndTheUser) {
  auto res = svc_.Post("/v1/auth/login", {{"username", "alice"}, {"password", kPassword}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  json body = BodyJSON(res);
  ASSERT_TRUE(body["access_token"].is_string());
  ASSERT_TRUE(body["refresh_token"].is_string());
  // Both tokens are random, so the test pins only their length and that they differ.
  EXPECT_EQ(body["access_token"].get<std::string>().size(), kivod::kTokenLength);
  EXPECT_NE(body["access_token"], body["refresh_token"]);
  EXPECT_EQ(body["expires_in"], json(900));
  EXPECT_EQ(body["user"], json({{"id", 1},
                                {"username", "alice"},
                                {"email", "alice@example.org"},
                                {"created_at", "2026-12-16T07:29:27Z"},
                                {"updated_at", "2026-12-16T07:29:27Z"}}));

  // A user registered without an email has no email member at all, rather than null or an empty
  // string.
  json bob = svc_.Login("bob", kPassword)["user"];
  EXPECT_FALSE(bob.contains("email")) << bob;
  EXPECT_EQ(bob["id"], json(2));
}

// Clients may read these answers as text: their members stay in name order.
TEST_F(HTTPTest, SignInAnswersWriteMembersInNameOrder) {
  auto login = svc_.Post("/v1/auth/login", {{"username", "alice"}, {"password", kPassword}});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  json tokens = BodyJSON(login);
  const std::string user =
      R"({"created_at":"2026-12-16T07:29:27Z","email":"alice@example.org","id":1,)"
      R"("updated_at":"2026-12-16T07:29:27Z","username":"alice"})";
  EXPECT_EQ(login->body, R"({"access_token":")" + tokens["access_token"].get<std::string>() +
                             R"(","expires_in":900,"refresh_token":")" +
                             tokens["refresh_token"].get<std::string>() + R"(","user":)" + user +
                             "}");
  // The me answer must match, byte for byte, the user object inside the login answer.
  auto me = svc_.Get("/v1/auth/me", tokens["access_token"]);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->body, user);
}

// The scheme name matches in any case, and "Bearer " with nothing after it counts as a missing
// token. A never-issued token and a real refresh token get the same message, so a refresh token
// cannot stand in for an access token. Every 401 must carry WWW-Authenticate: Bearer.
TEST_F(HTTPTest, MeAnswersOnlyToALiveAccessToken) {
  json tokens = svc_.Login("alice", kPassword);
  std::string access = tokens["access_token"];
  struct Case {
    std::string name;
    std::optional<std::string> authorization;
    int status;
    std::string message;
  } cases[] = {
      {"good", "Bearer " + access, 200, ""},
      {"scheme in lower case", "bearer " + access, 200, ""},
      {"no header", std::nullopt, 401, "missing access token (Authorization: Bearer <token>)"},
      {"no token", "Bearer ", 401, "missing access token (Authorization: Bearer <token>)"},
      {"other scheme", "Basic YWxpY2U6eA==", 401,
       "Authorization header must use the Bearer scheme"},
      {"unknown token", "Bearer " + kivod::NewToken(), 401, "invalid or expired access token"},
      {"refresh token", "Bearer " + tokens["refresh_token"].get<std::string>(), 401,
       "invalid or expired access token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    // nullopt leaves the header out entirely, which differs from the "no token" case that sends
    // the scheme with an empty token.
    if (c.authorization) {
      headers.emplace("Authorization", *c.authorization);
    }
    auto res = svc_.Client()->Get("/v1/auth/me", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(BodyJSON(res), tokens["user"]);
    } else {
      EXPECT_EQ(BodyJSON(res), json({{"message", c.message}}));
      EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
    }
  }
}

// Probes the boundary. At kAccessTTL minus 1 ms the token still gives 200; one more millisecond,
// exactly kAccessTTL after login, gives 401. So expiry is reached at issue time plus the TTL, not
// after it.
TEST_F(HTTPTest, AccessTokenExpiresAfterItsTTL) {
  json tokens = svc_.Login("alice", kPassword);
  svc_.GetClock().Advance(TestService::kAccessTTL - std::chrono::milliseconds(1));
  EXPECT_EQ(meStatus(tokens["access_token"]), 200);
  svc_.GetClock().Advance(std::chrono::milliseconds(1));
  auto res = svc_.Get("/v1/auth/me", tokens["access_token"].get<std::string>());
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(BodyJSON(res), json({{"message", "invalid or expired access token"}}));
  // The session outlives its access token: the refresh token still trades for a new one.
  auto fresh = svc_.Post("/v1/auth/refresh", {{"refresh_token", tokens["refresh_token"]}});
  ASSERT_EQ(fresh->status, 200) << fresh->body;
  EXPECT_EQ(meStatus(BodyJSON(fresh)["access_token"]), 200);
}

// A refresh returns a fresh pair, while the old access token lives on. Presenting the old refresh
// token again at once returns the identical pair, which is the grace. Five seconds later the grace
// has ended: the same request is refused and revokes the whole session, including the second pair.
TEST_F(HTTPTest, RefreshRotatesAndARetiredTokenEndsTheSessionAfterItsGrace) {
  json first = svc_.Login("alice", kPassword);
  auto res = svc_.Post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  json second = BodyJSON(res);
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);
  EXPECT_NE(second["access_token"], first["access_token"]);
  EXPECT_EQ(second["expires_in"], json(900));
  EXPECT_EQ(second["user"], first["user"]);

  EXPECT_EQ(meStatus(second["access_token"]), 200);
  EXPECT_EQ(meStatus(first["access_token"]), 200);  // lives on until its own expiry

  // Another process of the same session refreshing at the same moment gets the same pair.
  auto again = svc_.Post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(BodyJSON(again), second);

  // Five seconds is enough to end the grace window that the immediate repeat above relied on.
  svc_.GetClock().Advance(std::chrono::seconds(5));
  auto reused = svc_.Post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  EXPECT_EQ(reused->status, 401);
  EXPECT_EQ(BodyJSON(reused), json({{"message", "invalid or expired refresh token"}}));
  // A retired token coming back after its grace ends the session with all its tokens.
  EXPECT_EQ(meStatus(first["access_token"]), 401);
  EXPECT_EQ(meStatus(second["access_token"]), 401);
  EXPECT_EQ(refreshStatus(second["refresh_token"]), 401);
}

// Each rotation restarts the refresh lifetime. By the second refresh, 2*(kRefreshTTL - 1 ms) has
// passed since login, which is more than one TTL, yet it succeeds. The third token then fails once
// a full kRefreshTTL has passed since it was issued.
TEST_F(HTTPTest, RefreshTokenExpiresAfterItsTTLCountedFromTheLastRotation) {
  json first = svc_.Login("alice", kPassword);
  svc_.GetClock().Advance(TestService::kRefreshTTL - std::chrono::milliseconds(1));
  auto res = svc_.Post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(res->status, 200);
  json second = BodyJSON(res);
  svc_.GetClock().Advance(TestService::kRefreshTTL - std::chrono::milliseconds(1));
  res = svc_.Post("/v1/auth/refresh", {{"refresh_token", second["refresh_token"]}});
  ASSERT_EQ(res->status, 200);
  json third = BodyJSON(res);
  svc_.GetClock().Advance(TestService::kRefreshTTL);
  EXPECT_EQ(refreshStatus(third["refresh_token"]), 401);
}

// A missing member and a null one both count as missing. A non-string gets a type message. A
// well-formed string that matches no session is 401, not 400.
TEST_F(HTTPTest, RefreshRejectsBadBodies) {
  struct Case {
    json body;
    int status;
    std::string message;
  } cases[] = {
      {json::object(), 400, "refresh_token is required"},
      {{{"refresh_token", nullptr}}, 400, "refresh_token is required"},
      {{{"refresh_token", 1}}, 400, "refresh_token must be a string"},
      {{{"refresh_token", "nonsense"}}, 401, "invalid or expired refresh token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto res = svc_.Post("/v1/auth/refresh", c.body);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(BodyJSON(res), json({{"message", c.message}}));
  }
}

// Four threads present the same refresh token at once. Every answer must be a success and
// identical to the others, so exactly one new pair can have been minted and handed to all of them.
TEST_F(HTTPTest, ConcurrentRefreshesOfOneTokenAllGetTheSamePair) {
  json tokens = svc_.Login("alice", kPassword);
  // Sized up front so each thread writes only its own slot and needs no lock.
  std::vector<json> answers(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      auto res = svc_.Post("/v1/auth/refresh", {{"refresh_token", tokens["refresh_token"]}});
      // A failed connection or a refusal leaves null, which the is_object assertion below reports.
      answers[i] = res && res->status == 200 ? BodyJSON(res) : json();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& a : answers) {
    ASSERT_TRUE(a.is_object()) << "a refresh was refused";
    EXPECT_EQ(a, answers[0]);
  }
  EXPECT_EQ(meStatus(answers[0]["access_token"]), 200);
}

// Two logins of the same user make two independent sessions. Logout by one session's refresh token
// answers 204 with an empty body and kills both tokens of that session, while the other session
// keeps working.
TEST_F(HTTPTest, LogoutEndsOnlyThatSession) {
  json phone = svc_.Login("alice", kPassword);
  json laptop = svc_.Login("alice", kPassword);

  auto res = svc_.Post("/v1/auth/logout", {{"refresh_token", phone["refresh_token"]}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->body, "");

  EXPECT_EQ(meStatus(phone["access_token"]), 401);
  EXPECT_EQ(refreshStatus(phone["refresh_token"]), 401);
  EXPECT_EQ(meStatus(laptop["access_token"]), 200);
  EXPECT_EQ(refreshStatus(laptop["refresh_token"]), 200);
}

// An unknown token still gets 204, but a body without the member is still rejected as a bad
// request.
TEST_F(HTTPTest, LogoutOfAnUnknownTokenStillSucceeds) {
  EXPECT_EQ(svc_.Post("/v1/auth/logout", {{"refresh_token", "never-issued"}})->status, 204);
  auto res = svc_.Post("/v1/auth/logout", json::object());
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(BodyJSON(res), json({{"message", "refresh_token is required"}}));
}

// Registers a route whose handler throws, to check that an exception becomes a 500 with a JSON
// message plus an error log line. Each request runs while the case table is built, before any
// checks. Allow lists the permitted methods on 405s and is absent, which reads as "", everywhere
// else. A non-numeric id is 404, not 405, so the record route matches only digits. 2 << 20 is
// 2,097,152 bytes, which is over the body limit.
TEST_F(HTTPTest, EveryFailureHasAJSONMessage) {
  svc_.GetServer().GetApi().Handle(
      kivod::Method::kGet, "/v1/test/throw",
      [](kivod::Call&) -> base::Result<kivod::Reply> { throw std::runtime_error("boom"); });
  auto client = svc_.Client();
  struct Case {
    std::string name;
    httplib::Result res;
    int status;
    std::string message;
    std::string allow;
  } cases[] = {
      {"unknown path", client->Get("/v1/nothing"), 404, "not found", ""},
      {"outside /v1", client->Get("/"), 404, "not found", ""},
      {"GET of a POST route", client->Get("/v1/auth/login"), 405, "method not allowed", "POST"},
      {"DELETE of a GET route", client->Delete("/v1/auth/me"), 405, "method not allowed", "GET"},
      {"GET of a record id", client->Get("/v1/tags/12"), 405, "method not allowed",
       "PATCH, DELETE"},
      {"id that is no number", client->Delete("/v1/tags/abc"), 404, "not found", ""},
      {"handler throws", client->Get("/v1/test/throw"), 500, "internal error", ""},
      {"body too large",
       client->Post("/v1/auth/login", std::string(2 << 20, ' '), "application/json"), 413,
       "request body too large", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.res);
    EXPECT_EQ(c.res->status, c.status);
    EXPECT_EQ(c.res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(BodyJSON(c.res), json({{"message", c.message}}));
    EXPECT_EQ(c.res->get_header_value("Allow"), c.allow);
  }
  // The log is read only after Shutdown, and the error line must quote the method, path and
  // exception text.
  svc_.Shutdown();
  auto log = svc_.LogLines();
  const std::regex error(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z error: GET /v1/test/throw: exception: boom)");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [&](const std::string& line) { return std::regex_match(line, error); }));
}

// Six requests must give exactly six lines: login, me, refresh and three on the kept-alive client.
// Each line is a timestamp, method, path, status, a duration in ms with one decimal, and user=id
// or "-". The me request carries its token in the query, yet the expected path has no query and no
// line may contain the password or either token.
TEST_F(HTTPTest, AccessLogHasOneLinePerRequestAndNoSecrets) {
  json tokens = svc_.Login("bob", kPassword);
  std::string access = tokens["access_token"];
  auto me = svc_.Get("/v1/auth/me?token=" + access, access);
  ASSERT_EQ(me->status, 200);
  // The id comes from the me answer instead of being hard-coded.
  const std::string bob = "user=" + std::to_string(BodyJSON(me)["id"].get<int64_t>());
  EXPECT_EQ(refreshStatus(tokens["refresh_token"]), 200);
  // One kept-alive connection, so one server thread: a signed-in request must not lend its
  // user to the anonymous ones after it.
  auto client = svc_.Client();
  client->set_keep_alive(true);
  EXPECT_EQ(client->Get("/v1/tags", {{"Authorization", "Bearer " + access}})->status, 200);
  EXPECT_EQ(client->Get("/v1/tags")->status, 401);
  EXPECT_EQ(client->Get("/v1/nothing")->status, 404);
  svc_.Shutdown();

  auto log = svc_.LogLines();
  // Login and refresh send no Authorization header, so they log "-" even though they succeed.
  ASSERT_EQ(log.size(), 6u);
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\S+) (\S+) (\d+) \d+\.\dms (user=\d+|-))");
  std::vector<std::string> seen;
  for (const auto& l : log) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    seen.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str());
    EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
    EXPECT_EQ(l.find(access), std::string::npos) << l;
    EXPECT_EQ(l.find(tokens["refresh_token"].get<std::string>()), std::string::npos) << l;
  }
  // Each line is written once its answer is out, so lines of consecutive requests may swap.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"GET /v1/auth/me 200 " + bob, "GET /v1/nothing 404 -",
                                      "GET /v1/tags 200 " + bob, "GET /v1/tags 401 -",
                                      "POST /v1/auth/login 200 -", "POST /v1/auth/refresh 200 -"}));
}

// Log lines start with the time in UTC to the millisecond, in a fixed width.
TEST(LogTime, IsFixedWidthUTCWithMilliseconds) {
  using std::chrono::milliseconds;
  // The -500 case shows rounding toward the earlier time, not toward zero: half a second before
  // the epoch reads as .500 of the previous second.
  const std::pair<int64_t, const char*> cases[] = {
      {1'797'406'167'000, "2026-12-16T07:29:27.000Z"},  // whole second
      {1'797'406'167'005, "2026-12-16T07:29:27.005Z"},
      {1'797'406'167'999, "2026-12-16T07:29:27.999Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-500, "1969-12-31T23:59:59.500Z"},
  };
  for (const auto& [ms, want] : cases) {
    EXPECT_EQ(kivod::LogTime(kivod::FromUnixMillis(ms)), want);
  }
  // Finer parts are cut, not rounded up into the next second.
  EXPECT_EQ(
      kivod::LogTime(kivod::FromUnixMillis(1'797'406'167'999) + std::chrono::microseconds(999)),
      "2026-12-16T07:29:27.999Z");

  std::vector<std::string> lines;
  // A default ManualClock reads the same instant as the whole-second case above.
  ManualClock clock;
  // Timestamped wraps a sink so each line it passes on starts with LogTime of the clock's current
  // time and a space.
  kivod::LogSink log =
      kivod::Timestamped([&](const std::string& l) { lines.push_back(l); }, clock.AsClock());
  log("kivod: stopped");
  EXPECT_EQ(lines, std::vector<std::string>{"2026-12-16T07:29:27.000Z kivod: stopped"});
}

// Tokens match in any case, and x-gzip counts as gzip. q=0, written with any number of zero
// decimals, refuses. An explicit gzip;q=0 wins over a later wildcard. A wildcard accepts unless
// its own q is zero, as in "br;q=1, *;q=0.1". An empty header or br alone means no gzip.
TEST(Compress, AcceptsGzip) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},      {"gzip", true},      {"deflate, gzip, br", true}, {"GZip;q=0.5", true},
      {"x-gzip", true}, {"gzip;q=0", false}, {"gzip; q=0.000, *", false}, {"br", false},
      {"*", true},      {"*;q=0", false},    {"br;q=1, *;q=0.1", true},
  };
  for (const auto& [header, want] : cases) {
    EXPECT_EQ(kivod::AcceptsGzip(header), want) << header;
  }
}

// Large answers are compressed by kivod itself with gzip, never with the library's slow
// brotli; clients without gzip get them as they are, and small answers (errors included) go
// out as they are to every client.
TEST_F(HTTPTest, LargeAnswersAreGzippedWhenTheClientTakesIt) {
  const std::string token = svc_.Login("alice", kPassword)["access_token"];
  auto client = svc_.Client();
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  // Forty entries of 100 repeated letters make the list answer large enough to compress; the
  // assertion below only checks that it exceeds 1024 bytes.
  for (int i = 0; i < 40; ++i) {
    const json entry = {{"kind", "note"},
                        {"title", "note " + std::to_string(i)},
                        {"plain_text", std::string(100, 'a' + i % 26)}};
    ASSERT_EQ(client->Post("/v1/entries", auth, entry.dump(), "application/json")->status, 201);
  }
  // With decompression off, the client shows raw bodies and the Content-Encoding header the server
  // actually sent.
  client->set_decompress(false);
  auto plain = client->Get("/v1/entries?limit=40", auth);
  ASSERT_TRUE(plain);
  ASSERT_GT(plain->body.size(), 1024u);

  struct Case {
    const char* accept;
    std::string path;
    std::string encoding;
    // Defaults to 200 so only the 404 cases spell out their status.
    int status = 200;
  } cases[] = {
      {"gzip, deflate, br", "/v1/entries?limit=40", "gzip"},
      {"br", "/v1/entries?limit=40", ""},
      {"gzip;q=0, br", "/v1/entries?limit=40", ""},
      {"deflate, gzip, br, zstd", "/v1/auth/me", ""},
      {"deflate, gzip, br, zstd", "/v1/entries/999", "", 404},
      {"deflate, gzip, br, zstd", "/v1/no-such-path", "", 404},
  };
  // Only a large answer to a client that accepts gzip gets gzip. A client offering just br gets no
  // encoding, and so does one refusing gzip. The small me answer and the 404 errors go out
  // unencoded even when gzip is offered. An encoded answer must carry exactly one Content-Encoding
  // header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept + std::string(" ") + c.path);
    httplib::Headers headers = auth;
    headers.emplace("Accept-Encoding", c.accept);
    auto res = client->Get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->body.empty());
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding);
    EXPECT_EQ(res->get_header_value_count("Content-Encoding"), c.encoding.empty() ? 0u : 1u);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }

  // Turning decompression back on checks that the gzip body decodes to exactly the plain body
  // fetched earlier.
  client->set_decompress(true);
  httplib::Headers gz = auth;
  gz.emplace("Accept-Encoding", "gzip");
  auto unpacked = client->Get("/v1/entries?limit=40", gz);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->body, plain->body);
}

}  // namespace
}  // namespace kivodtest
