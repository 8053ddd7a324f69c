// kivo auth against a real kivod on a free loopback port.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/loopback.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::ReadFile;

// Runs the kivo binary as a child process against a kivod started fresh for each test. The test
// checks login, whoami and logout through exit status, stdout, stderr and the stored config file.
// SetUp starts the server in a temporary directory with two users. kivo() points HOME, the config
// path, the server URL and the cache into that directory, so runs only share state through the
// config file and the server. ShortLivedTokens fills ttl_ in its constructor, which runs before
// SetUp hands ttl_ to Kivod, so its server issues access tokens that expire after one second.
class Auth : public testing::Test {
 protected:
  void SetUp() override {
    // Built here rather than in the constructor so that a derived fixture's constructor has
    // already set ttl_.
    server_ = std::make_unique<testsupport::Kivod>(dir_.Path(), ttl_);
    // Only this user gets an email; the whoami tests expect this user as id 1 and the second as id
    // 2 with no "email" key.
    server_->AddUser("alice", "correct horse", "alice@example.org");
    server_->AddUser("bob", "battery staple");
  }

  ProcResult kivo(std::vector<std::string> args, const std::string& input = "") {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Every run gets the same environment, so a later run finds the config an earlier run wrote.
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", config()},
                {"KIVO_SERVER", server_->URL()},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"NO_COLOR", std::nullopt}};
    opts.input = input;
    return testsupport::Run(opts);
  }

  std::string config() const { return dir_.Join("kivo/config.json"); }

  // A missing or unparsable file gives an empty Json instead of dereferencing an empty result, so
  // lookups in a failing test report mismatches rather than crash.
  base::Json stored() const {
    auto j = base::Decode(ReadFile(config()));
    return j ? *j : base::Json();
  }

  std::vector<std::string> ttl_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::Kivod> server_;
};

