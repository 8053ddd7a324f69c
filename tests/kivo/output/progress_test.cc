/*
 * Tests the progress indicator and the wait label, mostly through injected hooks. Fake records
 * every string written and supplies a clock moved by hand. FakeWait adds a pause hook that
 * advances that clock in whole steps until a set stop time, so the wait task runs
 * deterministically. A stage draws a spinner line that ticks redraw; a new stage or Stop blanks it
 * and prints a completed line with its duration, while Fail or destruction only blanks it. Other
 * tests point standard error at the null device or a file to check when the status line is
 * claimed, and the last three run a driver program on a pseudo-terminal.
 */
#include "output/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace output {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Writes = std::vector<std::string>;

// These rebuild the exact styled strings the code emits with colour on, so expected writes can be
// spelled out in full.
const std::string kMark = "\x1b[32m✓\x1b[0m";
std::string cyan(const std::string& s) {
  return "\x1b[36m" + s + "\x1b[0m";
}
std::string dim(const std::string& s) {
  return "\x1b[2m" + s + "\x1b[0m";
}
// Erases n columns in place: back to the line start, n spaces over the old text, back again. The n
// used below is the visible column count of the drawn text, not its byte length.
std::string blank(size_t n) {
  return "\r" + std::string(n, ' ') + "\r";
}

// Sets a process-wide setting for the life of the guard.
class SettingGuard {
 public:
  // Holds a reference, so the setting must outlive the guard; the old value is read before the new
  // one is stored.
  SettingGuard(bool& setting, bool value) : setting_(setting), old_(setting) { setting_ = value; }
  ~SettingGuard() { setting_ = old_; }

 private:
  bool& setting_;
  bool old_;
};

