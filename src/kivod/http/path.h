#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivod {

// A route's path pattern such as "/v1/entries/{id}/tags": literal segments, and "{name}"
// segments that match a whole segment of one or more ASCII digits (the ids of records).
class PathPattern {
 public:
  explicit PathPattern(std::string_view pattern);

  // The texts of the "{name}" segments in order when path matches as a whole, else nullopt.
  std::optional<std::vector<std::string>> Match(std::string_view path) const;

 private:
  struct Segment {
    std::string literal;
    bool digits = false;  // a "{name}" segment
  };
  std::vector<Segment> segments_;
};

}  // namespace kivod