TEST_F(Auth, LoginWithFlagsStoresTokensAndUser) {
  // The username carries surrounding spaces; the output and the stored user show it trimmed to the
  // bare name.
  const ProcResult r = kivo({"auth", "login", "-u", "  alice ", "-p", "correct horse"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as alice — " + server_->URL() + "\n");
  // Both credentials come from flags, so nothing is asked on stderr.
  EXPECT_EQ(r.err, "");  // no prompt with both flags given

  const base::Json j = stored();
  EXPECT_EQ(j["server"], server_->URL());
  EXPECT_FALSE(j["access_token"].get<std::string>().empty());
  EXPECT_FALSE(j["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(j["user"]["username"], "alice");
  EXPECT_EQ(j["user"]["email"], "alice@example.org");
  struct stat st {};
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, which must allow owner read and write and
  // nothing else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The stored JSON ends without a final newline.
  EXPECT_NE(ReadFile(config()).back(), '\n');
}

TEST_F(Auth, LoginPromptsReadLinesFromAPipe) {
  // Prompts go to stderr with no newline after them, because the answers come from the pipe and
  // are not echoed.
  ProcResult r = kivo({"auth", "login"}, "  bob  \nbattery staple\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Username: Password: ");
  EXPECT_EQ(stored()["user"]["username"], "bob");

  r = kivo({"auth", "login", "-u", "alice"}, "  correct horse  \n");  // trimmed from a pipe
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Password: ");

  // The username arrives without a newline, so reading the line fails and the command exits 1.
  r = kivo({"auth", "login"}, "alice");  // input ends before the newline
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("error: unexpected end of input\n")) << r.err;
}

TEST_F(Auth, FailedLoginChangesNothingOnDisk) {
  ProcResult r = kivo({"auth", "login", "-u", "alice", "-p", "wrong password"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: http 401: invalid username or password\n");
  // A rejected login leaves no config file behind.
  EXPECT_EQ(::access(config().c_str(), F_OK), -1);

  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  const std::string before = ReadFile(config());
  // Login at a --server that does not answer successfully must fail without touching the file
  // written by the earlier good login.
  r = kivo({"auth", "login", "--server", "http://127.0.0.1:1", "-u", "alice", "-p", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(config()), before);  // not even the --server value
}

TEST_F(Auth, LoginAnswerWithoutATokenIsAFailure) {
  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  const std::string before = ReadFile(config());
  const std::string user = R"({"id":9,"username":"mallory","created_at":"2026-01-01T00:00:00Z",)"
                           R"("updated_at":"2026-01-01T00:00:00Z"})";
  // Three bodies that each count as having no usable token: user only, an empty access token, and
  // an empty object.
  const std::string answers[] = {
      R"({"user":)" + user + "}",
      R"({"access_token":"","refresh_token":"r","user":)" + user + "}",
      "{}",
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    // A fresh fake server per case, answering the login POST with status 200 and the body under
    // test.
    testsupport::FakeServer fake;
    fake.Answer("POST", "/v1/auth/login", {200, answer});
    const ProcResult r =
        kivo({"auth", "login", "--server", fake.URL(), "-u", "alice", "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: login answer carried no token\n");
    // The stored file is byte-for-byte the one from the real login.
    EXPECT_EQ(ReadFile(config()), before);  // still signed in as before
  }
}

TEST_F(Auth, ServerFlagIsStoredWithTheTokens) {
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "auth", "login", "--server",
               server_->URL() + "/",      "-u",   "bob",   "-p",
               "battery staple"};
  // KIVO_SERVER is left out so that only --server chooses the service.
  opts.env = {{"HOME", dir_.Path()}, {"KIVO_CONFIG", config()}, {"KIVO_SERVER", std::nullopt}};
  const ProcResult r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as bob — " + server_->URL() + "\n");  // trailing slash removed
  // The URL is stored exactly as typed, trailing slash included, while the printed line shows it
  // without the slash.
  EXPECT_EQ(stored()["server"], server_->URL() + "/");
}

TEST_F(Auth, WhoamiPrintsTheUserAndServer) {
  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  ProcResult r = kivo({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Text form: "name <email> (id N)" on one line, then the server URL.
  EXPECT_EQ(r.out, "alice <alice@example.org> (id 1)\n" + server_->URL() + "\n");

  ASSERT_EQ(kivo({"auth", "login", "-u", "bob", "-p", "battery staple"}).status, 0);
  // --json stands before the command word and still applies.
  r = kivo({"--json", "auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["username"], "bob");
  EXPECT_EQ((*j)["id"], 2);
  EXPECT_FALSE(j->contains("email"));
  // Pretty JSON with two-space indent and keys in the order id, username, created_at.
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": 2,\n  \"username\": \"bob\",\n  \"created_at\": "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("}\n"));
}

TEST_F(Auth, LogoutKeepsOnlyTheServerAndEndsTheSession) {
  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  // Kept so the token can be tried directly against the service after logout.
  const std::string refresh = stored()["refresh_token"];
  ProcResult r = kivo({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out.\n");
  // Logout rewrites the file to hold only the server, pretty-printed and without a final newline.
  EXPECT_EQ(ReadFile(config()), "{\n  \"server\": \"" + server_->URL() + "\"\n}");

  // The service forgot the session: its refresh token buys nothing any more.
  httplib::Client http(server_->URL());
  auto res =
      http.Post("/v1/auth/refresh", R"({"refresh_token":")" + refresh + "\"}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);

  r = kivo({"auth", "whoami"});
  // With the tokens gone, whoami reports the not-logged-in line.
  EXPECT_EQ(r.err, "not logged in — run `kivo auth login`\n");
}

TEST_F(Auth, LogoutSucceedsWithoutAFileOrAReachableService) {
  ProcResult r = kivo({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out.\n");
  // Even with no file before, logout writes one holding the server taken from KIVO_SERVER.
  EXPECT_EQ(ReadFile(config()), "{\n  \"server\": \"" + server_->URL() + "\"\n}");

  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  // With the service stopped, logout cannot end the session remotely, yet it still succeeds and
  // drops the local tokens.
  server_->Stop(SIGTERM);
  r = kivo({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out.\n");
  EXPECT_FALSE(stored().contains("access_token"));
}

TEST_F(Auth, LogoutDoesNotWaitLongForASilentService) {
  // A service that takes the connection and the request but never answers.
  const testsupport::LoopbackPort silentPort(/*listen=*/true);
  const std::string silent = silentPort.URL();
  // The config directory is made first, owner-only, before the file is written into it.
  ASSERT_EQ(::mkdir(dir_.Join("kivo").c_str(), 0700), 0);
  testsupport::WriteFile(
      config(), R"({"server":")" + silent + R"(","access_token":"a1","refresh_token":"r1"})", 0600);

  // Far less than the exchange time-out of two minutes: the process is killed after 20 s.
  const ProcResult r = kivo({"auth", "logout"});
  // A timed-out run means logout waited on the silent service until the process was killed.
  EXPECT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out.\n");
  EXPECT_EQ(ReadFile(config()), "{\n  \"server\": \"" + silent + "\"\n}");
}

class ShortLivedTokens : public Auth {
 protected:
  // Set here so SetUp passes "--access-ttl 1s" to the server.
  ShortLivedTokens() { ttl_ = {"--access-ttl", "1s"}; }
};

TEST_F(ShortLivedTokens, WhoamiRefreshesAnExpiredTokenOnce) {
  ASSERT_EQ(kivo({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);
  const base::Json before = stored();
  // 1300 ms is past the one-second lifetime, so the stored access token is expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // let the access token expire

  const ProcResult r = kivo({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("alice <alice@example.org> (id 1)\n")) << r.out;
  const base::Json after = stored();
  // A refresh swaps both tokens, and kivo stores the new pair.
  EXPECT_NE(after["access_token"], before["access_token"]);
  EXPECT_NE(after["refresh_token"], before["refresh_token"]);
  EXPECT_EQ(after["user"]["username"], "alice");

  // One refresh and one repeated call, as the service's log shows.
  const std::string log = server_->Log();
  size_t refreshes = 0, mes = 0;
  // Each match moves the search start one past it, so the same occurrence is not counted twice.
  for (size_t at = 0; (at = log.find("POST /v1/auth/refresh", at)) != std::string::npos; ++at) {
    ++refreshes;
  }
  for (size_t at = 0; (at = log.find("GET /v1/auth/me", at)) != std::string::npos; ++at) {
    ++mes;
  }
  EXPECT_EQ(refreshes, 1u);
  // Two calls to /me: the first rejected with the expired token, the second repeated after the
  // single refresh.
  EXPECT_EQ(mes, 2u);
}

}  // namespace