// Points standard error at a file for the life of the guard.
class StderrTo {
 public:
  // Standard error is duplicated first so the destructor can put it back, and the opened file is
  // closed once dup2 has made standard error refer to it.
  explicit StderrTo(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrTo() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// A hand-moved clock and a record of every write.
struct Fake {
  Clock::time_point now{};
  Writes writes;

  // The lambdas capture this, so the Fake must outlive any indicator or wait started with these
  // hooks.
  ProgressHooks Hooks() {
    ProgressHooks h;
    h.now = [this] { return now; };
    h.write = [this](std::string_view s) { writes.emplace_back(s); };
    return h;
  }
};

// A wait label's task under a scripted clock: every pause passes its whole time unless the
// label is stopped (at stop_at) before it ends, in which case the task is told to end.
struct FakeWait : Fake {
  milliseconds stop_at;
  milliseconds elapsed{0};
  std::vector<milliseconds> pauses;

  explicit FakeWait(milliseconds stop) : stop_at(stop) {}

  ProgressHooks Hooks() {
    ProgressHooks h = Fake::Hooks();
    // Returning true tells the task to end. A pause that would cross stop_at is still recorded,
    // but neither the clock nor elapsed moves, so the last time the task sees is the last whole
    // step before stop_at.
    h.pause = [this](milliseconds d) {
      pauses.push_back(d);
      if (elapsed + d > stop_at) {
        return true;
      }
      elapsed += d;
      now += d;
      return false;
    };
    return h;
  }
};

TEST(ShortDur, Formats) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // Below one second the result is whole milliseconds, truncated (999,999,999 ns gives 999ms).
  // From one second up it is seconds with one decimal, rounded (1260 ms gives 1.3s), with no
  // minute form (61.5s).
  const Case cases[] = {
      {milliseconds(0), "0ms"},       {milliseconds(1), "1ms"},
      {milliseconds(999), "999ms"},   {std::chrono::nanoseconds(999'999'999), "999ms"},
      {milliseconds(1000), "1.0s"},   {milliseconds(1260), "1.3s"},
      {milliseconds(1300), "1.3s"},   {milliseconds(12340), "12.3s"},
      {milliseconds(61500), "61.5s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortDur(c.d), c.want) << c.d.count() << "ns";
  }
}

TEST(VisibleLen, CountsCodePointsOutsideEscapes) {
  struct Case {
    std::string text;
    size_t want;
  };
  // ⠋ is one code point of three bytes and 😀 one of four, so lengths count code points; bytes from
  // an escape through its ending m are skipped.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"⠋ Reading", 9},
      {"\x1b[36m⠋\x1b[0m Reading", 9},
      {"a\x1b[2mb\x1b[0mc", 3},
      {"ä€😀", 3},
      {"ab\x1b[36", 2},     // an escape never ended hides the rest
      {"\xff\xfe", 2},      // invalid bytes count one each
      {"\x1b[1;32mok", 2},  // the sequence ends at the first "m", not the first letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleLen(c.text), c.want) << c.text;
  }
}

TEST(Progress, StopWithoutStageOnlyBlanksTheLine) {
  SettingGuard color(ColorOn, true);
  for (const bool live : {true, false}) {
    Fake fake;
    Progress p(live, fake.Hooks());
    p.tick();
    p.Stop();
    // With no stage, a live Stop writes a lone carriage return and a non-live one writes nothing.
    EXPECT_EQ(fake.writes, live ? Writes{"\r"} : Writes{}) << live;
  }
}

TEST(Progress, TwoStagesThenStopLeaveTwoCompletedLines) {
  SettingGuard color(ColorOn, true);
  Fake fake;
  Progress p(true, fake.Hooks());
  p.Stage("Reading note");
  fake.now += milliseconds(90);
  p.tick();
  fake.now += milliseconds(1110);
  p.Stage("Choosing tags");
  fake.now += milliseconds(300);
  p.Stop();
  // The stage draws ⠋ at once, and the tick at 90 ms draws ⠙ with no time, being under the
  // threshold. At 1200 ms the next stage blanks 14 columns (spinner, space, 12-letter label) and
  // prints 1.2s. It then draws on ⠙, since frames advance only on ticks and carry across stages.
  // Stop blanks 15 columns, writes the lone return it writes even without a stage, then prints
  // 300ms.
  const Writes want = {
      "\r" + cyan("⠋") + " Reading note",
      "\r" + cyan("⠙") + " Reading note",
      blank(14),
      kMark + " Reading note " + dim("1.2s") + "\n",
      "\r" + cyan("⠙") + " Choosing tags",
      blank(15),
      "\r",
      kMark + " Choosing tags " + dim("300ms") + "\n",
  };
  EXPECT_EQ(fake.writes, want);
}

TEST(Progress, FailInSecondStageLeavesOnlyTheFirstLine) {
  SettingGuard color(ColorOn, true);
  Fake fake;
  Progress p(true, fake.Hooks());
  p.Stage("Reading note");
  fake.now += milliseconds(450);
  p.Stage("Sending");
  fake.now += seconds(5);
  p.Fail();
  // Fail blanks the failing stage's 9 columns and prints nothing for it, so only the first stage's
  // completed line remains; the second stage starts on ⠋ because no tick came between.
  const Writes want = {
      "\r" + cyan("⠋") + " Reading note", blank(14), kMark + " Reading note " + dim("450ms") + "\n",
      "\r" + cyan("⠋") + " Sending",      blank(9),
  };
  EXPECT_EQ(fake.writes, want);
}

TEST(Progress, ShorterLineIsPaddedOverTheLongerOne) {
  SettingGuard color(ColorOn, true);
  Fake fake;
  Progress p(true, fake.Hooks());
  p.Stage("A much longer label");
  p.Stage("Short");
  fake.now += milliseconds(999);
  p.tick();
  // "999ms" becomes "1.0s": one column shorter, so one space covers the old last column.
  fake.now += milliseconds(1);
  p.tick();
  p.Fail();
  // Changing stage at 0 ms gives a 0ms completed line. The 999ms draw is 13 columns and the 1.0s
  // draw is 12, so one trailing space covers the leftover column. The final blank covers 12, the
  // length of that text without its padding.
  const Writes want = {
      "\r" + cyan("⠋") + " A much longer label",
      blank(21),  // blanking covers the visible columns, not the escape bytes
      kMark + " A much longer label " + dim("0ms") + "\n",
      "\r" + cyan("⠋") + " Short",
      "\r" + cyan("⠙") + " Short " + dim("999ms"),
      "\r" + cyan("⠹") + " Short " + dim("1.0s") + " ",
      blank(12),
  };
  EXPECT_EQ(fake.writes, want);
}

TEST(Progress, ShowsElapsedTimeOnlyAfterThreshold) {
  SettingGuard color(ColorOn, true);
  struct Case {
    milliseconds after;
    std::string want;
  };
  // Elapsed time shows only above 700 ms: 700 shows none, 701 shows 701ms, and 1349 rounds to
  // 1.3s. Each case ticks once, so the frame is always the second.
  const Case cases[] = {
      {milliseconds(0), "\r" + cyan("⠙") + " Saving"},
      {milliseconds(700), "\r" + cyan("⠙") + " Saving"},
      {milliseconds(701), "\r" + cyan("⠙") + " Saving " + dim("701ms")},
      {milliseconds(1349), "\r" + cyan("⠙") + " Saving " + dim("1.3s")},
  };
  for (const auto& c : cases) {
    Fake fake;
    Progress p(true, fake.Hooks());
    p.Stage("Saving");
    fake.now += c.after;
    p.tick();
    // One write from Stage, one from the tick.
    ASSERT_EQ(fake.writes.size(), 2u);
    EXPECT_EQ(fake.writes[1], c.want) << c.after.count();
    p.Fail();
  }
}

TEST(Progress, SpinnerCyclesThroughEightFrames) {
  SettingGuard color(ColorOn, false);
  Fake fake;
  Progress p(true, fake.Hooks());
  p.Stage("x");
  for (int i = 0; i < 9; ++i) {
    p.tick();
  }
  // Stage draws the first frame and nine ticks add nine more: ten writes, and the ninth tick wraps
  // back to the first frame after eight.
  const Writes want = {"\r⠋ x", "\r⠙ x", "\r⠹ x", "\r⠸ x", "\r⠼ x",
                       "\r⠴ x", "\r⠦ x", "\r⠧ x", "\r⠋ x", "\r⠙ x"};
  EXPECT_EQ(fake.writes, want);
  p.Fail();
}

TEST(Progress, TickWithoutStageDrawsNothing) {
  SettingGuard color(ColorOn, true);
  Fake fake;
  Progress p(true, fake.Hooks());
  p.tick();
  p.tick();
  EXPECT_EQ(fake.writes, Writes{});
  p.Fail();
}

TEST(Progress, NotLiveWritesPlainLines) {
  struct Case {
    bool color;
    Writes want;
  };
  // When not live, a stage announces itself as its label and an ellipsis on its own line, and
  // ticks write nothing. Its completed line is printed when the next stage or Stop ends it.
  // Nothing is drawn in place, so nothing is blanked.
  const Case cases[] = {
      {false,
       {"Reading note…\n", "✓ Reading note 1.2s\n", "Choosing tags…\n", "✓ Choosing tags 300ms\n"}},
      // Colour on but no terminal: the mark and duration keep their colour.
      {true,
       {"Reading note…\n", kMark + " Reading note " + dim("1.2s") + "\n", "Choosing tags…\n",
        kMark + " Choosing tags " + dim("300ms") + "\n"}},
  };
  for (const auto& c : cases) {
    SettingGuard color(ColorOn, c.color);
    Fake fake;
    Progress p(false, fake.Hooks());
    p.Stage("Reading note");
    p.tick();
    fake.now += milliseconds(1200);
    p.Stage("Choosing tags");
    fake.now += milliseconds(300);
    p.Stop();
    EXPECT_EQ(fake.writes, c.want) << c.color;
  }
}

TEST(Progress, NotLiveFailWritesNothingMore) {
  SettingGuard color(ColorOn, false);
  Fake fake;
  Progress p(false, fake.Hooks());
  p.Stage("Reading note");
  p.Fail();
  // When not live, Fail adds nothing after the announcement line.
  EXPECT_EQ(fake.writes, Writes{"Reading note…\n"});
}

TEST(Progress, OnlyTheFirstEndActs) {
  SettingGuard color(ColorOn, false);
  struct Case {
    const char* what;
    void (*end)(Progress&);
  };
  const Case cases[] = {
      {"stop twice",
       [](Progress& p) {
         p.Stop();
         p.Stop();
       }},
      {"stop then fail",
       [](Progress& p) {
         p.Stop();
         p.Fail();
       }},
      {"stop then stage",
       [](Progress& p) {
         p.Stop();
         p.Stage("late");
         p.tick();
       }},
  };
  for (const auto& c : cases) {
    Fake fake;
    Progress p(true, fake.Hooks());
    p.Stage("a");
    c.end(p);
    // The first Stop writes its blank, the lone return and the completed line. Every later call
    // writes nothing, and a stage begun after Stop is never drawn.
    const Writes want = {"\r⠋ a", blank(3), "\r", "✓ a 0ms\n"};
    EXPECT_EQ(fake.writes, want) << c.what;
  }
}

TEST(Progress, DestroyedWithoutEndBlanksTheLine) {
  SettingGuard color(ColorOn, false);
  Fake fake;
  {
    Progress p(true, fake.Hooks());
    p.Stage("a");
  }
  // Destruction without an end acts like Fail: the line is blanked and no completed line is
  // printed.
  EXPECT_EQ(fake.writes, (Writes{"\r⠋ a", blank(3)}));
}

TEST(Progress, NewProgressIsLiveOnlyOnTerminalWithColorAndFreeLine) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string stderr_path;
    bool color;
    bool line_held;
    bool want_live;
  };
  // The null device is a character device, so it counts as a terminal.
  const Case cases[] = {
      {"terminal with colour", "/dev/null", true, false, true},
      {"colour off", "/dev/null", false, false, false},
      {"line held", "/dev/null", true, true, false},
      {"file", dir.Join("err"), true, false, false},
  };
  // A live indicator holds the status line until Stop, and a non-live one does not claim it. When
  // the test already holds the line, the indicator cannot go live.
  for (const auto& c : cases) {
    SettingGuard color(ColorOn, c.color);
    StderrTo err(c.stderr_path);
    if (c.line_held) {
      ASSERT_TRUE(claimLine());
    }
    auto p = NewProgress();
    EXPECT_EQ(p->live(), c.want_live) << c.what;
    // The line is free while the indicator runs only when it is neither live nor already held by
    // the test.
    const bool free_while_running = claimLine();
    EXPECT_EQ(free_while_running, !c.want_live && !c.line_held) << c.what;
    if (free_while_running) {
      releaseLine();
    }
    p->Stop();
    if (c.line_held) {
      releaseLine();
    }
    EXPECT_TRUE(claimLine()) << c.what << ": the line must be free after Stop";
    releaseLine();
  }
}

