#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kivod {

using Time = std::chrono::system_clock::time_point;

// Where the service reads the current time; tests hand in a clock they move by hand.
using Clock = std::function<Time()>;

// The wall clock.
Clock SystemClock();

// Milliseconds since the Unix epoch, the unit in which times are stored; sub-millisecond
// parts are dropped.
int64_t UnixMillis(Time t);

// The time that UnixMillis(t) == ms describes.
Time FromUnixMillis(int64_t ms);

// RFC 3339 in UTC, such as "2026-12-16T07:29:27Z", with fractional seconds only as far as
// they are non-zero ("...27.5Z"). Never fails.
std::string FormatTime(Time t);

}  // namespace kivod
