#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kivod/store/clock.h"

// The service's log: lines go to a sink, stamped with the time they were written.
namespace kivod {

// Where the server writes its log lines (without the newline).
using LogSink = std::function<void(const std::string& line)>;

// Writes each line to standard error, one write per line so that lines from several threads
// do not interleave.
LogSink StderrLog();

// The text fit for one log line: control characters become '?', and it is cut at 200 bytes.
std::string LogSafe(std::string_view text);

// t as the log writes it: UTC to the millisecond, always 24 characters
// ("2026-12-17T02:05:09.123Z"), so that the lines' texts start in one column.
std::string LogTime(Time t);

// sink with the time of writing (LogTime of clock) and a space put before every line.
LogSink Timestamped(LogSink sink, Clock clock = SystemClock());

}  // namespace kivod