TEST(Progress, NewProgressDestroyedWithoutEndStopsItsTask) {
  SettingGuard color(ColorOn, true);
  StderrTo err("/dev/null");
  {
    auto p = NewProgress();
    ASSERT_TRUE(p->live());
    p->Stage("abandoned");
  }
  // The line is free again after the live indicator is destroyed without Stop, so destruction ends
  // its task and gives up the claim.
  EXPECT_TRUE(claimLine());
  releaseLine();
}

TEST(Wait, StoppedBeforeDelayDrawsNothing) {
  SettingGuard color(ColorOn, true);
  FakeWait fake(milliseconds(100));
  auto stop = startWait("Saving", fake.Hooks());
  stop();
  // stop_at is 100 ms, so the first 180 ms pause is cut short. The label ends before its delay,
  // draws nothing, and stopping writes only the lone return.
  EXPECT_EQ(fake.pauses, std::vector<milliseconds>{milliseconds(180)});
  EXPECT_EQ(fake.writes, Writes{"\r"});
}

TEST(Wait, DrawsEveryTickAfterDelayAndLeavesBlankLine) {
  SettingGuard color(ColorOn, true);
  FakeWait fake(seconds(2));
  auto stop = startWait("Saving", fake.Hooks());
  stop();
  // First draw at 180 ms, then one per 90 ms tick up to 1980 ms: 21 draws.
  std::vector<milliseconds> want_pauses = {milliseconds(180)};
  want_pauses.insert(want_pauses.end(), 21, milliseconds(90));
  EXPECT_EQ(fake.pauses, want_pauses);
  ASSERT_EQ(fake.writes.size(), 22u);
  EXPECT_EQ(fake.writes.front(), "\r" + cyan("⠋") + " Saving");
  // Draw k happens at 180 + 90k ms. Draw 5 at 630 ms is under the 700 ms threshold and draw 6 at
  // 720 ms shows the time. Draw 20 at 1980 ms rounds to 2.0s, on frame 20 mod 8 = 4.
  EXPECT_EQ(fake.writes[5], "\r" + cyan("⠴") + " Saving");  // 630 ms: no time yet
  EXPECT_EQ(fake.writes[6], "\r" + cyan("⠦") + " Saving " + dim("720ms"));
  EXPECT_EQ(fake.writes[20], "\r" + cyan("⠼") + " Saving " + dim("2.0s"));
  // The closing blank covers 13 columns, the width of the last drawn text.
  EXPECT_EQ(fake.writes.back(), blank(13));
}

