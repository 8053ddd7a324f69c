#pragma once

#include <array>
#include <span>
#include <string_view>

#include "kivod/engine/llm.h"

// The words learners meet most and WordNet leaves out or gets wrong for them: articles,
// pronouns, determiners, prepositions, conjunctions, auxiliaries and modals, each meaning
// written in plain words with an example; and how dictionaries print the pronunciation of
// those that have weak forms. Both are tables of data (lexicon_data.cc).
namespace kivod::lexicon {

// One meaning of a function word.
struct Meaning {
  std::string_view word;  // lower case
  std::string_view part_of_speech;
  std::string_view definition;
  std::string_view example;                    // holds the word
  std::array<std::string_view, 3> synonyms{};  // in this meaning; unused places empty
};

// A function word's pronunciation in each accent, as dictionaries print it: the strong form
// first, then the weak ones ("/ænd, ənd/"); "" where espeak-ng's own is the dictionaries'.
struct Spoken {
  std::string_view word;  // lower case
  std::string_view british;
  std::string_view american;
};

// The whole tables: the meanings of a word on adjacent rows, the most common first.
std::span<const Meaning> AllMeanings();
std::span<const Spoken> AllSpoken();

// The meanings of word (trimmed; any ASCII case), the most common first; empty when the
// lexicon does not hold it.
std::span<const Meaning> Meanings(std::string_view word);

// The dictionaries' pronunciation of word (trimmed; any ASCII case) in accent, weak forms
// after the strong one; "" when the table has none for that accent.
std::string_view Pronunciation(std::string_view word, Accent accent);

}  // namespace kivod::lexicon
