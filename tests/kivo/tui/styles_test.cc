/*
 * Pins the text helpers the views are built on: spinner frames, sizes taken from the terminal,
 * whitespace folding, greedy wrapping measured in display columns, clipping by code points,
 * spreading a left and a right part over a line, the five-line item note, and the escaping of
 * control characters. Most tests are tables. Each row shows one rule with its numbers, and
 * SCOPED_TRACE names the failing row.
 */
#include "tui/styles.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

using Lines = std::vector<std::string>;

TEST(Styles, SpinnerCyclesThroughEightFrames) {
  const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};
  // 17 steps wrap past the last frame twice, so each i must map to frame i % 8.
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(spinner(i), frames[i % 8]) << i;
  }
}

TEST(Styles, SizesFollowTheTerminal) {
  // Worked from the rows: bodyHeight is height − 2 and rowsVisible is height − 4, neither going
  // below 1 (2 → 1, 4 → 1). textWidth is width − 4, capped at 96 (80 → 76, 300 → 96).
  EXPECT_EQ(bodyHeight(24), 22);
  EXPECT_EQ(bodyHeight(2), 1);
  EXPECT_EQ(rowsVisible(24), 20);
  EXPECT_EQ(rowsVisible(4), 1);
  EXPECT_EQ(textWidth(80), 76);
  EXPECT_EQ(textWidth(300), 96);
}

TEST(Styles, OneLineAndFirstLine) {
  // oneLine trims the ends and folds each run of spaces, tabs and line feeds into one space.
  // firstLine stops at the first line feed, so a leading line feed gives an empty result.
  EXPECT_EQ(oneLine("  a\n b\t\t c  \n"), "a b c");
  EXPECT_EQ(oneLine(" \n "), "");
  EXPECT_EQ(firstLine("head\nbody\nmore"), "head");
  EXPECT_EQ(firstLine("only"), "only");
  EXPECT_EQ(firstLine("\nbody"), "");
}

