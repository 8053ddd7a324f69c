/*
 * Tests the pager: choosing its command from PAGER and PATH, deciding whether a descriptor counts
 * as a terminal, and running the driver program under a pseudo-terminal. ScopedEnv sets variables
 * for one scope and restores them afterwards. FakePager writes a shell script into a temporary
 * directory; when run as the pager, the script records its arguments, environment, signal masks
 * and input into files, which the tests read once the driver has returned. runDriver launches
 * PAGER_DRIVER through testsupport::Run with standard error on a terminal, so both the driver's
 * and the pager's terminal output land in res.tty.
 */
#include "pager/pager.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/term.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace pager {
namespace {

using Words = std::vector<std::string>;

// Sets environment variables for one scope and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Each variable touched by Set goes back to the value it had before the first Set, or is removed
  // if it was absent then.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first Set of a name records the old value, so repeated Sets still restore the
    // original.
    if (saved_.count(name) == 0) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  // A nullopt value means the variable was absent.
  std::map<std::string, std::optional<std::string>> saved_;
};

// The bin directory holds executable less and mypager scripts and a non-executable plain file, and
// the empty directory has nothing. An unset or blank PAGER falls back to less with default flags.
// Words are split on any whitespace, PATH entries that do not exist are skipped, and an absolute
// path works without PATH. A named pager that cannot be found yields nullopt rather than the
// fallback.
TEST(PagerCommand, SplitsPagerOrFallsBackToLess) {
  testsupport::TempDir dir;
  ::mkdir(dir.Join("bin").c_str(), 0700);
  ::mkdir(dir.Join("empty").c_str(), 0700);
  for (const char* name : {"bin/less", "bin/mypager"}) {
    testsupport::WriteFile(dir.Join(name), "#!/bin/sh\n", 0755);
  }
  testsupport::WriteFile(dir.Join("bin/plain"), "", 0644);
  const std::string bin = dir.Join("bin");
  const Words kDefault = {"less", "-R", "-F", "-X", "-i"};

  struct Case {
    std::optional<std::string> pager;
    std::string path;
    std::optional<Words> want;
  };
  const Case cases[] = {
      {std::nullopt, bin, kDefault},
      {"", bin, kDefault},
      {" \t\n ", bin, kDefault},
      {"  mypager  -x\t--y=1 ", bin, Words{"mypager", "-x", "--y=1"}},
      {"mypager", "/nonexistent:" + bin, Words{"mypager"}},
      {"nosuch -R", bin, std::nullopt},                 // no fallback to the default
      {"plain", bin, std::nullopt},                     // not executable
      {std::nullopt, dir.Join("empty"), std::nullopt},  // no less to fall back to
      {bin + "/mypager -s", dir.Join("empty"), Words{bin + "/mypager", "-s"}},
      {bin + "/nosuch", bin, std::nullopt},
      {bin, bin, std::nullopt},  // a directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pager.value_or("(unset)") + " with PATH=" + c.path);
    // A fresh ScopedEnv in each pass restores PAGER and PATH before the next case runs and after
    // the loop ends.
    ScopedEnv env;
    env.Set("PAGER", c.pager);
    env.Set("PATH", c.path);
    EXPECT_EQ(pagerCommand(), c.want);
  }
}

// /dev/null counts as true here because it is a character device. A closed or negative descriptor
// gives false rather than an error.
TEST(PagerIsTTY, IsTrueForCharacterDevicesOnly) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("file"), "x");
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int file_fd = ::open(dir.Join("file").c_str(), O_RDONLY | O_CLOEXEC);
  // The descriptor is opened and closed at once to get a number that is known to be closed while
  // the cases run.
  int closed_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(closed_fd);

  struct Case {
    const char* what;
    int fd;
    bool want;
  };
  const Case cases[] = {
      {"null device", null_fd, true},     {"regular file", file_fd, false},
      {"pipe", pipe_fds[0], false},       {"closed descriptor", closed_fd, false},
      {"negative descriptor", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base::IsTerminal(c.fd), c.want);
  }
  // closed_fd is left out because it is already closed.
  for (int fd : {null_fd, file_fd, pipe_fds[0], pipe_fds[1]}) {
    ::close(fd);
  }
}

