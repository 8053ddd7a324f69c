/*
 * Checks PathPattern::Match against a table of pattern, path and expected result: a match yields
 * the captured {name} values in order, and a path that does not fit yields no value. Literal
 * segments must match whole. An {id} segment takes only a non-empty run of digits, kept as text
 * with any leading zeros. A trailing slash or a missing leading slash never matches.
 */
#include "kivod/http/path.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivod {
namespace {

TEST(PathPatternTest, MatchesWholeSegmentsAndDigitIDs) {
  using Values = std::vector<std::string>;
  // An empty optional means no match, which differs from Values{}, a match that captured nothing.
  const std::optional<Values> kNoMatch;
  struct Case {
    const char* pattern;
    const char* path;
    std::optional<Values> want;
  } cases[] = {
      {"/v1/tags", "/v1/tags", Values{}},
      {"/v1/tags", "/v1/tags/", kNoMatch},
      {"/v1/tags", "/v1/tag", kNoMatch},
      {"/v1/tags", "/v1/tagsx", kNoMatch},
      {"/v1/tags", "v1/tags", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/42", Values{"42"}},
      {"/v1/tags/{id}", "/v1/tags/007", Values{"007"}},
      // Ids too long for 64 bits still match: the handler answers that no record has them.
      {"/v1/tags/{id}", "/v1/tags/99999999999999999999999", Values{"99999999999999999999999"}},
      {"/v1/tags/{id}", "/v1/tags/", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/-1", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/1a", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/abc", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/1/", kNoMatch},
      {"/v1/tags/{id}", "/v1/tags/1/2", kNoMatch},
      {"/v1/entries/{id}", "/v1/entries/search", kNoMatch},
      {"/v1/entries/{id}/tags", "/v1/entries/5/tags", Values{"5"}},
      {"/v1/entries/{id}/tags", "/v1/entries/5/tag", kNoMatch},
      {"/v1/a/{x}/b/{y}", "/v1/a/1/b/22", Values{"1", "22"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    EXPECT_EQ(PathPattern(c.pattern).Match(c.path), c.want);
  }
}

}  // namespace
}  // namespace kivod
