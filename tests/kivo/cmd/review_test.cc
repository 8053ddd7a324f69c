/*
 * Tests windowRange, which turns a period of week or month and a shift count into the half-open
 * local window around now, moved by that many periods; it also tests splitCSV and sortByCreatedAt.
 * Zone sets TZ, reloads it with tzset and fixes base::Now() for one case, then undoes both.
 * expectWindows runs each table row inside its own Zone and compares both bounds as RFC 3339 text,
 * so each bound's offset is checked too.
 */
#include "cmd/review.h"

#include <time.h>

#include <memory>

#include <gtest/gtest.h>

#include "support/env.h"

namespace cmd {
namespace {

// Runs the test in the time zone tz with base::Now() fixed at the RFC 3339 time now.
class Zone {
 public:
  Zone(const char* tz, const std::string& now)
      : guard_(std::make_unique<testsupport::EnvGuard>("TZ", tz)) {
    ::tzset();
    const auto at = base::Time::Parse(now)->ToSystem();
    base::SetClockForTest([at] { return at; });
  }
  ~Zone() {
    // The clock is released before the guard restores TZ, and tzset runs last so later code sees
    // the old zone again.
    base::SetClockForTest(nullptr);
    guard_.reset();
    ::tzset();
  }

 private:
  std::unique_ptr<testsupport::EnvGuard> guard_;
};

// One row: zone, fixed now, period name, shift, and the expected bounds. from is the window's
// first instant and to is the next window's start.
struct WindowCase {
  const char* tz;
  std::string now;
  std::string period;
  int shift;
  std::string from;
  std::string to;
};

// Each case's window, computed in its zone at its time.
template <size_t N>
void expectWindows(const WindowCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.now + " " + c.period + " " + std::to_string(c.shift));
    Zone zone(c.tz, c.now);
    auto w = windowRange(c.period, c.shift);
    ASSERT_TRUE(w.ok()) << w.error().Message();
    EXPECT_EQ(w->first.Format(), c.from);
    EXPECT_EQ(w->second.Format(), c.to);
  }
}

// A week starts at local midnight on the Monday on or before now and ends at the next Monday, and
// shift moves it by whole weeks. Monday 00:00 itself already opens the new week. Bounds come from
// local calendar days, not from 7 × 24 hours, so a Berlin week containing the spring clock change
// is 167 hours long and one containing the autumn change is 169.
TEST(WindowRange, WeeksRunMondayToMondayAtLocalMidnight) {
  const WindowCase cases[] = {
      // Every weekday of one week, up to its last second.
      {"UTC", "2024-06-03T00:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-04T10:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-05T10:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-06T10:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-07T10:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-08T10:00:00Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-09T23:59:59Z", "week", 0, "2024-06-03T00:00:00Z", "2024-06-10T00:00:00Z"},
      {"UTC", "2024-06-10T00:00:00Z", "week", 0, "2024-06-10T00:00:00Z", "2024-06-17T00:00:00Z"},
      // Shifts, and Mondays in the previous month or year.
      {"UTC", "2024-05-02T09:00:00Z", "week", -1, "2024-04-22T00:00:00Z", "2024-04-29T00:00:00Z"},
      {"UTC", "2024-05-01T09:00:00Z", "week", 0, "2024-04-29T00:00:00Z", "2024-05-06T00:00:00Z"},
      {"UTC", "2025-01-01T09:00:00Z", "week", 0, "2024-12-30T00:00:00Z", "2025-01-06T00:00:00Z"},
      {"UTC", "2024-06-05T09:00:00Z", "week", 30, "2024-12-30T00:00:00Z", "2025-01-06T00:00:00Z"},
      {"UTC", "2024-06-05T09:00:00Z", "week", 1, "2024-06-10T00:00:00Z", "2024-06-17T00:00:00Z"},
      // Leap year: the week over 29 February.
      {"UTC", "2024-03-01T09:00:00Z", "week", 0, "2024-02-26T00:00:00Z", "2024-03-04T00:00:00Z"},
      {"UTC", "2024-02-29T09:00:00Z", "week", 0, "2024-02-26T00:00:00Z", "2024-03-04T00:00:00Z"},
      {"UTC", "2023-03-01T09:00:00Z", "week", 0, "2023-02-27T00:00:00Z", "2023-03-06T00:00:00Z"},
      // Daylight saving starts (31 March) and ends (27 October) inside the week: the bounds
      // carry different offsets and stay at midnight.
      {"Europe/Berlin", "2024-03-27T12:00:00+01:00", "week", 0, "2024-03-25T00:00:00+01:00",
       "2024-04-01T00:00:00+02:00"},
      {"Europe/Berlin", "2024-03-31T12:00:00+02:00", "week", 0, "2024-03-25T00:00:00+01:00",
       "2024-04-01T00:00:00+02:00"},
      {"Europe/Berlin", "2024-04-03T12:00:00+02:00", "week", -1, "2024-03-25T00:00:00+01:00",
       "2024-04-01T00:00:00+02:00"},
      {"Europe/Berlin", "2024-10-27T12:00:00+01:00", "week", 0, "2024-10-21T00:00:00+02:00",
       "2024-10-28T00:00:00+01:00"},
      {"Europe/Berlin", "2024-10-16T12:00:00+02:00", "week", 1, "2024-10-21T00:00:00+02:00",
       "2024-10-28T00:00:00+01:00"},
      // The local day counts, not the UTC one: Monday 01:30 in Berlin is Sunday in UTC, and
      // Sunday 22:00 in New York is Monday in UTC.
      {"Europe/Berlin", "2024-06-02T23:30:00Z", "week", 0, "2024-06-03T00:00:00+02:00",
       "2024-06-10T00:00:00+02:00"},
      {"America/New_York", "2024-06-03T02:00:00Z", "week", 0, "2024-05-27T00:00:00-04:00",
       "2024-06-03T00:00:00-04:00"},
  };
  expectWindows(cases);
}