TEST(Wait, StopFunctionActsOnce) {
  SettingGuard color(ColorOn, true);
  FakeWait fake(milliseconds(300));
  auto stop = startWait("Saving", fake.Hooks());
  // The copy shares the stop's state: neither a second call nor the copy writes again. The last
  // draw, at 270 ms, is "⠙ Saving", 8 columns wide.
  auto copy = stop;
  stop();
  const Writes after_first = fake.writes;
  stop();
  copy();
  EXPECT_EQ(fake.writes, after_first);
  EXPECT_EQ(fake.writes.back(), blank(8));
}

TEST(Wait, HoldsTheLineOnlyWhenItMayDraw) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string stderr_path;
    bool color;
    bool line_held;
    bool want_holds;
  };
  const Case cases[] = {
      {"terminal with colour", "/dev/null", true, false, true},
      {"colour off", "/dev/null", false, false, false},
      {"line held", "/dev/null", true, true, false},
      {"file", dir.Join("err"), true, false, false},
  };
  for (const auto& c : cases) {
    SettingGuard color(ColorOn, c.color);
    StderrTo err(c.stderr_path);
    if (c.line_held) {
      ASSERT_TRUE(claimLine());
    }
    // Wait claims the line only when standard error is a terminal, colour is on and the line is
    // free. Calling stop twice must still leave the line free.
    auto stop = Wait("Saving");
    const bool free_while_waiting = claimLine();
    EXPECT_EQ(free_while_waiting, !c.want_holds && !c.line_held) << c.what;
    if (free_while_waiting) {
      releaseLine();
    }
    stop();
    stop();
    if (c.line_held) {
      releaseLine();
    }
    EXPECT_TRUE(claimLine()) << c.what << ": the line must be free after the stop function";
    releaseLine();
  }
  // Standard error pointed at a file must receive nothing from any case.
  EXPECT_EQ(testsupport::ReadFile(dir.Join("err")), "");
}

