#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "domain/lookup.h"
#include "kivod/engine/wordnet.h"

// The word lookup's answer, assembled for a language learner from the lexicon of function
// words and from WordNet: the most frequent meanings first, each with the relations of its own
// synset, inflected forms named for what they are.
namespace kivod::words {

inline constexpr size_t kMaxMeaningsPerPart = 3;  // senses, besides an inflection note
inline constexpr size_t kMaxMeanings = 6;
inline constexpr size_t kMaxSynonyms = 10;  // of each meaning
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

// The lookup's answer for word: every list present. The lexicon's meanings of a function word
// come first (not for a word typed in capitals, "US"), then the database's, at most
// kMaxMeanings in all; senses the database writes with a capital ("He", "IT") are left out when
// word is typed in lower case or is a function word, unless nothing else is left. Each meaning
// carries its own synonyms; the answer's are those of the first meaning that is not an
// inflection note. Every speakable word (IsSpeakableWord, after the punctuation around it is
// dropped) is pronounced, known or not; a word nobody holds has no meanings.
domain::WordResult Lookup(const wordnet::Database& db, std::string_view word,
                          const PronounceFn& pronounce);

}  // namespace kivod::words
