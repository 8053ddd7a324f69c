// What kivo says when the server address, the server or the configuration file is wrong: each
// error names the fault and what to do about it.
#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/loopback.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ServerErrors : public testing::Test {
 protected:
  // server goes into KIVO_SERVER as given; the cases use nullopt when the address comes from a
  // flag or the stored file, and input feeds stdin for any prompt.
  ProcResult kivo(std::vector<std::string> args, const std::optional<std::string>& server,
                  const std::string& input = "") {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", config()},
                {"KIVO_SERVER", server},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"NO_COLOR", std::nullopt}};
    opts.input = input;
    return testsupport::Run(opts);
  }

  std::string config() const { return dir_.Join("config.json"); }

  // A configuration signed in (with made-up tokens) to server.
  void signedInTo(const std::string& server) {
    // The file is written with mode 0600, holding the server and tokens a1 and r1.
    WriteFile(config(),
              R"({"server":")" + server + R"(","access_token":"a1","refresh_token":"r1"})", 0600);
  }

  testsupport::TempDir dir_;
};

TEST_F(ServerErrors, AddressWithoutHTTPSchemeIsRefusedBeforeAnyPrompt) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;  // KIVO_SERVER
    std::string err;
  };
  const std::string noScheme =
      "error: server address \"localhost:8787\" needs http:// or https:// in front, such as "
      "http://localhost:8787\n";
  const Case cases[] = {
      {{"auth", "login", "--server", "localhost:8787"}, std::nullopt, noScheme},
      {{"auth", "login"}, "localhost:8787", noScheme},
      {{"auth", "login", "--server", "ftp://example.org"},
       std::nullopt,
       "error: server address \"ftp://example.org\" needs http:// or https://, not ftp://\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Username and password are on stdin; matching err exactly shows no prompt was written before
    // the refusal.
    const ProcResult r = kivo(c.args, c.env, "alice\nsecret\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);  // no "Username: " prompt came first
    // Nothing was saved: the configuration reads back as empty.
    EXPECT_EQ(ReadFile(config()), "");
  }

  // A stored configuration without a server takes KIVO_SERVER's, also for other commands.
  WriteFile(config(), R"({"access_token":"a1","refresh_token":"r1"})", 0600);
  // With no server stored, KIVO_SERVER's value is checked for whoami as well.
  const ProcResult r = kivo({"auth", "whoami"}, "localhost:8787");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, noScheme);
}

TEST_F(ServerErrors, NoServerAtAllSaysHowToSetOne) {
  // A stored server of slashes alone is no address.
  WriteFile(config(), R"({"server":"/","access_token":"a1","refresh_token":"r1"})", 0600);
  const std::string want =
      "error: no server configured: sign in with kivo auth login --server URL, or set "
      "KIVO_SERVER\n";
  // Both whoami and login stop with the same message, since "/" gives no address.
  ProcResult r = kivo({"auth", "whoami"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, want);
  r = kivo({"auth", "login", "-u", "alice", "-p", "pw"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, want);
}

TEST_F(ServerErrors, WebPageInAnswerIsNotTheAPI) {
  testsupport::FakeServer web;
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Welcome to nginx!</title></head>"
      "<body><h1>Welcome</h1></body></html>\n";
  struct Case {
    int status;
    std::string contentType;
    std::string prefix;  // before the common text
  };
  // A 404 adds "http 404: " in front; the text/plain case shows the page is recognised by its
  // body, not its type.
  const Case cases[] = {
      {200, "text/html; charset=utf-8", ""},
      {404, "text/html", "http 404: "},
      {200, "text/plain", ""},  // the page is recognised without its type too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case replaces the login answer; the page's title is quoted in the message.
    web.Answer("POST", "/v1/auth/login", {c.status, page, c.contentType});
    const ProcResult r =
        kivo({"auth", "login", "--server", web.URL(), "-u", "alice", "-p", "pw"}, std::nullopt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + c.prefix + "the server at " + web.URL() +
                         " answered with a web page (\"Welcome to nginx!\"), not the kivocloud "
                         "API; check the address (kivo auth login --server URL changes it)\n");
    EXPECT_EQ(ReadFile(config()), "");
  }

  // A signed-in command meets the page on its first call.
  signedInTo(web.URL());
  // whoami's first call to /v1/auth/me gets the page and reports it the same way.
  web.Answer("GET", "/v1/auth/me", {200, page, "text/html"});
  const ProcResult r = kivo({"auth", "whoami"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("answered with a web page"), std::string::npos) << r.err;
}

TEST_F(ServerErrors, RefusedConnectionAsksWhetherKivodRuns) {
  // A port bound but not listening refuses connections, and no other program can take it.
  const testsupport::LoopbackPort refusing(/*listen=*/false);
  const std::string server = refusing.URL();

  const std::string hint = "Couldn't connect to server; is kivod running at " + server +
                           "? Start it, or check the address (kivo auth login --server URL "
                           "changes it)\n";
  ProcResult r =
      kivo({"auth", "login", "--server", server + "/", "-u", "alice", "-p", "pw"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: POST \"" + server + "/v1/auth/login\": ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(hint)) << r.err;

  // A stored session meets the same refused port, so whoami ends with the same hint.
  signedInTo(server);
  r = kivo({"auth", "whoami"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(hint)) << r.err;
}

TEST_F(ServerErrors, BrokenConfigurationFileNamesItAndTheWayOut) {
  // The JSON is cut off after its first member, so parsing fails.
  WriteFile(config(), "{\"server\": \"http://127.0.0.1:1\",", 0600);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"auth", "whoami"}, {"auth", "login", "-u", "alice", "-p", "pw"}}) {
    SCOPED_TRACE(args[1]);
    const ProcResult r = kivo(args, std::nullopt);
    EXPECT_EQ(r.status, 1);
    // The message names the file's path first and ends with the way out.
    EXPECT_TRUE(r.err.starts_with("error: parse " + config() + ": ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("; fix the file or remove it and sign in again\n")) << r.err;
  }
}

}  // namespace
