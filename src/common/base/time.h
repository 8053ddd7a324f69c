#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The calendar date and clock time of an instant as written in some offset.
struct Calendar {
  int64_t year = 1;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 1;  // 0 is Sunday, 6 Saturday
};

// An instant with the UTC offset it was written in, as RFC 3339 texts carry it. The zero
// value is 0001-01-01T00:00:00Z, which stands for "no time" in records.
class Time {
 public:
  Time() = default;

  // Parses an RFC 3339 text ("2026-08-13T12:11:49.5+02:00"); fails on anything else.
  static Result<Time> Parse(std::string_view text);
  // The instant of a system clock reading, written in UTC.
  static Time FromSystem(std::chrono::system_clock::time_point tp);
  // The same instant written with the local time zone's offset at that instant.
  Time Local() const;
  // The same instant written in UTC.
  Time UTC() const;

  // RFC 3339 with as many fractional-second digits as needed (none for whole seconds).
  std::string Format() const;
  // The date and clock time in the written offset.
  base::Calendar Calendar() const;

  bool IsZero() const { return secs_ == kZeroSecs && nanos_ == 0; }
  std::chrono::system_clock::time_point ToSystem() const;
  int64_t Unix() const { return secs_; }
  int32_t Nanos() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_; }

  // Same instant and same written offset.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  static constexpr int64_t kZeroSecs = -62135596800;  // 0001-01-01T00:00:00Z in Unix seconds

  int64_t secs_ = kZeroSecs;  // Unix seconds of the instant
  int32_t nanos_ = 0;
  int32_t offset_ = 0;  // seconds east of UTC the text is written in
};

// The current time. Tests replace the clock with SetClockForTest.
std::chrono::system_clock::time_point Now();
void SetClockForTest(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace base
