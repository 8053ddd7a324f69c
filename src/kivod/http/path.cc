#include "kivod/http/path.h"

namespace kivod {
namespace {

// The segments of a path or pattern: what lies between its slashes, the empty text before a
// leading slash included, so that "/a" and "a" differ.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    auto slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) {
      return out;
    }
    s.remove_prefix(slash + 1);
  }
}

bool allDigits(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern) {
  for (std::string_view part : split(pattern)) {
    if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      segments_.push_back({"", true});
    } else {
      segments_.push_back({std::string(part), false});
    }
  }
}

std::optional<std::vector<std::string>> PathPattern::Match(std::string_view path) const {
  std::vector<std::string_view> parts = split(path);
  if (parts.size() != segments_.size()) {
    return std::nullopt;
  }
  std::vector<std::string> values;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (segments_[i].digits) {
      if (!allDigits(parts[i])) {
        return std::nullopt;
      }
      values.emplace_back(parts[i]);
    } else if (parts[i] != segments_[i].literal) {
      return std::nullopt;
    }
  }
  return values;
}

}  // namespace kivod