TEST(Styles, WrapPlainFillsGreedily) {
  struct Case {
    const char* text;
    int w;
    Lines want;
  };
  // Widths below 8 act as 8, so "aaa bbb" (7 columns) fits on one line. A word wider than the
  // width gets a line of its own and is not broken. "日本語 日本" is 6 + 1 + 4 = 11 columns, past 10,
  // so it breaks after the first word.
  const Case cases[] = {
      {"", 10, {}},
      {"  \n ", 10, {}},
      {"alpha beta gamma", 10, {"alpha beta", "gamma"}},  // exactly 10 still fits
      {"aaa bbb ccc", 3, {"aaa bbb", "ccc"}},             // below 8 wraps at 8
      {"a unbreakableword b", 8, {"a", "unbreakableword", "b"}},
      {"日本語 日本", 10, {"日本語", "日本"}},  // wide characters take two columns
      {"one\ntwo", 20, {"one two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrapPlain(c.text, c.w), c.want);
  }
}

TEST(Styles, WrapLineKeepsIndentationAndHangsTwoMore) {
  struct Case {
    const char* line;
    int w;
    Lines want;
  };
  // The first line keeps the source indentation, and continuation lines take that indentation plus
  // two spaces. For the first row, "    one two" is 11 columns; adding " three" makes 17, past 14,
  // so "three" starts a line indented six. A blank or all-space line gives one empty line.
  const Case cases[] = {
      {"    one two three four", 14, {"    one two", "      three", "      four"}},
      {"plain words here", 11, {"plain words", "  here"}},
      {"   ", 20, {""}},
      {"", 20, {""}},
      {"  • first item", 4, {"  •", "    first", "    item"}},  // below 8 wraps at 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(wrapLine(c.line, c.w), c.want);
  }
}

TEST(Styles, ClipCountsCodePoints) {
  struct Case {
    const char* text;
    int n;
    const char* want;
  };
  // Lengths count code points, not bytes or columns, and a clipped text ends in … within n. The n
  // = 1 and n = 2 rows behave as n = 4: "abcd" is kept whole and "abcdef" becomes "abc…".
  const Case cases[] = {
      {"hello", 5, "hello"}, {"hello!", 5, "hell…"},
      {"abcdef", 2, "abc…"}, {"abcd", 1, "abcd"},
      {"", 0, ""},           {"日本語テキスト", 4, "日本語…"},
      {"ééééé", 4, "ééé…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clip(c.text, c.n), c.want);
  }
}

TEST(Styles, SpreadWidthPushesRightOrLeavesItOut) {
  struct Case {
    const char* left;
    const char* right;
    int w;
    const char* want;
  };
  // The result is w − 1 columns wide: "ab" + 5 spaces + "cd" is 9 columns for w = 10. When left,
  // one space and right don't fit in w − 1 (3 + 1 + 3 = 7 > 6), only the left part is returned,
  // with no trailing gap.
  const Case cases[] = {
      {"ab", "cd", 10, "ab     cd"}, {"ab", "", 10, "ab"},
      {"abc", "def", 7, "abc"},  // no room for a gap: the right part goes whole
      {"abc", "def", 8, "abc def"},  {"日本", "#x", 8, "日本 #x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + "|" + c.right);
    EXPECT_EQ(spreadWidth(c.left, c.right, c.w), c.want);
  }
}

TEST(Styles, SubLinesShowAtMostFiveLines) {
  // 7-letter words pair up within textWidth 20 − 4.
  const char* seven =
      "aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiiiiii "
      "jjjjjjj kkkkkkk lllllll mmmmmmm nnnnnnn";
  // "ten" yields exactly five wrapped lines, while "seven" yields seven, so the two cases differ
  // only in whether lines are cut.
  const char* ten =
      "aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiiiiii "
      "jjjjjjj";
  struct Case {
    const char* name;
    const char* text;
    int textWidth;
    Lines want;
  };
  // Notes fold line feeds into one paragraph, wrap at textWidth − 4 and keep five lines. When more
  // follow, … is added to the fifth: "iiiiiii jjjjjjj…" is 15 + 1 = 16 columns. With textWidth 9
  // the wrap width is raised to 8, and the fifth word is cut to 8 code points ending in ….
  const Case cases[] = {
      {"empty", " \n", 20, {}},
      {"line feeds are one paragraph", "one\ntwo\n\nthree", 20, {"one two three"}},
      {"five lines whole",
       ten,
       20,
       {"aaaaaaa bbbbbbb", "ccccccc ddddddd", "eeeeeee fffffff", "ggggggg hhhhhhh",
        "iiiiiii jjjjjjj"}},
      {"seven lines: the fifth ends in …",
       seven,
       20,
       {"aaaaaaa bbbbbbb", "ccccccc ddddddd", "eeeeeee fffffff", "ggggggg hhhhhhh",
        "iiiiiii jjjjjjj…"}},
      {"no room for …: the fifth is clipped",
       "w1xxxxxxxxxx w2xxxxxxxxxx w3xxxxxxxxxx "
       "w4xxxxxxxxxx w5xxxxxxxxxx w6xxxxxxxxxx",
       9,
       {"w1xxxxxxxxxx", "w2xxxxxxxxxx", "w3xxxxxxxxxx", "w4xxxxxxxxxx", "w5xxxxx…"}},
      {"a short fifth line stays as it is",
       "abcd efgh ijkl mnop qrst uvwx",
       4,
       {"abcd", "efgh", "ijkl", "mnop", "qrst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(subLines(c.text, c.textWidth), c.want);
  }
}

TEST(Styles, VisibleShowsControlCharactersInsteadOfObeyingThem) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Tabs and line feeds pass through. Other C0 controls and DEL become caret forms (ESC ^[, BEL
  // ^G, NUL ^@, DEL ^?). C1 controls get an M- prefix. A byte that is not UTF-8 becomes U+FFFD.
  // Bidi override and isolate characters are spelled out as <U+XXXX>, while the other format marks
  // in the last row stay as they are.
  const Case cases[] = {
      {"plain, ünïcode 日本 ✓", "plain, ünïcode 日本 ✓"},
      {"keeps\nline feeds\tand tabs", "keeps\nline feeds\tand tabs"},
      {"red \x1b[31mtext\x1b[0m", "red ^[[31mtext^[[0m"},
      {"clip \x1b]52;c;ZXZpbA==\a", "clip ^[]52;c;ZXZpbA==^G"},
      {std::string("nul\0x", 5), "nul^@x"},
      {"cr\r\x08", "cr^M^H"},
      {"del\x7f", "del^?"},
      {"csi \xc2\x9b"
       "2J",
       "csi M-^[2J"},  // U+009B
      {"nel \xc2\x85", "nel M-^E"},
      {"raw \x9b"
       "2J",
       "raw \xef\xbf\xbd"
       "2J"},  // a stray byte, not UTF-8
      {"^[ stays", "^[ stays"},
      {"abc\u202Efdp.exe \u2066x\u2069 \u202A", "abc<U+202E>fdp.exe <U+2066>x<U+2069> <U+202A>"},
      {"marks \u200F\u2065\u202F stay", "marks \u200F\u2065\u202F stay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(visible(c.in), c.want);
    // Escaping twice must equal escaping once: the output holds nothing visible would rewrite, and
    // a literal "^[" is left alone.
    EXPECT_EQ(visible(visible(c.in)), c.want);
  }
}

}  // namespace
}  // namespace tui