// A pager script that records how it was started and what it read, then ends after a pause
// so that anything not waiting for it would show up before its marker.
class FakePager {
 public:
  // The directory path is embedded in single quotes in the script. cat drains standard input until
  // it ends, and the pause afterwards means a driver that did not wait would print after-stop
  // before pager-ended.
  FakePager() {
    std::string script = "#!/bin/sh\nd='" + dir_.Path() + "'\n";
    script +=
        "printf '%s\\n' \"$@\" > \"$d/args\"\n"
        // the environment as the pager got it, before a shell tidies it up
        "tr '\\0' '\\n' < /proc/$$/environ > \"$d/env\"\n"
        "grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$d/signals\"\n"
        "cat > \"$d/stdin\"\n"
        "sleep 0.2\n"
        "echo pager-ended\n";
    testsupport::WriteFile(Script(), script, 0755);
  }

  std::string Script() const { return dir_.Join("pager.sh"); }
  // The args file is written first, so its presence shows the script started.
  bool Ran() const { return ::access(dir_.Join("args").c_str(), F_OK) == 0; }
  std::string Args() const { return testsupport::ReadFile(dir_.Join("args")); }
  std::string Input() const { return testsupport::ReadFile(dir_.Join("stdin")); }
  // The pager's blocked and ignored signals, as masks with bit n-1 for signal n.
  std::pair<uint64_t, uint64_t> Signals() const {
    std::istringstream in(testsupport::ReadFile(dir_.Join("signals")));
    std::string blk_label, ign_label;
    // The masks start as all ones, so a missing or unreadable signals file fails the zero checks
    // instead of passing them.
    uint64_t blk = ~0ULL, ign = ~0ULL;
    in >> blk_label >> std::hex >> blk >> ign_label >> ign;
    return {blk, ign};
  }
  // The LESS entries of the pager's environment.
  Words Less() const {
    std::istringstream env(testsupport::ReadFile(dir_.Join("env")));
    Words less;
    for (std::string line; std::getline(env, line);) {
      // rfind at position 0 tests for the LESS= prefix.
      if (line.rfind("LESS=", 0) == 0) {
        less.push_back(line);
      }
    }
    return less;
  }

 private:
  testsupport::TempDir dir_;
};

testsupport::ProcResult runDriver(std::map<std::string, std::optional<std::string>> env,
                                  Words args = {}, bool stdout_tty = true) {
  testsupport::ProcOptions opts;
  opts.args = {PAGER_DRIVER};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.env = std::move(env);
  // try_emplace removes KIVO_NO_PAGER from the child's environment unless the caller chose a
  // value, so a value in the test's own environment cannot switch paging off.
  opts.env.try_emplace("KIVO_NO_PAGER", std::nullopt);
  opts.stdout_tty = stdout_tty;
  // With standard error on the terminal, after-stop shares res.tty with the pager's output, which
  // lets the tests check their order.
  opts.stderr_tty = true;
  return testsupport::Run(opts);
}

