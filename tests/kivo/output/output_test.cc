/*
 * Tests the shared terminal-output helpers: word wrapping, error printing, colour helpers and the
 * colour decision, terminal width, the single status-line lock, JSON printing and the block that
 * shows a behaviour result. Tests that need real descriptors either capture one into a temporary
 * file, or use Redirect to point standard output at a pipe, a pseudo-terminal or a plain file.
 * Colour-sensitive tests save and restore ColorOn by hand. The line-lock test releases every claim
 * it takes, so later tests find the line free.
 */
#include "output/output.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/term.h"
#include "output/behavior.h"
#include "support/env.h"
#include "support/redirect.h"
#include "support/tempdir.h"

namespace output {
namespace {

using testsupport::Redirect;

// Captures what is written to fd while the capture lives.
class Capture {
 public:
  // dir_ is declared before path_, so the temporary directory exists when path_ is built from it;
  // reordering the members would call Join on an unconstructed directory.
  explicit Capture(int fd) : path_(dir_.Join("capture")) {
    file_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    redirect_ = std::make_unique<Redirect>(fd, file_);
  }
  ~Capture() { ::close(file_); }
  // Reads the file back by path, so it returns everything written to the redirected descriptor up
  // to this call.
  std::string Text() const { return testsupport::ReadFile(path_); }

