/*
 * Prepares and writes log lines: LogSafe masks and cuts text, LogTime renders fixed-width UTC,
 * Timestamped puts that time and a space before each line, and StderrLog writes a line and its
 * newline in one call.
 */
#include "kivod/app/log.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/files.h"
#include "base/time.h"

namespace kivod {

std::string LogSafe(std::string_view text) {
  constexpr size_t kMax = 200;
  std::string out(text.substr(0, kMax));
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      c = '?';
    }
  }
  // A 205-byte text keeps 200 bytes plus "...", 203 in all; one of exactly 200 bytes gets no mark.
  if (text.size() > kMax) {
    out += "...";
  }
  return out;
}

std::string LogTime(Time t) {
  const base::Time utc = base::Time::FromSystem(t);
  const base::Calendar c = utc.Calendar();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, utc.Nanos() / 1'000'000);
}

LogSink Timestamped(LogSink sink, Clock clock) {
  return [sink = std::move(sink), clock = std::move(clock)](const std::string& line) {
    sink(LogTime(clock()) + " " + line);
  };
}

LogSink StderrLog() {
  return [](const std::string& line) {
    std::string out = line + "\n";
    // A failed write to standard error has nowhere to be reported.
    (void)base::WriteAll(STDERR_FILENO, out);
  };
}

}  // namespace kivod
