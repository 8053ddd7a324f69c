/*
 * Table checks for the string helpers SplitNonEmpty, Join, Truncate and Dedupe.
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
  // An empty separator leaves the text whole; "--" is matched left to right without overlap,
  // leaving the lone trailing "-" in "c-".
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
  // Empty parts are kept, so separators still appear at both ends.
  EXPECT_EQ(Join({"", "b", ""}, "/"), "/b/");
}

TEST(Strings, TruncateAndDedupe) {
  EXPECT_EQ(Dedupe(std::vector<int64_t>{3, 5, 3}), (std::vector<int64_t>{3, 5}));
  // Truncate counts code points, not bytes: "hé" is two.
  EXPECT_EQ(Truncate("héllo", 2), "hé");
  EXPECT_EQ(Truncate("abc", 5), "abc");
}

}  // namespace
}  // namespace base
