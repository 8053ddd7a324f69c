/*
 * Tests testsupport::Run, the child-process runner used by the pager tests. Each test fills
 * ProcOptions with arguments, environment changes, input, which standard streams sit on a
 * pseudo-terminal, the terminal size and a timeout. It then checks the ProcResult: terminal output
 * in tty, piped output in out and err, the exit status and timed_out. Helpers near the end poll
 * /proc to tell whether a process has exited.
 */
#include "support/proc.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace testsupport {
namespace {

// Runs the script through /bin/sh -c and leaves every other option at its default.
ProcOptions shell(const std::string& script) {
  ProcOptions opts;
  opts.args = {"/bin/sh", "-c", script};
  return opts;
}

TEST(Proc, ConnectsTheStreamsMarkedAsTerminals) {
  struct Case {
    bool in, out, err;
    std::string want;
  };
  const Case cases[] = {
      {false, false, false, "tty:"}, {true, false, false, "tty:0"}, {false, true, false, "tty:1"},
      {false, false, true, "tty:2"}, {true, true, true, "tty:012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The script appends each descriptor number for which test -t succeeds, so tty:02 would mean
    // only standard input and standard error.
    auto opts = shell("r=; for fd in 0 1 2; do test -t $fd && r=$r$fd; done; echo tty:$r");
    opts.stdin_tty = c.in;
    opts.stdout_tty = c.out;
    opts.stderr_tty = c.err;
    auto res = testsupport::Run(opts);
    EXPECT_EQ(res.status, 0);
    // With standard output on the terminal, the text arrives in tty with \r\n from the terminal's
    // newline translation; otherwise it arrives in out with a plain \n.
    EXPECT_EQ(c.out ? res.tty : res.out, c.want + (c.out ? "\r\n" : "\n"));
  }
}

TEST(Proc, SeparatesStandardOutputAndError) {
  auto res = testsupport::Run(shell("echo out; echo err >&2"));
  EXPECT_EQ(res.out, "out\n");
  EXPECT_EQ(res.err, "err\n");
  // No stream is marked as a terminal, so tty stays empty.
  EXPECT_EQ(res.tty, "");
}

TEST(Proc, ReportsTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int want;
  };
  // As in shells, death by a signal is reported as 128 plus the signal number, and a program that
  // cannot be run gives 127.
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"/nonexistent/program"}, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcOptions opts;
    opts.args = c.args;
    auto res = testsupport::Run(opts);
    EXPECT_EQ(res.status, c.want);
    EXPECT_FALSE(res.timed_out);
  }
}

TEST(Proc, PipesInputAndClosesIt) {
  // More than a pipe holds both ways, so reading and writing have to go on together.
  std::string big;
  // Builds about 1 MiB of numbered lines.
  for (int i = 0; big.size() < (1 << 20); ++i) {
    big += "line " + std::to_string(i) + "\n";
  }
  // Empty input must give empty output, which also needs cat to see end of input. Input without a
  // final newline must pass through unchanged.
  for (const std::string& input : {std::string(), std::string("a\nb"), big}) {
    SCOPED_TRACE(input.size());
    ProcOptions opts;
    opts.args = {"/bin/cat"};
    opts.input = input;
    auto res = testsupport::Run(opts);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, input);
  }
}

// The child exits without reading 1 MiB of input, and Run must still return its status rather than
// block on the write.
TEST(Proc, SurvivesAChildThatIgnoresItsInput) {
  auto opts = shell("exit 0");
  opts.input = std::string(1 << 20, 'x');
  auto res = testsupport::Run(opts);
  EXPECT_EQ(res.status, 0);
}

// Input is typed into the terminal. tty also holds the terminal's echo of the input, so the check
// uses find rather than equality.
TEST(Proc, TypesInputIntoTheTerminal) {
  auto opts = shell("read line; echo \"got:$line\"");
  opts.stdin_tty = true;
  opts.stdout_tty = true;
  opts.input = "hello\n";
  auto res = testsupport::Run(opts);
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.tty.find("got:hello"), std::string::npos) << res.tty;
}

