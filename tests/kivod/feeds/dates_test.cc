/*
 * Tests ParseFeedDate over a table of feed date strings, each either normalized to an RFC 3339
 * string by Format or rejected.
 */
#include "kivod/feeds/dates.h"

#include <string>

#include <gtest/gtest.h>

namespace kivod::feeds {
namespace {

TEST(FeedsDates, ReadsRFC822RFC3339AndTheirCommonMistakes) {
  struct Case {
    std::string text;
    std::string want;  // RFC 3339, or "" for no date
  };
  // Named zones map to fixed offsets and a zero offset prints as Z. Missing seconds or time
  // default to zero, surrounding spaces are trimmed, a leap second of 60 clamps to 59, and a wrong
  // day name is ignored. Impossible months, days or hours and unknown month names give no date.
  const Case cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T15:04:05-07:00"},
      {"Mon, 02 Jan 2006 15:04:05 +00:00", "2006-01-02T15:04:05Z"},
      {"Mon, 02 Jan 2006 15:04 GMT", "2006-01-02T15:04:00Z"},   // no seconds
      {"02 Jan 06 15:04:05 EST", "2006-01-02T15:04:05-05:00"},  // no day name, short year
      {"Sat, 2 Jan 99 15:04:05 UT", "1999-01-02T15:04:05Z"},
      {"mon, 02 jan 2006 15:04:05 pdt", "2006-01-02T15:04:05-07:00"},
      {"Fri, 02 Jan 2006 15:04:05 +0000", "2006-01-02T15:04:05Z"},  // wrong day name
      {"Monday, 02-Jan-2006 15:04:05 CET", "2006-01-02T15:04:05+01:00"},
      {"Thu, 25 December 2014 10:00:00 +0530", "2014-12-25T10:00:00+05:30"},
      {"Mon, 02 Jan 2006 15:04:05", "2006-01-02T15:04:05Z"},  // no zone
      {"Mon, 02 Jan 2006 15:04:05 Z", "2006-01-02T15:04:05Z"},
      {"Jan 02 2006 15:04:05 GMT", "2006-01-02T15:04:05Z"},          // month first
      {"  Tue, 30 Jun 2015 23:59:60 GMT ", "2015-06-30T23:59:59Z"},  // a leap second
      {"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05.125+05:30", "2006-01-02T15:04:05.125+05:30"},
      {"2006-01-02t15:04:05z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05+0100", "2006-01-02T15:04:05+01:00"},
      {"2006-01-02 15:04:05", "2006-01-02T15:04:05Z"},  // ISO without zone
      {"2006-01-02T15:04", "2006-01-02T15:04:00Z"},
      {"2006-01-02", "2006-01-02T00:00:00Z"},
      {"", ""},
      {"yesterday", ""},
      {"2006-13-02T00:00:00Z", ""},
      {"Mon, 31 Feb 2006 10:00:00 GMT", ""},
      {"Mon, 02 Foo 2006 15:04:05 GMT", ""},
      {"Mon, 02 Jan 2006 25:04:05 GMT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseFeedDate(c.text);
    // A failed result is turned into the empty string, so the rejected cases compare against "".
    EXPECT_EQ(got ? got->Format() : "", c.want);
  }
}

}  // namespace
}  // namespace kivod::feeds