TEST(Wait, SilentWhileScreenTaken) {
  SettingGuard color(ColorOn, true);
  StderrTo err("/dev/null");
  auto giveBack = TakeScreen();
  auto stop = Wait("Saving");
  giveBack();
  // The label did not claim the line, so its stop function must not release a later owner's.
  ASSERT_TRUE(claimLine());
  stop();
  EXPECT_FALSE(claimLine());
  releaseLine();
}

// Runs the program named by PROGRESS_DRIVER with the given arguments and environment, with
// standard output and standard error both on a terminal. The returned tty field holds what that
// terminal received.
testsupport::ProcResult runDriver(std::vector<std::string> args,
                                  std::map<std::string, std::optional<std::string>> env) {
  testsupport::ProcOptions opts;
  opts.args = {PROGRESS_DRIVER};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.env = std::move(env);
  opts.stdout_tty = true;
  opts.stderr_tty = true;
  return testsupport::Run(opts);
}

TEST(Progress, AnimatesStagesOnTerminal) {
  const auto res = runDriver({}, {{"NO_COLOR", std::nullopt}});
  ASSERT_FALSE(res.timed_out) << res.tty;
  EXPECT_EQ(res.status, 0) << res.tty;
  const std::string& tty = res.tty;
  const auto first = tty.find("\r" + cyan("⠋") + " Reading note");
  // The spinner keeps counting across stages, so the second starts on whatever frame is due.
  std::smatch second_match;
  ASSERT_TRUE(std::regex_search(tty, second_match,
                                std::regex("\r\x1b\\[36m(⠋|⠙|⠹|⠸|⠼|⠴|⠦|⠧)\x1b\\[0m Choosing tags")))
      << tty;
  const auto second = static_cast<size_t>(second_match.position(0));
  ASSERT_NE(first, std::string::npos) << tty;
  EXPECT_LT(first, second);
  // The terminal turns each newline into a carriage return and a newline.
  const std::string dur = "\x1b\\[2m[0-9.]+m?s\x1b\\[0m";
  // Both completed lines must appear in order, each with a dimmed duration in ms or s, and the
  // transcript must finish with the driver's "end" line.
  const std::regex done("\x1b\\[32m✓\x1b\\[0m Reading note " + dur + "\r\n[\\s\\S]*" +
                        "\x1b\\[32m✓\x1b\\[0m Choosing tags " + dur + "\r\nend\r\n$");
  EXPECT_TRUE(std::regex_search(tty, done)) << tty;
  // The indicator holds the line, so the wait label inside the stage stays silent.
  EXPECT_EQ(tty.find("Contacting service"), std::string::npos) << tty;
}

