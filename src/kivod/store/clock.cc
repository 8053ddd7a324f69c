#include "kivod/store/clock.h"

#include "base/time.h"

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
  // Cut to the stored precision first, so that what is shown matches what is kept.
  return base::Time::FromSystem(FromUnixMillis(UnixMillis(t))).Format();
}

}  // namespace kivod
