// kivo todos on a terminal: the full-screen browser over a real kivod, driven by keys, and the
// terminal given back as it was on every way out.
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "screen/terminal.h"
#include "signed_in.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/vterm.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::PtyChild;

class BrowseE2E : public kivotest::SignedInE2E {
 protected:
  std::map<std::string, std::string> env() const {
    // The cache directory is named per user, so runs as different users never share a cached list.
    return {{"HOME", dir_->Path()},
            {"KIVO_CONFIG", config()},
            {"KIVO_SERVER", server_->URL()},
            {"XDG_CACHE_HOME", dir_->Join("cache-" + user_)},
            {"KIVO_NO_PAGER", "1"}};
  }

  // Returns null when the request fails or the status is 300 or above; any method other than GET
  // is sent as a POST with a compact JSON body.
  base::Json api(const std::string& method, const std::string& path,
                 const base::Json& body = nullptr) const {
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    httplib::Result res =
        method == "GET" ? http.Get(path, auth)
                        : http.Post(path, auth, base::EncodeCompact(body), "application/json");
    if (!res || res->status >= 300) {
      return nullptr;
    }
    // Assumes a successful answer always has a JSON body.
    return *base::Decode(res->body);
  }

  int64_t todo(const std::string& title) const {
    return api("POST", "/v1/entries", {{"kind", "todo"}, {"title", title}})["id"];
  }

  // The terminal's settings are as before and the screen was given back after it was taken.
  static void expectTerminalGivenBack(const PtyChild& child) {
    EXPECT_TRUE(testsupport::SameTerminalSettings(child.Now(), child.Before()));
    const std::string& out = child.Out();
    // The last occurrences are compared, so a screen taken again after being given back must be
    // given back once more.
    const size_t enter = out.rfind(screen::kEnterSequence);
    const size_t leave = out.rfind(screen::kLeaveSequence);
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, enter);
  }
};

TEST_F(BrowseE2E, SpaceTicksTheTodoUnderTheCursorOffAndQQuits) {
  const int64_t milk = todo("buy milk");
  const int64_t mom = todo("call mom");
  PtyChild child({testsupport::KivoBinary(), "todos"}, env());
  ASSERT_TRUE(child.WaitFor("buy milk")) << testing::PrintToString(child.Out());
  ASSERT_TRUE(child.WaitFor("call mom"));
  // Newest first: the cursor stands on "call mom"; j moves it to "buy milk".
  child.Type("j");
  child.Type(" ");
  // The tick mark appearing shows the toggle was drawn before quitting.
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
  // Each signal gets its own child, opened on the detail view before being signalled.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    PtyChild child({testsupport::KivoBinary(), "todos"}, env());
    ASSERT_TRUE(child.WaitFor("water plants")) << testing::PrintToString(child.Out());
    child.Type("\r");
    // "created" is text that shows only once the detail view is open.
    ASSERT_TRUE(child.WaitFor("created")) << testing::PrintToString(child.Out());
    child.Signal(sig);
    // The exit status is not checked here; only the terminal's restoration is.
    child.WaitExit();
    expectTerminalGivenBack(child);
  }
}

TEST_F(BrowseE2E, TheWholeScreenAndTheScreenLeftBehind) {
  todo("buy milk");
  todo("call mom");
  PtyChild child({testsupport::KivoBinary(), "todos"}, env());
  ASSERT_TRUE(child.WaitFor("call mom")) << testing::PrintToString(child.Out());
  ASSERT_TRUE(child.WaitFor("buy milk")) << testing::PrintToString(child.Out());
  const testsupport::ScreenShot shot = testsupport::ReadScreen(child.Out());
  EXPECT_TRUE(shot.alternate);
  EXPECT_FALSE(shot.cursorVisible);
  std::string rule;
  // The header rule spans 80 cells, the width the expected screen text assumes.
  for (int i = 0; i < 80; ++i) {
    rule += "─";
  }
  const std::string want = "Todos  2\n" + rule +
                           "\n"
                           "▌ call mom  just now\n"
                           "\n"
                           "  buy milk  just now" +
                           std::string(18, '\n') +
                           "  ↑↓ move   enter open   space done   / filter   r refresh   q quit"
                           "   d delete";
  EXPECT_EQ(shot.Text(), want) << shot.Text();
  child.Type("q");
  child.WaitExit();
  // Read again from the whole output after exit: the normal screen is back and the cursor is
  // shown.
  const testsupport::ScreenShot after = testsupport::ReadScreen(child.Out());
  EXPECT_FALSE(after.alternate);
  EXPECT_TRUE(after.cursorVisible);
}