 private:
  testsupport::TempDir dir_;
  std::string path_;
  int file_;
  std::unique_ptr<Redirect> redirect_;
};

using testsupport::EnvGuard;

TEST(Output, WrapText) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    int width;
    Lines want;
  };
  // What the cases show: empty or blank input gives one empty line, and width 0 puts each word
  // alone. A word longer than the width keeps its own line uncut, and whitespace runs collapse to
  // one space. Each newline, CRLF included, starts a line, so every extra newline adds an empty
  // one. Widths count code points.
  const Case cases[] = {
      {"", 10, {""}},
      {"  \n\t ", 10, {""}},
      {"a b c", 3, {"a b", "c"}},
      {"a b c", 0, {"a", "b", "c"}},
      {"one two three", 7, {"one two", "three"}},  // a line may reach exactly the width
      {"tiny enormousword x", 5, {"tiny", "enormousword", "x"}},
      {"p1\n\np2", 80, {"p1", "", "p2"}},
      {"p1\n\n\np2", 80, {"p1", "", "", "p2"}},
      {"  a \t  b  \n   c  ", 80, {"a b", "c"}},
      {"héé ünï cöd", 7, {"héé ünï", "cöd"}},  // counted in code points, not bytes
      {"line\r\nnext", 80, {"line", "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" width " << c.width);
    EXPECT_EQ(wrapText(c.text, c.width), c.want);
  }
}

TEST(Output, ErrfAddsANewlineUnlessTheFormatEndsWithOne) {
  Capture err(STDERR_FILENO);
  // Only the format string is checked for a trailing newline, so an argument that ends in one
  // still gets another, and an empty format prints just a newline.
  Errf("plain {}", 1);
  Errf("has newline {}\n", 2);
  Errf("{}", "arg ends\n");
  Errf("");
  EXPECT_EQ(err.Text(), "plain 1\nhas newline 2\narg ends\n\n\n");
}

TEST(Output, ColourHelpersWrapOnlyWhenColourIsOn) {
  const bool saved = ColorOn;
  ColorOn = true;
  EXPECT_EQ(Bold("x"), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(Dim("x"), "\x1b[2mx\x1b[0m");
  EXPECT_EQ(Green("x"), "\x1b[32mx\x1b[0m");
  EXPECT_EQ(Yell("x"), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(Blue("x"), "\x1b[34mx\x1b[0m");
  EXPECT_EQ(Mag("x"), "\x1b[35mx\x1b[0m");
  EXPECT_EQ(Cyan("x"), "\x1b[36mx\x1b[0m");
  // After DisableColor the helpers return their text unwrapped, checked here through Bold alone.
  DisableColor();
  EXPECT_EQ(Bold("x"), "x");
  ColorOn = saved;
}

TEST(Output, TerminalTestsAndColourDecision) {
  int devnull = ::open("/dev/null", O_RDWR);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

  EXPECT_TRUE(base::IsTerminal(devnull));  // a character device, as a device-type test says
  EXPECT_FALSE(base::IsTerminal(fds[0]));
  EXPECT_FALSE(base::IsTerminal(-1));
  {
    Redirect out(STDOUT_FILENO, slave);
    EnvGuard noColor("NO_COLOR", "");
    EXPECT_TRUE(decideColor());  // an empty NO_COLOR does not count
    EnvGuard noColor2("NO_COLOR", "1");
    EXPECT_FALSE(decideColor());
  }
  {
    // A pipe is not a terminal, so colour stays off even with NO_COLOR unset.
    Redirect out(STDOUT_FILENO, fds[1]);
    EnvGuard noColor("NO_COLOR", nullptr);
    EXPECT_FALSE(decideColor());
  }
  ::close(devnull);
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(master);
  ::close(slave);
}

TEST(Output, TerminalWidthIsCappedAndDefaults) {
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_col = 150;
  ws.ws_row = 40;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  {
    Redirect out(STDOUT_FILENO, slave);
    // The pseudo-terminal reports 150 columns and the width is capped at 100. After the resize the
    // new 42 is returned, so the width is read on each call, not cached.
    EXPECT_EQ(TerminalWidth(), 100);
    ws.ws_col = 42;
    ::ioctl(slave, TIOCSWINSZ, &ws);
    EXPECT_EQ(TerminalWidth(), 42);
  }
  testsupport::TempDir dir;
  int file = ::open(dir.Join("f").c_str(), O_RDWR | O_CREAT, 0600);
  {
    Redirect out(STDOUT_FILENO, file);
    // A regular file has no window size, so the width falls back to 80.
    EXPECT_EQ(TerminalWidth(), 80);
  }
  ::close(file);
  ::close(master);
  ::close(slave);
}

TEST(Output, StatusLineOwnership) {
  ASSERT_TRUE(claimLine());
  EXPECT_FALSE(claimLine());
  releaseLine();
  EXPECT_TRUE(claimLine());
  releaseLine();

  // TakeScreen takes the same line claimLine contends for and returns the function that gives it
  // back.
  auto release = TakeScreen();
  EXPECT_FALSE(claimLine());
  release();
  EXPECT_TRUE(claimLine());
  releaseLine();
}

TEST(Output, JSONOutIndentsEscapesAndEndsWithANewline) {
  Capture out(STDOUT_FILENO);
  base::Json j = base::Json::object();
  j["b"] = "<&>";
  j["a"] = 1;
  ASSERT_TRUE(JSONOut(j));
  EXPECT_EQ(out.Text(), "{\n  \"b\": \"\\u003c\\u0026\\u003e\",\n  \"a\": 1\n}\n");
}

TEST(Output, BehaviorBlockWrapsToTheTerminalAndListsWhatWasRead) {
  const bool saved = ColorOn;
  ColorOn = false;
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  domain::BehaviorResult a;
  a.result = words + "\n\nsecond paragraph";
  a.tag_slug = "reading";
  // knowledge_search is called twice but is listed once, in first-seen order.
  a.tool_calls = {"knowledge_search", "entries_recent", "knowledge_search"};
  struct Case {
    unsigned short cols;  // 0: standard output is not a terminal
    size_t width;
  };
  // The wrap width is the terminal width less four, with a floor of 40. With no terminal the
  // default 80 gives 76, 60 columns give 56, and 30 columns would give 26, which is raised to 40.
  for (const Case c : {Case{0, 76}, Case{60, 56}, Case{30, 40}}) {
    SCOPED_TRACE(c.cols);
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_col = c.cols;
    ws.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    testsupport::TempDir dir;
    int file = ::open(dir.Join("f").c_str(), O_RDWR | O_CREAT, 0600);
    std::string block;
    {
      Redirect out(STDOUT_FILENO, c.cols == 0 ? file : slave);
      block = BehaviorBlock(a).Bytes();
    }
    ::close(file);
    ::close(master);
    ::close(slave);
    std::string want = "▌ #reading\n";
    for (const auto& line : wrapText(words, static_cast<int>(c.width))) {
      want += "▌ " + line + "\n";
    }
    // Every row starts with the bar and a space, including the empty one between paragraphs, and
    // the final read line has no trailing newline.
    want += "▌ \n▌ second paragraph\n▌ read: knowledge_search, entries_recent";
    EXPECT_EQ(block, want);
  }

  domain::BehaviorResult bare;
  bare.result = "Just this.";
  EXPECT_EQ(BehaviorBlock(bare), "▌ Just this.");  // no header, no read line
  ColorOn = true;
  EXPECT_EQ(BehaviorBlock(bare), "\x1b[35m▌\x1b[0m Just this.");
  bare.tag_slug = "t";
  bare.tool_calls = {"x"};
  EXPECT_EQ(BehaviorBlock(bare),
            "\x1b[35m▌\x1b[0m \x1b[36m#t\x1b[0m\n\x1b[35m▌\x1b[0m Just this.\n"
            "\x1b[35m▌\x1b[0m \x1b[2mread: x\x1b[0m");
  ColorOn = saved;
}

}  // namespace
}  // namespace output
