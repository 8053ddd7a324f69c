/*
 * Provides the shared field checks the request types use: length in characters, no control
 * characters, membership in an allowed list, and URL form. Each check returns Ok or an error
 * message that names the field.
 */
#include "apitypes/limits.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace apitypes {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

base::Status CheckLength(std::string_view key, std::string_view value, size_t min, size_t max) {
  // Length counts runes, not bytes, so "héllo" is 5 even though it takes 6 bytes. A max of 0 means
  // there is no upper bound.
  const size_t n = base::RuneCount(value);
  if (n >= min && (max == 0 || n <= max)) {
    return base::Ok();
  }
  if (max == 0) {
    return base::Error(
        fmt::format("{} must be at least {} character{}", key, min, min == 1 ? "" : "s"));
  }
  if (min == 0) {
    return base::Error(fmt::format("{} must be at most {} characters", key, max));
  }
  return base::Error(fmt::format("{} must be {} to {} characters", key, min, max));
}

base::Status CheckNoControls(std::string_view key, std::string_view value) {
  for (size_t pos = 0; pos < value.size();) {
    const char32_t c = base::DecodeRune(value, pos);
    // C0 and C1 controls are rejected unless IsSpace accepts them. Bidirectional controls are
    // rejected in every case.
    const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
    if ((control && !base::IsSpace(c)) || base::IsBidiControl(c)) {
      return base::Error(fmt::format("{} must not contain control characters", key));
    }
  }
  return base::Ok();
}

base::Status CheckOneOf(std::string_view key, std::string_view value,
                        std::span<const std::string_view> allowed, bool allowEmpty) {
  // With allowEmpty an empty value passes, and the message then begins "empty or"; the message
  // lists every allowed value.
  if ((allowEmpty && value.empty()) ||
      std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
    return base::Ok();
  }
  return base::Error(fmt::format("{} must be {}one of {}", key, allowEmpty ? "empty or " : "",
                                 fmt::join(allowed, ", ")));
}

bool IsURL(std::string_view s) {
  // White space and control characters never stand in a URL unescaped.
  if (std::any_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return false;
  }
  const size_t colon = s.find(':');
  // The scheme must begin with an ASCII letter and be followed by letters, digits, "+", "-" or
  // ".".
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(s[0])) {
    return false;
  }
  for (char c : s.substr(1, colon - 1)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  std::string_view rest = s.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = host.rfind('@');
    return !host.substr(at == std::string_view::npos ? 0 : at + 1).empty();
  }
  // An opaque part ("mailto:a@b") or a fragment makes a URL without a host.
  return (!rest.empty() && rest[0] != '/') || rest.find('#') != std::string_view::npos;
}

}  // namespace apitypes