// A month runs from local midnight on the 1st to the 1st of the next month, and shift counts
// calendar months across years. Example: shift -13 from a January gives the December of the year
// before last. A UTC time late on a month's last day is already the next month in Berlin, so that
// month's window is chosen.
TEST(WindowRange, MonthsRunFromTheFirstToTheFirst) {
  const WindowCase cases[] = {
      {"UTC", "2024-01-15T09:00:00Z", "month", 0, "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"},
      {"UTC", "2024-01-15T09:00:00Z", "month", -1, "2023-12-01T00:00:00Z", "2024-01-01T00:00:00Z"},
      {"UTC", "2024-01-15T09:00:00Z", "month", 1, "2024-02-01T00:00:00Z", "2024-03-01T00:00:00Z"},
      {"UTC", "2024-01-15T09:00:00Z", "month", -13, "2022-12-01T00:00:00Z", "2023-01-01T00:00:00Z"},
      {"UTC", "2024-01-31T23:59:59Z", "month", 1, "2024-02-01T00:00:00Z", "2024-03-01T00:00:00Z"},
      {"UTC", "2024-12-31T09:00:00Z", "month", 1, "2025-01-01T00:00:00Z", "2025-02-01T00:00:00Z"},
      {"UTC", "2024-02-29T09:00:00Z", "month", 0, "2024-02-01T00:00:00Z", "2024-03-01T00:00:00Z"},
      {"Europe/Berlin", "2024-03-15T12:00:00+01:00", "month", 0, "2024-03-01T00:00:00+01:00",
       "2024-04-01T00:00:00+02:00"},
      {"Europe/Berlin", "2024-10-31T23:30:00Z", "month", 0, "2024-11-01T00:00:00+01:00",
       "2024-12-01T00:00:00+01:00"},
      {"Europe/Berlin", "2024-10-15T12:00:00+02:00", "month", 0, "2024-10-01T00:00:00+02:00",
       "2024-11-01T00:00:00+01:00"},
  };
  expectWindows(cases);
}

// Period names are matched exactly and case-sensitively, and anything else gets the same message.
// Shifts at the int limits fail with the out-of-range message instead of overflowing. So do shifts
// that carry the year too far: 12 * 8000 months is 8000 years ahead, and -53 * 2030 weeks is
// 107590 weeks, about 2060 years back.
TEST(WindowRange, Refusals) {
  Zone zone("UTC", "2024-06-05T10:00:00Z");
  for (const char* period : {"Week", "MONTH", "", "day", " week"}) {
    SCOPED_TRACE(period);
    auto w = windowRange(period, 0);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().Message(), "--period must be week or month");
  }
  // Shifts that would overflow the calendar arithmetic or leave four-digit years.
  const std::pair<const char*, int> far[] = {
      {"week", 2147483647},       {"week", -2147483647 - 1}, {"month", 2147483647},
      {"month", -2147483647 - 1}, {"month", 12 * 8000},      {"week", -53 * 2030},
  };
  for (const auto& [period, shift] : far) {
    SCOPED_TRACE(std::string(period) + " " + std::to_string(shift));
    auto w = windowRange(period, shift);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().Message(), "--offset moves the window out of range");
  }
}

// splitCSV splits on commas only, trims whitespace (tabs and newlines included) from each piece
// and drops pieces left empty. Inner spaces and case are kept.
TEST(SplitCSV, TrimsAndDropsEmptyPieces) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"note", {"note"}},
      {"note,todo", {"note", "todo"}},
      {" note , todo ,", {"note", "todo"}},
      {", ,", {}},
      {"a,,b", {"a", "b"}},
      {"\tword\n,Note", {"word", "Note"}},
      {"two words, x", {"two words", "x"}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(splitCSV(text), want);
  }
}

// sortByCreatedAt compares instants rather than text, down to nanoseconds, and keeps equal entries
// in their input order.
TEST(SortByCreatedAt, OldestFirstByInstantAndStable) {
  auto entry = [](int64_t id, const char* at) {
    domain::Entry e;
    e.id = id;
    e.created_at = *base::Time::Parse(at);
    return e;
  };
  std::vector<domain::Entry> entries = {
      entry(1, "2024-06-05T10:00:00Z"),
      entry(2, "2024-06-05T11:00:00+02:00"),  // 09:00Z: earlier though its text is later
      entry(3, "2024-06-05T10:00:00Z"),       // equal to 1: stays after it
      entry(4, "2024-06-05T09:59:59.5Z"),
      entry(5, "2024-06-04T10:00:00Z"),
      entry(6, "2024-06-05T10:00:00.000000001Z"),
  };
  sortByCreatedAt(entries);
  std::vector<int64_t> ids;
  for (const auto& e : entries) {
    ids.push_back(e.id);
  }
  // Entry 2's 11:00+02:00 is 09:00 UTC, which puts it ahead of entry 4 at 09:59:59.5. Entry 6 is
  // one nanosecond after 1 and 3, so it comes last.
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 2, 4, 1, 3, 6}));
}

}  // namespace
}  // namespace cmd
