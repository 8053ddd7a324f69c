/*
 * Converts between RFC 3339 text, the system clock and calendar fields. A Time holds whole seconds
 * since the Unix epoch in UTC, nanoseconds from 0 to 999999999, and an offset in seconds east of
 * UTC. The offset changes only how Format and Calendar show the time, and Local and UTC change the
 * offset alone. The civil-date helpers convert between days since the epoch and year, month and
 * day. Now reads the system clock unless SetClockForTest has put a replacement in place, and both
 * functions take the same mutex.
 */
#include "base/time.h"

#include <time.h>

#include <mutex>

#include <fmt/format.h>

namespace base {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here: March maps to month 0, and January and February become months 10
  // and 11 of the year before, so a leap day is the last day of its year. The era division rounds
  // toward minus infinity for negative years; 400 years are 146097 days.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // yoe is the year within the era, from 0 to 399. The doe terms take out the leap days added
  // every 4th year, except every 100th year unless it is also a 400th.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp values 10 and 11 are January and February, which belong to
  // the next calendar year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

int64_t floorDiv(int64_t a, int64_t b) {
  // Division that rounds toward minus infinity: floorDiv(-1, 86400) is -1, where / gives 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool isLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n decimal digits at text[pos].
bool digits(std::string_view text, size_t pos, size_t n, int64_t& out) {
  // Fails when the digits would run past the end, so callers may pass positions beyond the text.
  if (pos + n > text.size()) {
    return false;
  }
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::mutex clockMu;
// Owned by SetClockForTest and guarded by clockMu; null means the system clock is used.
std::function<std::chrono::system_clock::time_point()>* testClock = nullptr;

}  // namespace

Result<Time> Time::Parse(std::string_view text) {
  auto bad = [&] { return Error(fmt::format("invalid RFC 3339 time \"{}\"", text)); };
  int64_t year, month, day, hour, minute, second;
  // digits checks its own bounds, so reading the year can come before the length test. 20 bytes is
  // the shortest valid form: 19 bytes of date and time plus a one-byte Z.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return bad();
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return bad();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;
    // Digits past the ninth are read but dropped: ".5" gives 500000000, and ".1234567891" gives
    // 123456789.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (scale > 0) {
        nanos += (text[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) {
      return bad();
    }
  }
  int64_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int64_t oh, om;
    // Only the +hh:mm form is accepted; "-05:30" gives an offset of -19800 seconds.
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != text.size()) {
    return bad();
  }
  Time t;
  // The written clock time is local to the offset, so subtracting the offset gives UTC: with
  // -19800, secs_ comes out 19800 seconds later.
  t.secs_ = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            hour * 3600 + minute * 60 + second - offset;
  t.nanos_ = static_cast<int32_t>(nanos);
  t.offset_ = static_cast<int32_t>(offset);
  return t;
}

Time Time::FromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  Time t;
  // Floor division keeps nanos_ from going negative before the epoch: -1 ns gives secs_ -1 and
  // nanos_ 999999999.
  t.secs_ = floorDiv(ns, 1000000000);
  t.nanos_ = static_cast<int32_t>(ns - t.secs_ * 1000000000);
  t.offset_ = 0;
  return t;
}

Time Time::Local() const {
  Time t = *this;
  time_t secs = static_cast<time_t>(secs_);
  struct tm local {};
  // The offset comes from the process's time zone at this instant; when localtime_r fails, the
  // offset stays as it was.
  if (localtime_r(&secs, &local) != nullptr) {
    t.offset_ = static_cast<int32_t>(local.tm_gmtoff);
  }
  return t;
}

Time Time::UTC() const {
  Time t = *this;
  t.offset_ = 0;
  return t;
}

std::chrono::system_clock::time_point Time::ToSystem() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(secs_) + std::chrono::nanoseconds(nanos_)));
}

std::string Time::Format() const {
  const int64_t local = secs_ + offset_;
  const int64_t days = floorDiv(local, 86400);
  const int64_t rem = local - days * 86400;
  const Civil c = civilFromDays(days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                rem / 3600, rem / 60 % 60, rem % 60);
  if (nanos_ != 0) {
    // Nine digits with the trailing zeros removed: 500000000 gives ".5".
    std::string frac = fmt::format("{:09}", nanos_);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  if (offset_ == 0) {
    out += "Z";
  } else {
    // An offset of -19800 is written as -05:30; any seconds in the offset are not written.
    const int32_t off = offset_ < 0 ? -offset_ : offset_;
    out += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

Calendar Time::Calendar() const {
  const int64_t local = secs_ + offset_;
  const int64_t days = floorDiv(local, 86400);
  const int64_t rem = local - days * 86400;
  const Civil c = civilFromDays(days);
  base::Calendar out;
  out.year = c.year;
  out.month = static_cast<int>(c.month);
  out.day = static_cast<int>(c.day);
  out.hour = static_cast<int>(rem / 3600);
  out.minute = static_cast<int>(rem / 60 % 60);
  out.second = static_cast<int>(rem % 60);
  // 1970-01-01 was a Thursday.
  out.weekday = static_cast<int>(floorDiv(days + 4, 7) * -7 + days + 4);
  return out;
}

std::chrono::system_clock::time_point Now() {
  // The test clock is called with the mutex held, so it must not call Now or SetClockForTest.
  std::lock_guard<std::mutex> lock(clockMu);
  return testClock != nullptr ? (*testClock)() : std::chrono::system_clock::now();
}

void SetClockForTest(std::function<std::chrono::system_clock::time_point()> clock) {
  std::lock_guard<std::mutex> lock(clockMu);
  delete testClock;
  // An empty function removes the test clock and brings back the system clock. The old clock is
  // deleted under the same lock, so no call to Now can still be using it.
  testClock = clock ? new std::function<std::chrono::system_clock::time_point()>(std::move(clock))
                    : nullptr;
}

}  // namespace base
