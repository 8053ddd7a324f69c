/*
 * Tests the colour and text-width helpers. They choose a colour Profile from environment variables
 * and tell a dark background from COLORFGBG or from a terminal's reply. They also map #rrggbb
 * colours to escape codes for each profile, render styled text, and measure or cut text in
 * terminal columns. Style rendering reads process-wide profile and background settings, so the
 * StyleRender fixture saves and restores them around each test.
 */
#include "screen/style.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace screen {
namespace {

TEST(DetectProfile, FromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Profile want;
  };
  // NO_COLOR or TERM=dumb turns colour off even when COLORTERM is set, but an empty NO_COLOR does
  // not. Only COLORTERM truecolor or 24bit gives TrueColor. A 256color TERM gives Ansi256, and
  // anything else, an empty environment included, gives Ansi16.
  const std::vector<Case> cases = {
      {{}, Profile::Ansi16},
      {{{"TERM", "xterm"}}, Profile::Ansi16},
      {{{"TERM", "xterm-256color"}}, Profile::Ansi256},
      {{{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, Profile::TrueColor},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "24bit"}}, Profile::TrueColor},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "yes"}}, Profile::Ansi256},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}}, Profile::None},
      {{{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, Profile::None},
      {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, Profile::Ansi16},
  };
  for (const auto& c : cases) {
    // DetectProfile reads names through this lookup instead of the real environment; an unset name
    // reads as an empty string, so it cannot be told apart from one set to empty.
    const auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(DetectProfile(env), c.want) << testing::PrintToString(c.env);
  }
}

TEST(DarkFromColorFGBG, ReadsTheBackground) {
  // The last ;-separated field is the background: 15 and 7 read as light, and 0, 8 and 4 as dark.
  // Middle fields such as "default" are passed over. An empty value, a single field, or a last
  // field that is missing or not a number gives nullopt.
  const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
      {"15;0", true},          {"0;15", false},      {"0;7", false},     {"7;8", true},
      {"0;default;15", false}, {"12;4", true},       {"", std::nullopt}, {"15", std::nullopt},
      {"0;x", std::nullopt},   {"0;", std::nullopt},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(DarkFromColorFGBG(value), want) << value;
  }
}

TEST(ForegroundCode, NearestColourPerProfile) {
  struct Case {
    std::string hex;
    Profile profile;
    std::string want;
  };
  // TrueColor writes the three bytes in decimal, so #7aa2f7 becomes 122;162;247, and upper-case
  // hex is accepted. Ansi256 and Ansi16 give the nearest colour each profile has, with bright ones
  // in the 90s for Ansi16. Profile::None, or anything other than # and six hex digits, gives an
  // empty code.
  const std::vector<Case> cases = {
      {"#7aa2f7", Profile::TrueColor, "38;2;122;162;247"},
      {"#FF0000", Profile::TrueColor, "38;2;255;0;0"},
      {"#ff0000", Profile::Ansi256, "38;5;196"},
      {"#000000", Profile::Ansi256, "38;5;16"},
      {"#808080", Profile::Ansi256, "38;5;244"},
      {"#5f87af", Profile::Ansi256, "38;5;67"},
      {"#ff0000", Profile::Ansi16, "91"},
      {"#cd0000", Profile::Ansi16, "31"},
      {"#000000", Profile::Ansi16, "30"},
      {"#ffffff", Profile::Ansi16, "97"},
      {"#6b7280", Profile::Ansi16, "90"},
      {"#ff0000", Profile::None, ""},
      {"red", Profile::TrueColor, ""},
      {"#12345", Profile::TrueColor, ""},
      {"#12345g", Profile::Ansi256, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForegroundCode(c.hex, c.profile), c.want)
        << c.hex << " profile " << static_cast<int>(c.profile);
  }
}

class StyleRender : public testing::Test {
 protected:
  // The profile and background are global, so saving them here and restoring them in TearDown
  // keeps the Set calls in a test from leaking into later tests.
  void SetUp() override {
    oldProfile_ = CurrentProfile();
    oldDark_ = DarkBackground();
  }
  void TearDown() override {
    SetProfile(oldProfile_);
    SetDarkBackground(oldDark_);
  }
  Profile oldProfile_ = Profile::None;
  bool oldDark_ = true;
};

