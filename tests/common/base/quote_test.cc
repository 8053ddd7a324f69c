/*
 * Table-driven checks of three escapers. Quote wraps text in double quotes, keeps printable
 * characters and escapes the rest. QueryEscape percent-encodes every byte except unreserved ASCII
 * and turns a space into '+'. EncodeQuery builds a query string from a multi-valued map with its
 * keys sorted.
 */
#include "base/quote.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"café ñ 日本 ✓ €", R"("café ñ 日本 ✓ €")"},              // letters and symbols stay
      {"e\u0301", "\"e\u0301\""},                               // a combining mark stays
      {"\u00a0|\u2028|\u200b", R"("\u00a0|\u2028|\u200b")"},    // other spaces, separators, format
      {"\u0085", R"("\u0085")"},                                // a C1 control
      {"\U0001F600 \U000E0001", "\"\U0001F600 \\U000e0001\""},  // emoji stays, tag char escaped
      {"\U0010FFFF", R"("\U0010ffff")"},                        // private use
      {"\xff", R"("\xff")"},
      {"a\xc3(", R"("a\xc3(")"},              // truncated sequence: the lead byte alone
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},   // a real U+FFFD is printable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // SCOPED_TRACE uses the expected text because some inputs hold raw control bytes that would be
    // hard to read.
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(QueryEscape, KeepsUnreservedAndEncodesTheRest) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Only A-Z, a-z, 0-9 and - _ . ~ pass through. Every other byte becomes %XX with uppercase hex,
  // one per UTF-8 byte, so é gives %C3%A9.
  const Case cases[] = {
      {"", ""},        {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},  {"a+b&c=d/e?f#g%h", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25h"},
      {"é", "%C3%A9"}, {std::string_view("\x00\n", 2), "%00%0A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QueryEscape(c.in), c.want);
  }
}

TEST(EncodeQuery, SortsKeysAndKeepsValueOrder) {
  struct Case {
    QueryValues in;
    std::string want;
  };
  // "Z" comes before "limit" because keys sort by byte value. Values keep their given order (b
  // before a). A key with no values is left out, but an empty value still writes "k=".
  const Case cases[] = {
      {{}, ""},
      {{{"q", {"milk & eggs"}}}, "q=milk+%26+eggs"},
      {{{"tag", {"b", "a"}}, {"limit", {"10"}}, {"Z", {"1"}}}, "Z=1&limit=10&tag=b&tag=a"},
      {{{"empty", {}}, {"k", {""}}}, "k="},
      {{{"a b", {"x"}}}, "a+b=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeQuery(c.in), c.want);
  }
}

}  // namespace
}  // namespace base