TEST_F(BrowseE2E, CtrlZGivesTheTerminalBackAndContinuingTakesItAgain) {
  todo("sort mail");
  PtyChild child({testsupport::KivoBinary(), "todos"}, env());
  ASSERT_TRUE(child.WaitFor("sort mail")) << testing::PrintToString(child.Out());
  child.Type("\x1a");
  // The child must really stop, and by then the screen must already be given back.
  ASSERT_TRUE(child.WaitStopped());
  ASSERT_TRUE(child.WaitFor(screen::kLeaveSequence)) << testing::PrintToString(child.Out());
  EXPECT_TRUE(testsupport::SameTerminalSettings(child.Now(), child.Before()));
  const testsupport::ScreenShot stopped = testsupport::ReadScreen(child.Out());
  EXPECT_FALSE(stopped.alternate);
  EXPECT_TRUE(stopped.cursorVisible);

  // Counting draws so far lets the wait below accept only a new redraw after continuing, not an
  // old one.
  const size_t drawn = testsupport::Count(child.Out(), "sort mail");
  child.Signal(SIGCONT);  // what the shell's fg sends
  ASSERT_TRUE(child.WaitFor("sort mail", drawn + 1)) << testing::PrintToString(child.Out());
  const testsupport::ScreenShot again = testsupport::ReadScreen(child.Out());
  EXPECT_TRUE(again.alternate);
  EXPECT_FALSE(again.cursorVisible);
  EXPECT_TRUE(again.Shows("sort mail")) << again.Text();
  // Canonical mode off again means the browser has reclaimed the terminal for key-by-key input.
  EXPECT_FALSE(child.Now().c_lflag & ICANON);

  child.Type("q");
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectTerminalGivenBack(child);
}

// A fake service whose to-do list can be held back, to see what is drawn before it answers.
class HeldService : public testing::Test {
 protected:
  void SetUp() override {
    // Every list request is counted as asked at once, then blocks while hold_ is set, and is
    // counted as answered only on release.
    server_.Handle("GET", "/v1/entries", [this](const testsupport::Recorded&) {
      std::unique_lock<std::mutex> lock(mu_);
      ++asked_;
      // Notifying before blocking lets waitAsked see the new count even while this request is
      // held.
      changed_.notify_all();
      // The wait gives up the lock, so setHold and answered() can run while a request is held.
      changed_.wait(lock, [this] { return !hold_; });
      ++answered_;
      return testsupport::Reply{
          200, R"({"items":[{"id":7,"kind":"todo","title":"buy milk","payload":null,)"
               R"("created_at":"2026-01-01T00:00:00Z"}],"total":1})"};
    });
    // kivo reads a signed-in config that points at the fake service.
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL());
  }
  // Releases any held request so its handler can return at the end of the test.
  void TearDown() override { setHold(false); }

  void setHold(bool hold) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = hold;
    changed_.notify_all();
  }
  // Waits until the list was asked for n times in all; false after 20 s.
  bool waitAsked(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return asked_ >= n; });
  }
  int answered() {
    std::lock_guard<std::mutex> lock(mu_);
    return answered_;
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_.Path()},
            {"KIVO_CONFIG", dir_.Join("config.json")},
            {"XDG_CACHE_HOME", dir_.Join("cache")},
            {"KIVO_NO_PAGER", "1"}};
  }

  testsupport::TempDir dir_;
  testsupport::FakeServer server_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool hold_ = false;
  int asked_ = 0;
  int answered_ = 0;
};

TEST_F(HeldService, CachedRowsAreDrawnBeforeTheServiceAnswersAndQuitDoesNotWaitForIt) {
  {
    // The first run gets a real answer, which fills the cache for the next run.
    PtyChild first({testsupport::KivoBinary(), "todos"}, env());
    ASSERT_TRUE(first.WaitFor("buy milk")) << testing::PrintToString(first.Out());
    first.Type("q");
    first.WaitExit();
  }
  setHold(true);
  PtyChild child({testsupport::KivoBinary(), "todos"}, env());
  ASSERT_TRUE(child.WaitFor("buy milk")) << testing::PrintToString(child.Out());
  // Still one answer: "buy milk" in this run came from the cache, because this run's request is
  // held.
  EXPECT_EQ(answered(), 1) << "drawn from the cache: the service has not answered this run";
  // This run did ask the service, and its request is the one being held.
  ASSERT_TRUE(waitAsked(2));
  child.Type("q");  // while the service still holds the answer back
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(testsupport::SameTerminalSettings(child.Now(), child.Before()));
}

TEST_F(BrowseE2E, AStaticListWhereTheOutputIsNoTerminal) {
  todo("file taxes");
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "todos"};
  // Copies the fixture environment into the run options, then adds NO_COLOR.
  for (const auto& [k, v] : env()) {
    opts.env[k] = v;
  }
  opts.env["NO_COLOR"] = "1";
  opts.stdin_tty = true;  // standard output stays a pipe
  const ProcResult r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[ ]  #"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("file taxes"), std::string::npos) << r.out;
}

}  // namespace
