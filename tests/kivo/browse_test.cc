// kivo todos on a terminal: the full-screen browser over a real kivod, driven by keys, and the
// terminal given back as it was on every way out.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "screen/terminal.h"
#include "signed_in.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::PtyChild;

// Runs the kivo binary against the signed-in user's server and account, with a cache directory per
// user and the pager off. api seeds and checks server state directly, without going through the
// CLI.
class BrowseE2E : public kivotest::SignedInE2E {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_->Path()},
            {"KIVO_CONFIG", config()},
            {"KIVO_SERVER", server_->URL()},
            {"XDG_CACHE_HOME", dir_->Join("cache-" + user_)},
            {"KIVO_NO_PAGER", "1"}};
  }

  base::Json api(const std::string& method, const std::string& path,
                 const base::Json& body = nullptr) const {
    // Any method other than "GET" is sent as a POST with the JSON body. A transport failure or a
    // status of 300 or more gives null.
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    httplib::Result res =
        method == "GET" ? http.Get(path, auth)
                        : http.Post(path, auth, base::EncodeCompact(body), "application/json");
    if (!res || res->status >= 300) {
      return nullptr;
    }
    return *base::Decode(res->body);
  }

  int64_t todo(const std::string& title) const {
    return api("POST", "/v1/entries", {{"kind", "todo"}, {"title", title}})["id"];
  }

  // The terminal's settings are as before and the screen was given back after it was taken.
  static void expectTerminalGivenBack(const PtyChild& child) {
    EXPECT_TRUE(testsupport::SameTerminalSettings(child.Now(), child.Before()));
    const std::string& out = child.Out();
    const size_t enter = out.rfind(screen::kEnterSequence);
    const size_t leave = out.rfind(screen::kLeaveSequence);
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    // Using the last enter and the last leave means a final re-entry with no leave after it would
    // fail.
    EXPECT_GT(leave, enter);
  }
};

TEST_F(BrowseE2E, SpaceTicksTheTodoUnderTheCursorOffAndQQuits) {
  const int64_t milk = todo("buy milk");
  const int64_t mom = todo("call mom");
  // A pseudo-terminal makes kivo see a terminal, so it opens the full-screen browser.
  PtyChild child({testsupport::KivoBinary(), "todos"}, env());
  ASSERT_TRUE(child.WaitFor("buy milk")) << testing::PrintToString(child.Out());
  ASSERT_TRUE(child.WaitFor("call mom"));
  // Newest first: the cursor stands on "call mom"; j moves it to "buy milk".
  child.Type("j");
  child.Type(" ");
  // Waiting for the tick to render makes sure the toggle took effect before q is typed.
  ASSERT_TRUE(child.WaitFor("✓")) << testing::PrintToString(child.Out());
  child.Type("q");
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectTerminalGivenBack(child);
  EXPECT_EQ(api("GET", "/v1/entries/" + std::to_string(milk))["is_done"], true);
  EXPECT_EQ(api("GET", "/v1/entries/" + std::to_string(mom))["is_done"], false);
}

TEST_F(BrowseE2E, EnterOpensTheDetailAndASignalGivesTheTerminalBack) {
  todo("water plants");
  // A fresh child runs for each signal, since each signal ends its process.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    PtyChild child({testsupport::KivoBinary(), "todos"}, env());
    ASSERT_TRUE(child.WaitFor("water plants")) << testing::PrintToString(child.Out());
    // Carriage return is what Enter sends on a raw terminal. "created" only appears once the
    // detail view is showing.
    child.Type("\r");
    ASSERT_TRUE(child.WaitFor("created")) << testing::PrintToString(child.Out());
    child.Signal(sig);
    // Only the terminal's restoration is checked here; the exit status after a signal is not.
    child.WaitExit();
    expectTerminalGivenBack(child);
  }
}

TEST_F(BrowseE2E, AStaticListWhereTheOutputIsNoTerminal) {
  todo("file taxes");
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "todos"};
  for (const auto& [k, v] : env()) {
    opts.env[k] = v;
  }
  // NO_COLOR keeps colour codes out of the output, so plain substring searches can match.
  opts.env["NO_COLOR"] = "1";
  opts.stdin_tty = true;  // standard output stays a pipe
  const ProcResult r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[ ]  #"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("file taxes"), std::string::npos) << r.out;
}

}  // namespace