TEST(Pager, CopiesOutputIntoThePagerAndWaitsForIt) {
  FakePager pager;
  // The spaces around the command check that PAGER is trimmed, and its arguments must reach the
  // script one per line.
  auto res = runDriver({{"PAGER", " " + pager.Script() + " -R --flag "}, {"LESS", "xyz"}});
  ASSERT_FALSE(res.timed_out) << res.tty;
  EXPECT_EQ(res.status, 0) << res.tty;
  EXPECT_EQ(pager.Args(), "-R\n--flag\n");
  EXPECT_EQ(pager.Less(), Words{"LESS=RFXi"});  // the user's LESS gives way
  auto [blocked, ignored] = pager.Signals();
  // The driver blocks SIGINT and SIGTERM for itself, but the pager must start with none blocked.
  EXPECT_EQ(blocked, 0u);
  // Signals 1 to 31; the C library's spawn leaves its own two internal signals ignored.
  EXPECT_EQ(ignored & 0x7fffffffu, 0u);
  // stdio output buffered before the swap goes to the terminal, after it to the pager.
  EXPECT_EQ(pager.Input(), "line 1\nline 2\nline 3\nstdio-tail");
  // stdio-head was buffered before Start, so it goes to the terminal and not into the pager.
  EXPECT_NE(res.tty.find("stdio-head"), std::string::npos) << res.tty;
  auto ended = res.tty.find("pager-ended");
  auto after = res.tty.find("after-stop");
  ASSERT_NE(ended, std::string::npos) << res.tty;
  ASSERT_NE(after, std::string::npos) << res.tty;
  // pager-ended coming before after-stop shows that the stop function waits for the pager to exit.
  EXPECT_LT(ended, after) << res.tty;
}

// An unset or empty KIVO_NO_PAGER both allow paging.
TEST(Pager, StartsWhenStandardOutputIsATerminal) {
  struct Case {
    const char* what;
    std::optional<std::string> no_pager;
  };
  const Case cases[] = {
      {"KIVO_NO_PAGER unset", std::nullopt},
      {"KIVO_NO_PAGER empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePager pager;
    auto res = runDriver({{"PAGER", pager.Script()}, {"KIVO_NO_PAGER", c.no_pager}});
    EXPECT_EQ(res.status, 0) << res.tty;
    EXPECT_TRUE(pager.Ran()) << res.tty;
    EXPECT_EQ(pager.Input(), "line 1\nline 2\nline 3\nstdio-tail");
  }
}

// No pager is started in any of these cases, and the driver still reaches after-stop. On a
// terminal the lines show with \r\n because the terminal translates newlines.
TEST(Pager, WritesStraightToStandardOutputWhenNotPaging) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    Words args;
    bool stdout_tty;
  };
  const Case cases[] = {
      {"standard output is a pipe", {}, {}, false},
      {"KIVO_NO_PAGER set", {{"KIVO_NO_PAGER", "1"}}, {}, true},
      {"--no-pager", {}, {"--no-pager"}, true},
      {"PAGER names a missing program", {{"PAGER", "kivo-no-such-pager -R"}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePager pager;
    auto env = c.env;
    // try_emplace leaves the missing-program case with its own PAGER.
    env.try_emplace("PAGER", pager.Script());
    auto res = runDriver(env, c.args, c.stdout_tty);
    EXPECT_EQ(res.status, 0) << res.tty;
    EXPECT_FALSE(pager.Ran());
    if (c.stdout_tty) {
      EXPECT_NE(res.tty.find("line 1\r\nline 2\r\nline 3\r\n"), std::string::npos) << res.tty;
    } else {
      // Unlike the terminal cases, the buffered stdio text is flushed only at exit, so it comes
      // after the lines written straight to the descriptor.
      EXPECT_EQ(res.out, "line 1\nline 2\nline 3\nstdio-head stdio-tail");
    }
    EXPECT_NE(res.tty.find("after-stop"), std::string::npos) << res.tty;
  }
}

// true exits at once and head -n 1 exits after one line; either way the driver must finish without
// timing out, with status 0 and after-stop printed.
TEST(Pager, SurvivesAPagerThatStopsReading) {
  for (const char* command : {"true", "head -n 1"}) {
    SCOPED_TRACE(command);
    // Far more than a pipe holds, so the writer would block if nobody drained the pipe.
    auto res = runDriver({{"PAGER", command}}, {"100000"});
    ASSERT_FALSE(res.timed_out);
    // Only the start of res.tty is printed on failure because the output is long.
    EXPECT_EQ(res.status, 0) << res.tty.substr(0, 200);
    EXPECT_NE(res.tty.find("after-stop"), std::string::npos);
  }
}

}  // namespace
}  // namespace pager
