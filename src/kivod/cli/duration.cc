#include "kivod/cli/duration.h"

#include <cstdint>
#include <limits>
#include <string>

namespace kivod {
namespace {

constexpr int64_t kMaxMillis = std::numeric_limits<int64_t>::max();

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of a unit in milliseconds, or 0 when the text is no unit.
int64_t unitMillis(std::string_view unit) {
  if (unit == "ms") {
    return 1;
  }
  if (unit == "s") {
    return 1000;
  }
  if (unit == "m") {
    return 60 * 1000;
  }
  if (unit == "h") {
    return 60 * 60 * 1000;
  }
  return 0;
}

base::Error invalid(std::string_view text) {
  return base::Error("invalid duration \"" + std::string(text) +
                     "\" (expected a number and a unit: ms, s, m or h, such as 15m)");
}

}  // namespace

base::Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  if (text == "0") {
    return std::chrono::milliseconds(0);
  }
  if (text.empty()) {
    return invalid(text);
  }
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Whole part, kept exact in integers; a fraction only ever adds less than one unit.
    size_t start = i;
    int64_t whole = 0;
    bool overflow = false;
    while (i < text.size() && isDigit(text[i])) {
      int digit = text[i] - '0';
      if (whole > (kMaxMillis - digit) / 10) {
        overflow = true;
      } else {
        whole = whole * 10 + digit;
      }
      ++i;
    }
    bool has_whole = i > start;
    // Fraction digits beyond what a millisecond of an hour needs change nothing, so only the
    // first 18 are kept to stay inside int64.
    int64_t frac = 0;
    int64_t frac_scale = 1;
    bool has_frac = false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && isDigit(text[i])) {
        if (frac_scale < 1'000'000'000'000'000'000) {
          frac = frac * 10 + (text[i] - '0');
          frac_scale *= 10;
        }
        has_frac = true;
        ++i;
      }
    }
    if (!has_whole && !has_frac) {
      return invalid(text);
    }
    size_t unit_start = i;
    while (i < text.size() && !isDigit(text[i]) && text[i] != '.') {
      ++i;
    }
    int64_t unit = unitMillis(text.substr(unit_start, i - unit_start));
    if (unit == 0) {
      return invalid(text);
    }
    if (overflow || whole > (kMaxMillis - total) / unit) {
      return base::Error("duration \"" + std::string(text) + "\" is too long");
    }
    total += whole * unit;
    // In long double because frac * unit can pass the int64 range; the rounding error stays far
    // below a millisecond.
    auto part = static_cast<int64_t>(static_cast<long double>(frac) * unit / frac_scale);
    if (part > kMaxMillis - total) {
      return base::Error("duration \"" + std::string(text) + "\" is too long");
    }
    total += part;
  }
  return std::chrono::milliseconds(total);
}

}  // namespace kivod