TEST_F(StyleRender, PicksTheColourForTheBackgroundAndProfile) {
  // AdaptiveColor holds the light-background colour first and the dark one second, so with a dark
  // background the code comes from #7aa2f7 and with a light one from #2563eb (37;99;235).
  const AdaptiveColor accent{"#2563eb", "#7aa2f7"};
  SetProfile(Profile::TrueColor);
  SetDarkBackground(true);
  // Attributes and colour share one sequence, bold first, and every styled text ends with a reset;
  // plain or empty text gets no codes at all.
  EXPECT_EQ(Style().Foreground(accent).Bold().Render("x"), "\x1b[1;38;2;122;162;247mx\x1b[0m");
  SetDarkBackground(false);
  EXPECT_EQ(Style().Foreground(accent).Render("x"), "\x1b[38;2;37;99;235mx\x1b[0m");
  EXPECT_EQ(Style().Strikethrough().Render("done"), "\x1b[9mdone\x1b[0m");
  EXPECT_EQ(Style().Render("plain"), "plain");
  EXPECT_EQ(Style().Bold().Render(""), "");
  // A colour that is no #rrggbb is left out rather than failing.
  EXPECT_EQ(Style().Foreground({"bad", "bad"}).Render("x"), "x");
  // Profile::None removes every code, attributes included, not only colours.
  SetProfile(Profile::None);
  EXPECT_EQ(Style().Foreground(accent).Bold().Strikethrough().Render("x"), "x");
}

TEST(ParseBackgroundReply, ReadsColourAndPosition) {
  struct Case {
    std::string bytes;
    std::optional<bool> dark;
    bool done;
    std::string rest;
  };
  // rest is the input with both replies taken out, so keys typed around them survive: "j…k…q"
  // leaves "jkq". done is set once the position reply arrives, and dark stays unset when no valid
  // colour came before it. Components of one, two or four hex digits are read: 1e/1e/2e is dark
  // and f/f/f is light. An unfinished reply is kept whole in rest and leaves done unset.
  const std::vector<Case> cases = {
      {"\x1b]11;rgb:0000/0000/0000\x07\x1b[1;1R", true, true, ""},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[3;7R", false, true, ""},
      {"\x1b]11;rgb:1e/1e/2e\x07", true, false, ""},
      {"\x1b]11;rgb:f/f/f\x07", false, false, ""},
      {"\x1b[1;1R", std::nullopt, true, ""},  // no colour answer: the terminal is silent
      {"j\x1b]11;rgb:fff/fff/fff\x07k\x1b[24;80Rq", false, true, "jkq"},
      {"\x1b]11;rgb:zz/00/00\x07\x1b[1;1R", std::nullopt, true, ""},
      {"\x1b]11;rgb:00", std::nullopt, false, "\x1b]11;rgb:00"},
      {"", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    const BackgroundReply r = ParseBackgroundReply(c.bytes);
    EXPECT_EQ(r.dark, c.dark) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.done, c.done) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.rest, c.rest) << testing::PrintToString(c.bytes);
  }
}

// Wide CJK characters and emoji take 2 columns. Combining marks, zero-width space, escape
// sequences (link sequences included), tab and bell take 0. Each invalid byte takes 1.
TEST(Width, CountsTerminalColumns) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"hello", 5},
      {"日本語", 6},
      {"e\xcc\x81", 1},     // e + combining acute
      {"\xe2\x80\x8b", 0},  // zero-width space
      {"😀", 2},
      {"⠋", 1},
      {"…", 1},
      {"\x1b[1;38;2;1;2;3mbold\x1b[0m", 4},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"a\tb\x07", 2},
      {"\xff\xfe", 2},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Width(text), want) << testing::PrintToString(text);
  }
}

TEST(Truncate, CutsToColumnsKeepingEscapes) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  // A wide character is never split, so widths 5 and 4 both give 日本, and 3 gives one emoji. A
  // combining mark stays with its base character. Escape sequences after the cut are kept while
  // the text between them is dropped, so the closing reset survives and " tail" goes.
  const std::vector<Case> cases = {
      {"hello", 10, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      {"日本語", 5, "日本"},
      {"日本語", 4, "日本"},
      {"e\xcc\x81x", 1, "e\xcc\x81"},
      {"\x1b[1mbold\x1b[0m tail", 2, "\x1b[1mbo\x1b[0m"},
      {"😀😀", 3, "😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Truncate(c.text, c.width), c.want)
        << testing::PrintToString(c.text) << " " << c.width;
  }
}

}  // namespace
}  // namespace screen
