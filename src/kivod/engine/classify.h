#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/tag.h"

// Offline tag choice for a note: the user's tags whose words occur in the text.
namespace kivod::classify {

// The words of text for matching: runs of letters, digits and combining marks (any script),
// lower-cased with the simple Unicode case mapping; everything else separates words.
std::vector<std::string> Words(std::string_view text);

// The ids of the tags that text mentions, at most limit, without repeats.
//
// A tag is mentioned when the words of its name, or of its own slug segment (the part after
// the last "/", hyphens and underscores counting as spaces), occur in the text as consecutive
// whole words, in any case; the last word may also carry a plural "s" or "es" ("meetings"
// mentions the tag "meeting"). So the nested tag "work/proj" is mentioned by "proj" (and thus
// by "work proj"), but not by "work" alone, which mentions its parent. Names and segments
// whose words hold fewer than two letters or digits are never matched.
//
// Order: the most specific first, that is the deepest in the tree (the most "/" in the
// slug), then the longer matched phrase, then the earlier mention, then the smaller id.
std::vector<int64_t> MatchTags(std::string_view text, const std::vector<domain::Tag>& tags,
                               size_t limit);

}  // namespace kivod::classify