TEST(Progress, FailOnTerminalLeavesOnlyFirstStage) {
  const auto res = runDriver({"--fail"}, {{"NO_COLOR", std::nullopt}});
  ASSERT_FALSE(res.timed_out) << res.tty;
  EXPECT_EQ(res.status, 0) << res.tty;
  EXPECT_NE(res.tty.find("✓\x1b[0m Reading note "), std::string::npos) << res.tty;
  EXPECT_EQ(res.tty.find("✓\x1b[0m Choosing tags "), std::string::npos) << res.tty;
  // After a failure the transcript ends with a run of spaces between two returns, then "end".
  EXPECT_TRUE(std::regex_search(res.tty, std::regex("\r +\rend\r\n$"))) << res.tty;
}

TEST(Progress, WritesPlainLinesOnTerminalWithoutColor) {
  const auto res = runDriver({}, {{"NO_COLOR", "1"}});
  ASSERT_FALSE(res.timed_out) << res.tty;
  EXPECT_EQ(res.status, 0) << res.tty;
  const std::regex want(
      "^Reading note…\r\n✓ Reading note [0-9.]+m?s\r\n"
      "Choosing tags…\r\n✓ Choosing tags [0-9.]+m?s\r\nend\r\n$");
  // With NO_COLOR set the indicator is not live even on a terminal, so the transcript holds only
  // announcement and completed lines.
  EXPECT_TRUE(std::regex_search(res.tty, want)) << res.tty;
}

}  // namespace
}  // namespace output
