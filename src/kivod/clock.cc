/*
 * Converts between time points and whole Unix milliseconds, and renders a time as a UTC ISO 8601
 * string that ends in "Z" and carries only the non-zero millisecond digits; SystemClock gives a
 * clock function that reads the wall clock.
 */
#include "kivod/clock.h"

#include <time.h>

#include <fmt/format.h>

namespace kivod {

Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

int64_t UnixMillis(Time t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Time FromUnixMillis(int64_t ms) {
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::milliseconds(ms)));
}

std::string FormatTime(Time t) {
  int64_t ms = UnixMillis(t);
  // Floor division keeps times before 1970 on the right second.
  int64_t secs = ms / 1000;
  int64_t frac = ms % 1000;
  // With ms = -1500, division gives secs -1 and frac -500; this turns them into second -2 and
  // fraction 500, printed as ".5".
  if (frac < 0) {
    frac += 1000;
    secs -= 1;
  }
  time_t tt = static_cast<time_t>(secs);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    std::string digits = fmt::format("{:03d}", frac);
    while (digits.back() == '0') {
      digits.pop_back();
    }
    out += "." + digits;
  }
  out += "Z";
  return out;
}

}  // namespace kivod
