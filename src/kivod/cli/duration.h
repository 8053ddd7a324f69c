#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace kivod {

// Parses a duration such as "15m", "1s", "720h", "500ms", "1h30m" or "1.5h": one or more
// numbers, each with a unit of ms, s, m or h; a lone "0" needs no unit. Parts smaller than a
// millisecond are dropped. Fails on anything else, and on values beyond about 290 million years.
base::Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

}  // namespace kivod
