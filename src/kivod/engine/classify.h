#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/tag.h"

namespace kivod::wordnet {
class Database;
}  // namespace kivod::wordnet

// Offline tag choice for a note: the user's tags whose words occur in the text.
namespace kivod::classify {

// The words of text for matching: runs of letters, digits and combining marks (any script),
// lower-cased with the simple Unicode case mapping; everything else separates words.
std::vector<std::string> Words(std::string_view text);

// True for common English function words and other words too general to stand for a topic
// ("the", "about", "today", ...); words are given as Words gives them.
bool IsFunctionWord(std::string_view word);

// The ids of the tags that text mentions, at most limit, without repeats.
//
// A tag is mentioned by name when the words of its name, or of its own slug segment (the part
// after the last "/", hyphens and underscores counting as spaces), occur in the text as
// consecutive whole words, in any case. A text word also stands for a tag word when it carries
// a plural "s" or "es" ("meetings" mentions the tag "meeting"), or when both are English words
// with the same Snowball stem that differ only by an inflection ("working", "worked", "works"
// mention "work"; "worker" and "network" do not). So the nested tag "work/proj" is mentioned by
// "proj" (and thus by "work proj"), but not by "work" alone, which mentions its parent. Names
// and segments whose words hold fewer than two letters or digits are never matched.
//
// With a WordNet database, irregular plurals count too ("children" mentions "child"), and a tag
// is also mentioned by a synonym of its name, and by the
// distinctive words of its instructions (not function words nor the usual words of an
// instruction, of three letters or more, known to WordNet as nouns) or their synonyms. Synonyms
// come only from the word's first (most frequent) noun sense, or first sense when it has no
// noun sense, and only those whose own first sense is that same one; none has a word under
// three letters. Last, an "-ing" word of the text that WordNet holds as an activity stands for
// the word its definition opens with, when that names a broader one ("jogging" is "running at
// a jog trot ...", "cycling" "the sport of traveling on a bicycle ...").
//
// Order: mentions by name first, then by a synonym of the name, then by the instructions, then
// by a broader activity; within
// each, the most specific first, that is the deepest in the tree (the most "/" in the slug), then
// the longer matched phrase, then the earlier mention, then the smaller id.
std::vector<int64_t> MatchTags(std::string_view text, const std::vector<domain::Tag>& tags,
                               size_t limit, const wordnet::Database* wordnet = nullptr);

}  // namespace kivod::classify
