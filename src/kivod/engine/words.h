#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "domain/lookup.h"
#include "kivod/engine/wordnet.h"

// The word lookup's answer, assembled from WordNet for a language learner: the most frequent
// meanings first, each with the relations of its own synset, inflected forms named for what
// they are, and nothing for a word the database does not hold.
namespace kivod::words {

inline constexpr size_t kMaxMeaningsPerPart = 3;  // senses, besides an inflection note
inline constexpr size_t kMaxMeanings = 6;
inline constexpr size_t kMaxSynonyms = 10;
inline constexpr size_t kMaxAntonyms = 10;
inline constexpr size_t kMaxCollocations = 5;
inline constexpr size_t kMaxExampleWords = 15;

// Gives the pronunciation of a word, "" when it has none.
using PronounceFn = std::function<std::string(std::string_view)>;

// word without the spaces and punctuation around it ("take off!" -> "take off", "\"cat\"" ->
// "cat"); the punctuation inside is kept ("o'clock", "well-being").
std::string StripPunctuation(std::string_view word);

// What a learner is told about a form: "past tense of go", "plural of mouse", "comparative of
// good/well"; "" when word (normalized) is no inflection of another lemma of pos, or when the
// only evidence is a detachment rule and word is a lemma of its own (an "evening" is no
// present participle to tell about).
std::string InflectionNote(const wordnet::Database& db, std::string_view word,
                           wordnet::PartOfSpeech pos);

// The lookup's answer for word: every list present. A word the database does not know (after
// the punctuation around it is dropped) has no meanings and no pronunciation, and pronounce is
// not called.
domain::WordResult Lookup(const wordnet::Database& db, std::string_view word,
                          const PronounceFn& pronounce);

}  // namespace kivod::words
