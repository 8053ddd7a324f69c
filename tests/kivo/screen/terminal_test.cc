// The full-screen loop run on a pseudo-terminal: keys, sizes and tasks reach the model, and
// every way out (and a stop) gives the terminal back as it was.
#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "screen/style.h"
#include "support/pty.h"

namespace screen {
namespace {

using testsupport::Count;
using testsupport::SameTerminalSettings;

// The driver on a fresh pseudo-terminal that is its controlling terminal.
class PtyChild : public testsupport::PtyChild {
 public:
  // Runs the program named by SCREEN_DRIVER with env added to its environment.
  explicit PtyChild(const std::map<std::string, std::string>& env = {})
      : testsupport::PtyChild({SCREEN_DRIVER}, env) {}
};

// The screen was given back after it was last taken: main screen, cursor shown, paste off.
void expectScreenGivenBack(const std::string& out) {
  // rfind takes the last enter and the last leave, so after taking the screen again a program must
  // leave it again later; a leave that comes only before the last enter fails.
  const size_t enter = out.rfind(kEnterSequence);
  const size_t leave = out.rfind(kLeaveSequence);
  ASSERT_NE(enter, std::string::npos) << testing::PrintToString(out);
  ASSERT_NE(leave, std::string::npos) << testing::PrintToString(out);
  EXPECT_GT(leave, enter);
}

TEST(Loop, KeysSizesAndTasksReachTheModel) {
  PtyChild child;
  // The driver first writes kBackgroundQuery; the reply typed next reports a light colour followed
  // by a position report, so the first frame reads light background.
  ASSERT_TRUE(child.WaitFor(kBackgroundQuery)) << child.Out();
  child.Type("\x1b]11;rgb:ffff/fafa/f0f0\x1b\\\x1b[1;1R");
  ASSERT_TRUE(child.WaitFor("ready 80x24")) << child.Out();
  EXPECT_NE(child.Out().find("light background"), std::string::npos) << child.Out();
  // Canonical line input and echo are off while the loop runs.
  EXPECT_FALSE(child.Now().c_lflag & ICANON);
  EXPECT_FALSE(child.Now().c_lflag & ECHO);
  ASSERT_TRUE(child.WaitFor("task done")) << child.Out();
  ASSERT_TRUE(child.WaitFor("ticking.")) << child.Out();
  child.Type("j");
  ASSERT_TRUE(child.WaitFor("key [j]")) << child.Out();
  child.Type("\x1b[5~");
  ASSERT_TRUE(child.WaitFor("key [pgup]")) << child.Out();
  child.Type("\x1b");  // a lone ESC is decided after a short wait
  ASSERT_TRUE(child.WaitFor("key [esc]")) << child.Out();
  // The new pseudo-terminal size must reach the model as a WindowSizeMsg and be drawn.
  child.Resize(100, 30);
  ASSERT_TRUE(child.WaitFor("ready 100x30")) << child.Out();
  EXPECT_NE(child.Out().find("\x1b[?2026h"), std::string::npos);
  child.Type("q");
  const int st = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(child.Out().find("result: ok"), std::string::npos) << child.Out();
}

// With COLORFGBG set, the background comes from it (0;15 is light) and the query is never written.
// Without it and with no reply typed, the view still appears and reads dark. A reply typed after
// that is dropped: it changes neither the background nor the key shown.
TEST(Loop, BackgroundFromTheEnvironmentOrASilentTerminal) {
  {
    PtyChild child(std::map<std::string, std::string>{{"COLORFGBG", "0;15"}});
    ASSERT_TRUE(child.WaitFor("light background")) << child.Out();
    EXPECT_EQ(child.Out().find(kBackgroundQuery), std::string::npos);
    child.Type("q");
    child.WaitExit();
  }
  {
    PtyChild child;
    ASSERT_TRUE(child.WaitFor("dark background")) << child.Out();
    // A late answer is dropped, never taken for keys.
    child.Type("\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[1;1R");
    child.Type("j");
    ASSERT_TRUE(child.WaitFor("key [j]")) << child.Out();
    EXPECT_NE(child.Out().find("dark background"), std::string::npos);
    child.Type("q");
    child.WaitExit();
  }
}

// Each case ends the driver one way, then checks the exit status, that the terminal settings match
// those from before the start, and that the screen was given back. q and ctrl+c quit through the
// model. SIGINT and SIGTERM reach the driver's watcher, which cancels the context, so Run returns
// "operation canceled". SIGSEGV, SIGHUP, and SIGTERM without the watcher kill the process, and the
// terminal must still be restored. An exception passes out of Run and the driver exits with 3.
TEST(Loop, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    std::string name;
    std::string keys;  // typed, or empty to send sig
    int sig;
    int exitCode;  // when it exits
    int killedBy;  // when a signal ends it
    std::string said;
    std::map<std::string, std::string> env = {};
  };
  const std::vector<Case> cases = {
      {"q", "q", 0, 0, 0, "result: ok"},
      {"ctrl+c", "\x03", 0, 0, 0, "result: ok"},
      {"SIGTERM", "", SIGTERM, 0, 0, "result: operation canceled"},
      {"SIGINT", "", SIGINT, 0, 0, "result: operation canceled"},
      {"crash signal", "x", 0, -1, SIGSEGV, ""},
      {"SIGTERM not taken by the program",
       "",
       SIGTERM,
       -1,
       SIGTERM,
       "",
       {{"SCREEN_DRIVER_UNWIRED", "1"}}},
      {"SIGHUP", "", SIGHUP, -1, SIGHUP, ""},
      {"exception in update", "t", 0, 3, 0, "caught: boom in update"},
      {"exception in view", "v", 0, 3, 0, "caught: boom in view"},
      {"exception in a task", "a", 0, 3, 0, "caught: boom in task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(c.env);
    // Waiting for the first frame makes sure the terminal was taken before it is ended.
    ASSERT_TRUE(child.WaitFor("ready 80x24")) << child.Out();
    if (c.keys.empty()) {
      child.Signal(c.sig);
    } else {
      child.Type(c.keys);
    }
    const int st = child.WaitExit();
    if (c.killedBy != 0) {
      ASSERT_TRUE(WIFSIGNALED(st)) << st;
      EXPECT_EQ(WTERMSIG(st), c.killedBy);
    } else {
      ASSERT_TRUE(WIFEXITED(st)) << st;
      EXPECT_EQ(WEXITSTATUS(st), c.exitCode);
    }
    EXPECT_TRUE(SameTerminalSettings(child.Now(), child.Before()));
    expectScreenGivenBack(child.Out());
    // For the cases killed by a signal, said is empty, and find of an empty string always
    // succeeds.
    EXPECT_NE(child.Out().find(c.said), std::string::npos) << child.Out();
  }
}

// w starts a task that blocks until its context is cancelled and then writes "task cancelled".
// That line must appear before the result line, so Run cancels the tasks still running and waits
// for them before it returns.
TEST(Loop, EndingCancelsTheTasksStillRunningAndWaitsForThem) {
  for (const std::string quit : {"q", "signal"}) {
    SCOPED_TRACE(quit);
    PtyChild child;
    ASSERT_TRUE(child.WaitFor("ready 80x24")) << child.Out();
    child.Type("w");
    ASSERT_TRUE(child.WaitFor("key [w]")) << child.Out();
    if (quit == "q") {
      child.Type("q");
    } else {
      child.Signal(SIGTERM);
    }
    const int st = child.WaitExit();
    ASSERT_TRUE(WIFEXITED(st)) << st;
    const std::string& out = child.Out();
    const size_t cancelled = out.find("task cancelled");
    ASSERT_NE(cancelled, std::string::npos) << out;
    EXPECT_LT(cancelled, out.find("result: ")) << out;
    if (quit == "q") {
      // A signal cancels the tasks at once, with the loop; q cancels them once the terminal
      // is given back.
      EXPECT_GT(cancelled, out.rfind(kLeaveSequence)) << "the terminal was given back first";
    }
  }
}

// Typing ctrl+z and sending SIGTSTP must both restore the terminal settings and give the screen
// back before the process stops. SIGCONT must then take the screen again and redraw it whole.
TEST(Loop, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  struct Case {
    std::string name;
    std::string keys;
    int sig;
  };
  const std::vector<Case> cases = {
      {"ctrl+z", "\x1a", 0},
      {"SIGTSTP", "", SIGTSTP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ASSERT_TRUE(child.WaitFor("ready 80x24")) << child.Out();
    if (c.keys.empty()) {
      child.Signal(c.sig);
    } else {
      child.Type(c.keys);
    }
    // The child has to reach the stopped state, not exit, before the terminal is checked.
    ASSERT_TRUE(child.WaitStopped());
    EXPECT_TRUE(SameTerminalSettings(child.Now(), child.Before()));
    // What it wrote before stopping may still wait in the terminal's buffer.
    ASSERT_TRUE(child.WaitFor(kLeaveSequence)) << child.Out();
    expectScreenGivenBack(child.Out());

    // Counting the frames drawn so far lets the wait below require one new full draw instead of
    // matching an old one.
    const size_t drawnBefore = Count(child.Out(), "ready 80x24");
    child.Signal(SIGCONT);
    // Taken again and redrawn whole.
    ASSERT_TRUE(child.WaitFor(kEnterSequence, 2)) << child.Out();
    ASSERT_TRUE(child.WaitFor("ready 80x24", drawnBefore + 1)) << child.Out();
    EXPECT_FALSE(child.Now().c_lflag & ICANON);
    child.Type("k");
    ASSERT_TRUE(child.WaitFor("key [k]")) << child.Out();

    child.Type("q");
    const int st = child.WaitExit();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    // Quitting normally after a stop and continue must still restore the settings from before the
    // first start.
    EXPECT_TRUE(SameTerminalSettings(child.Now(), child.Before()));
    expectScreenGivenBack(child.Out());
  }
}

}  // namespace
}  // namespace screen
