/*
 * Checks ParseDuration, which turns text such as 1h30m into milliseconds. It has a table of
 * accepted spellings with their values, a table of rejected spellings, and a check of the exact
 * wording of one error message.
 */
#include "kivod/cli/duration.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace kivod {
namespace {

using std::chrono::milliseconds;

// A fraction scales its unit: 1.5h is 1.5 × 60 = 90 minutes. A part below one millisecond is cut
// off, not rounded, so 1.0009s gives 1000 ms. The last case is the largest hour count accepted,
// and the next one up appears among the rejections.
TEST(ParseDurationTest, AcceptsUnitsSumsAndFractions) {
  struct Case {
    std::string text;
    milliseconds want;
  } cases[] = {
      {"0", milliseconds(0)},
      {"500ms", milliseconds(500)},
      {"1s", milliseconds(1000)},
      {"15m", std::chrono::minutes(15)},
      {"720h", std::chrono::hours(720)},
      {"1h30m", std::chrono::minutes(90)},
      {"1m1s1ms", milliseconds(61001)},
      {"1.5h", std::chrono::minutes(90)},
      {".5s", milliseconds(500)},
      {"2.s", milliseconds(2000)},
      {"1.0009s", milliseconds(1000)},  // below a millisecond is dropped
      {"0s", milliseconds(0)},
      {"2562047788015h", std::chrono::hours(2562047788015)},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->count(), c.want.count()) << c.text;
  }
}

// The unit is required (15 fails) and must be lowercase (1S). No sign or space is allowed
// anywhere, each number needs its own unit (1h30), and a value past the accepted range fails.
TEST(ParseDurationTest, RejectsMalformedText) {
  for (std::string text :
       {"", "15", "m", "1x", "1 s", " 1s", "1s ", "-1s", "+1s", "1h30", "1..5s", ".s", "1.5.5s",
        "1sm", "1S", "1d", "99999999999999999999ms", "2562047788016h"}) {
    auto got = ParseDuration(text);
    EXPECT_FALSE(got) << "\"" << text << "\" parsed as " << (got ? got->count() : 0);
  }
}

TEST(ParseDurationTest, ErrorNamesTheTextAndTheUnits) {
  auto got = ParseDuration("5x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "invalid duration \"5x\" (expected a number and a unit: ms, s, m or h, such as 15m)");
}

}  // namespace
}  // namespace kivod
