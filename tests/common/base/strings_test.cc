/*
 * Tests small string helpers: splitting that drops empty pieces, joining, deduplicating in
 * first-seen order, truncating by characters rather than bytes, ASCII-only case folding, and HTML
 * escaping that escapes quotes only when asked.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Strings, SplitNonEmptyDropsEmptyParts) {
  struct Case {
    std::string_view text;
    std::string_view sep;
    std::vector<std::string> want;
  };
  // In "a--b----c-" each whole "--" is a break and the runs between them are empty. The final "-"
  // is shorter than the separator, so it stays in "c-". An empty separator returns the whole text
  // as one part, or no parts if the text is empty.
  const Case cases[] = {
      {"a:b", ":", {"a", "b"}},
      {"a::b", ":", {"a", "b"}},
      {":a:", ":", {"a"}},
      {"a", ":", {"a"}},
      {"", ":", {}},
      {":::", ":", {}},
      {"a--b----c-", "--", {"a", "b", "c-"}},
      {"a:b", "", {"a:b"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.sep << '"');
    EXPECT_EQ(SplitNonEmpty(c.text, c.sep), c.want);
  }
}

TEST(Strings, JoinPutsTheSeparatorBetweenParts) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  // Empty parts still get separators around them, so "" "b" "" gives "/b/".
  EXPECT_EQ(Join({"", "b", ""}, "/"), "/b/");
}

TEST(Strings, TruncateAndDedupe) {
  EXPECT_EQ(Dedupe(std::vector<int64_t>{3, 5, 3}), (std::vector<int64_t>{3, 5}));
  // "hé" is three bytes but the limit is 2, so the count is in characters, not bytes.
  EXPECT_EQ(Truncate("héllo", 2), "hé");
  EXPECT_EQ(Truncate("abc", 5), "abc");
}

TEST(Strings, ASCIIFoldingLeavesEveryOtherByteAlone) {
  EXPECT_TRUE(ASCIIEqualFold("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ASCIIEqualFold("gzip", "gzip "));
  EXPECT_FALSE(ASCIIEqualFold("\xc3\xa9", "\xc3\x89"));  // é is no É: not ASCII
  EXPECT_FALSE(ASCIIEqualFold("[", "{"));                // 0x5b and 0x7b differ by the case bit
  EXPECT_TRUE(ASCIIStartsWithFold("HTTPS://x", "https://"));
  EXPECT_FALSE(ASCIIStartsWithFold("http", "http://"));
}

TEST(Strings, AppendHTMLEscapedQuotesOnlyInAttributes) {
  std::string out = "x";
  // With false, the quotes stay as they are while &, < and > are escaped. The output is appended
  // after the "x" already in the string.
  AppendHTMLEscaped(out, R"(<a href="?a&b">)", false);
  EXPECT_EQ(out, R"(x&lt;a href="?a&amp;b"&gt;)");
  out.clear();
  AppendHTMLEscaped(out, R"(say "hi" & go)", true);
  EXPECT_EQ(out, "say &quot;hi&quot; &amp; go");
}

}  // namespace
}  // namespace base
