// Several kivo processes sharing one session through one configuration file, as a long-running
// kivo mcp and the commands typed beside it do, against a real kivod whose wall clock the test
// moves past the access tokens' lifetime before every round.
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/fakeclock.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// kivod's access tokens live 15 minutes; every round starts this much later.
constexpr std::time_t kRoundStep = 16 * 60;
constexpr int kRounds = 50;

class SharedSession : public testing::Test {
 protected:
  void SetUp() override {
    lib_ = testsupport::LibFaketime();
    ASSERT_FALSE(lib_.empty()) << testsupport::kNoFaketime;
    setClock();
    {
      // Only kivod serve is started with these; the time stands still between the rounds.
      testsupport::EnvGuard preload("LD_PRELOAD", lib_.c_str());
      testsupport::EnvGuard file("FAKETIME_TIMESTAMP_FILE", dir_.Join("clock").c_str());
      testsupport::EnvGuard reread("FAKETIME_NO_CACHE", "1");
      testsupport::EnvGuard monotonic("FAKETIME_DONT_FAKE_MONOTONIC", "1");
      testsupport::EnvGuard asan("ASAN_OPTIONS", testsupport::FakeClockASanOptions().c_str());
      testsupport::EnvGuard tz("TZ", "UTC");
      server_ = std::make_unique<testsupport::Kivod>(dir_.Path());
    }
    server_->AddUser("alice", "correct horse");
    const ProcResult r = kivo({"auth", "login", "-u", "alice", "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void setClock() {
    std::tm tm{};
    gmtime_r(&now_, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &tm);
    testsupport::WriteFile(dir_.Join("clock"), text);
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_.Path()},
            {"KIVO_CONFIG", dir_.Join("config.json")},
            {"KIVO_SERVER", server_->URL()},
            {"XDG_CACHE_HOME", dir_.Join("cache")},
            {"KIVO_NO_CACHE", "1"},
            {"KIVO_NO_PAGER", "1"},
            {"KIVO_PLAIN", "1"}};
  }

  ProcResult kivo(std::vector<std::string> args) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    for (const auto& [k, v] : env()) {
      opts.env[k] = v;
    }
    return testsupport::Run(opts);
  }

  // How often the service's log shows text.
  size_t logged(const std::string& text) const {
    const std::string log = server_->Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) {
      ++n;
    }
    return n;
  }

  std::string lib_;
  testsupport::TempDir dir_;
  std::time_t now_ = 1'797'406'167;  // 2026-12-16T07:29:27Z
  std::unique_ptr<testsupport::Kivod> server_;
};

TEST_F(SharedSession, TwoCommandsAndAnAgentServerRefreshTogetherWithoutASingleFailure) {
  testsupport::PtyChild mcp({testsupport::KivoBinary(), "mcp"}, env());
  int calls = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    now_ += kRoundStep;
    setClock();
    auto whoami = std::async(std::launch::async, [&] { return kivo({"auth", "whoami"}); });
    auto todos = std::async(std::launch::async, [&] { return kivo({"todos"}); });
    // The agent server sits out every third round, so that it comes back holding a refresh
    // token the others have long traded in.
    if (round % 3 != 2) {
      ++calls;
      const std::string id = std::to_string(calls);
      mcp.Type(R"({"jsonrpc":"2.0","id":)" + id +
               R"(,"method":"tools/call","params":{"name":"recent_entries","arguments":{}}})"
               "\n");
      EXPECT_TRUE(mcp.WaitFor(R"("id":)" + id + R"(,"result")")) << mcp.Out();
    }
    const ProcResult w = whoami.get();
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(w.out.starts_with("alice")) << w.out;
    const ProcResult t = todos.get();
    EXPECT_EQ(t.status, 0) << t.err;
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_EQ(testsupport::Count(mcp.Out(), R"("isError":true)"), 0u) << mcp.Out();
  EXPECT_EQ(testsupport::Count(mcp.Out(), R"("isError":false)"), static_cast<size_t>(calls));
  // Every round's first call found its access token expired.
  EXPECT_GE(logged("POST /v1/auth/refresh 200"), static_cast<size_t>(kRounds));
  EXPECT_EQ(logged("POST /v1/auth/refresh 401"), 0u) << server_->Log();
}

}  // namespace