// stty size prints rows and then columns, and the write to /dev/tty only works if the
// pseudo-terminal is the controlling terminal.
TEST(Proc, TheTerminalIsControllingAndSized) {
  auto opts = shell("stty size; echo via-tty > /dev/tty");
  opts.stdin_tty = true;
  opts.stdout_tty = true;
  opts.cols = 100;
  opts.rows = 30;
  auto res = testsupport::Run(opts);
  EXPECT_EQ(res.status, 0) << res.tty;
  EXPECT_EQ(res.tty, "30 100\r\nvia-tty\r\n");
}

// The variable is set in the test's own environment so the nullopt entry has something to remove.
TEST(Proc, AppliesEnvironmentChanges) {
  ::setenv("KIVO_PROC_TEST_DROP", "still here", 1);
  auto opts = shell("echo \"$KIVO_PROC_TEST_SET|${KIVO_PROC_TEST_DROP-unset}\"");
  opts.env = {{"KIVO_PROC_TEST_SET", "a b"}, {"KIVO_PROC_TEST_DROP", std::nullopt}};
  auto res = testsupport::Run(opts);
  ::unsetenv("KIVO_PROC_TEST_DROP");
  EXPECT_EQ(res.out, "a b|unset\n");
}

// True while pid names a process that has not yet exited.
bool running(const std::string& pid) {
  // The last ')' is used because the process name in parentheses can itself contain one. The state
  // letter follows ") ", and Z and X mark a process that has exited.
  std::string stat = ReadFile("/proc/" + pid + "/stat");
  auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' &&
         stat[paren + 2] != 'X';
}

// Waits for pid to exit; false when it still runs after a generous while.
bool exits(const std::string& pid) {
  // 1000 checks 10 ms apart give about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (!running(pid)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Proc, KillsTheWholeGroupAfterTheTimeout) {
  // The shell prints the background sleep's pid and then sleeps itself. After the 200 ms timeout,
  // both must die, which shows the whole group is killed.
  auto opts = shell("sleep 30 & echo $!; sleep 30");
  opts.timeout = std::chrono::milliseconds(200);
  auto res = testsupport::Run(opts);
  EXPECT_TRUE(res.timed_out);
  EXPECT_EQ(res.status, 128 + SIGKILL);
  std::string background = res.out.substr(0, res.out.find('\n'));
  ASSERT_FALSE(background.empty());
  EXPECT_TRUE(exits(background));  // a killed process may take a moment to finish exiting
}

TEST(Proc, ChildStartsClean) {
  // Blocked and ignored signals and open descriptors of the test must not reach the child.
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  // The old disposition is kept so it can be restored after the run.
  auto old_usr2 = ::signal(SIGUSR2, SIG_IGN);
  int leak = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC

  auto res =
      testsupport::Run(shell("grep -E '^Sig(Blk|Ign):' /proc/self/status; test -e /proc/$$/fd/" +
                             std::to_string(leak) + " && echo leaked || echo closed"));

  ::close(leak);
  ::signal(SIGUSR2, old_usr2);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_EQ(res.status, 0) << res.err;
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  char fd_state[16] = "";
  // The spaces in the format skip the newline between the two status lines, and %15s leaves room
  // for the terminator in the 16-byte buffer.
  ASSERT_EQ(
      std::sscanf(res.out.c_str(), "SigBlk: %llx SigIgn: %llx %15s", &blocked, &ignored, fd_state),
      3)
      << res.out;
  // The test's blocked SIGUSR1 must not carry over.
  EXPECT_EQ(blocked, 0u);
  // Signals 1 to 31; the C library keeps two real-time signals for itself, out of reach.
  EXPECT_EQ(ignored & 0x7fffffffu, 0u);
  // The descriptor opened without O_CLOEXEC must still be closed in the child.
  EXPECT_STREQ(fd_state, "closed");
}

}  // namespace
}  // namespace testsupport
