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

namespace screen {
namespace {

// A safety net against a hung child, not a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);

size_t count(const std::string& hay, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// The driver on a fresh pseudo-terminal that is its controlling terminal.
class PtyChild {
 public:
  // env: variables set for the child; the colour variables are otherwise cleared and TERM is
  // xterm-256color, so that the background is asked for.
  explicit PtyChild(const std::map<std::string, std::string>& env = {}) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return;
    }
    tcgetattr(master_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(slave);
      close(master_);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");
      unsetenv("COLORFGBG");
      unsetenv("COLORTERM");
      for (const auto& [name, value] : env) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(SCREEN_DRIVER, SCREEN_DRIVER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
  }
  ~PtyChild() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }

  // Reads until the output holds text count times; false when it never comes.
  bool WaitFor(std::string_view text, size_t times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (count(out_, text) < times) {
      if (std::chrono::steady_clock::now() > deadline || (!readSome(100) && closed_)) {
        return false;
      }
    }
    return true;
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Signal(int sig) { kill(pid_, sig); }

  // Waits until the child stops (true) or ends (false).
  bool WaitStopped() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      const pid_t got = waitpid(pid_, &st, WUNTRACED | WNOHANG);
      if (got == pid_) {
        if (WIFSTOPPED(st)) {
          return true;
        }
        exited_ = true;
        status_ = st;
        return false;
      }
      readSome(20);
    }
    return false;
  }

  // Waits for the child's end, reading all it wrote; the raw wait status.
  int WaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!exited_ && std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        status_ = st;
        break;
      }
      readSome(20);
    }
    while (!closed_ && readSome(0)) {
    }
    return status_;
  }

  termios Now() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  const termios& Before() const { return before_; }
  const std::string& Out() const { return out_; }
  void Resize(unsigned short cols, unsigned short rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ioctl(master_, TIOCSWINSZ, &ws);
  }

 private:
  // Reads what is there within ms; false when nothing came or the terminal is gone.
  bool readSome(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
      return false;
    }
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string out_;
  bool exited_ = false;
  bool closed_ = false;  // the child's side of the terminal is gone
  int status_ = -1;
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The screen was given back after it was last taken: main screen, cursor shown, paste off.
void expectScreenGivenBack(const std::string& out) {
  const size_t enter = out.rfind(kEnterSequence);
  const size_t leave = out.rfind(kLeaveSequence);
  ASSERT_NE(enter, std::string::npos) << testing::PrintToString(out);
  ASSERT_NE(leave, std::string::npos) << testing::PrintToString(out);
  EXPECT_GT(leave, enter);
}

TEST(Loop, KeysSizesAndTasksReachTheModel) {
  PtyChild child;
  ASSERT_TRUE(child.WaitFor(kBackgroundQuery)) << child.Out();
  child.Type("\x1b]11;rgb:ffff/fafa/f0f0\x1b\\\x1b[1;1R");
  ASSERT_TRUE(child.WaitFor("ready 80x24")) << child.Out();
  EXPECT_NE(child.Out().find("light background"), std::string::npos) << child.Out();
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
  child.Resize(100, 30);
  ASSERT_TRUE(child.WaitFor("ready 100x30")) << child.Out();
  EXPECT_NE(child.Out().find("\x1b[?2026h"), std::string::npos);
  child.Type("q");
  const int st = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(child.Out().find("result: ok"), std::string::npos) << child.Out();
}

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
    EXPECT_TRUE(sameSettings(child.Now(), child.Before()));
    expectScreenGivenBack(child.Out());
    EXPECT_NE(child.Out().find(c.said), std::string::npos) << child.Out();
  }
}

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
    ASSERT_TRUE(child.WaitStopped());
    EXPECT_TRUE(sameSettings(child.Now(), child.Before()));
    // What it wrote before stopping may still wait in the terminal's buffer.
    ASSERT_TRUE(child.WaitFor(kLeaveSequence)) << child.Out();
    expectScreenGivenBack(child.Out());

    const size_t drawnBefore = count(child.Out(), "ready 80x24");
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
    EXPECT_TRUE(sameSettings(child.Now(), child.Before()));
    expectScreenGivenBack(child.Out());
  }
}

}  // namespace
}  // namespace screen
