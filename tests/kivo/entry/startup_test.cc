// The libraries a run of kivo loads: the HTTP library only once a command uses the network.
#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// Each test gets a fresh temporary home and a fake service with no answers set. The fake's
// recorded requests let a test check that nothing was sent.
class Startup : public testing::Test {
 protected:
  // Runs kivo with the dynamic loader reporting every library it loads on standard error.
  ProcResult kivo(std::vector<std::string> args, const std::string& input = "") {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // LD_DEBUG=libs makes the dynamic loader write each library it loads to standard error, which
    // is where loadedCurl looks. XDG_CONFIG_HOME is unset so only KIVO_CONFIG points at a
    // configuration.
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"KIVO_SERVER", server_.URL()},
                {"KIVO_NO_PAGER", "1"},
                {"LD_DEBUG", "libs"}};
    opts.input = input;
    return testsupport::Run(opts);
  }

  // Writes a configuration with tokens and a user, so the run counts as signed in without a login
  // and without any request before the command under test. Mode 0600 keeps the file readable only
  // by its owner.
  void signIn() {
    testsupport::WriteFile(
        dir_.Join("config.json"),
        R"({"server":")" + server_.URL() +
            R"(","access_token":"a1","refresh_token":"r1","user":{"id":7,"username":"ann",)"
            R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z"}})",
        0600);
  }

  // A plain substring search, so a versioned name such as libcurl.so.4 also counts.
  static bool loadedCurl(const ProcResult& r) {
    return r.err.find("libcurl.so") != std::string::npos;
  }

  testsupport::TempDir dir_;
  testsupport::FakeServer server_;
};

TEST_F(Startup, CommandsWithoutTheNetworkNeverLoadLibcurl) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Each case must end with its status before any request: the empty argument list exits 2, and
  // the usage error and the signed-out listing exit 1.
  const Case cases[] = {
      {{"--version"}, 0},        {{"help"}, 0}, {{}, 2},  // missing command word
      {{"tags", "rm"}, 1},                                // usage error
      {{"todos", "--plain"}, 1},                          // signed out: fails before any request
      {{"mcp", "--help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)"
                                : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const ProcResult r = kivo(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The loader's report is there, so its silence about libcurl means something.
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << r.err;
    EXPECT_FALSE(loadedCurl(r));
  }
  // Across all six runs the fake service must have seen no request at all.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Startup, AgentServerLoadsLibcurlOnlyForAToolThatCallsTheService) {
  signIn();
  server_.Answer("GET", "/v1/tags", {200, "[]"});
  // Three JSON-RPC requests, one per line on standard input. None of them needs the service, so
  // listing the tools must not pull in libcurl.
  const std::string handshake = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                                "\n"
                                R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                                "\n"
                                R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                                "\n";
  ProcResult r = kivo({"mcp"}, handshake);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("id":2,"result":{"tools":[{"description":)"), std::string::npos);
  EXPECT_FALSE(loadedCurl(r));

  // Adding a call of the tag-listing tool makes the agent server reach the service. The first run
  // made no request, so exactly one GET /v1/tags in total shows that this run made it.
  const std::string call =
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_tags"}})"
      "\n";
  r = kivo({"mcp"}, handshake + call);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"text":"[]")"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(loadedCurl(r));
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/tags").size(), 1u);
}

// Contrast case: whoami asks the service for the signed-in user, so the loader's report must name
// libcurl.
TEST_F(Startup, NetworkCommandLoadsLibcurl) {
  signIn();
  server_.Answer("GET", "/v1/auth/me",
                 {200, R"({"id":7,"username":"ann","created_at":"2024-01-01T00:00:00Z",)"
                       R"("updated_at":"2024-01-01T00:00:00Z"})"});
  const ProcResult r = kivo({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ann"), std::string::npos) << r.out;
  EXPECT_TRUE(loadedCurl(r));
}

}  // namespace
