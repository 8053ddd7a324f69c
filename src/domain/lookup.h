#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/codec.h"

// Answers of the service's language-model endpoints.
namespace domain {

// One meaning of a looked-up word.
struct WordMeaning {
  std::string part_of_speech;
  std::string definition;

  base::Json ToJSON() const;
  static base::Result<WordMeaning> FromJSON(const base::Json& v);

  friend bool operator==(const WordMeaning&, const WordMeaning&) = default;
};

// The word lookup's answer, also the stored word payload. Every key is written; a list the
// lookup did not provide is nullopt and written as null.
struct WordResult {
  std::string pronunciation;
  std::optional<std::vector<WordMeaning>> meanings;
  std::string example;
  std::optional<std::vector<std::string>> collocations;
  std::optional<std::vector<std::string>> synonyms;
  std::optional<std::vector<std::string>> antonyms;

  base::Json ToJSON() const;
  static base::Result<WordResult> FromJSON(const base::Json& v);

  friend bool operator==(const WordResult&, const WordResult&) = default;
};

// The grammar analysis of a sentence.
struct GrammarResult {
  std::string structure_name;  // the name of the grammatical structure
  std::string explanation;
  std::optional<std::vector<std::string>> examples;  // nullopt is null

  base::Json ToJSON() const;
  static base::Result<GrammarResult> FromJSON(const base::Json& v);

  friend bool operator==(const GrammarResult&, const GrammarResult&) = default;
};

// The classifier's answer: the tags it chose for a note.
struct ClassifyResult {
  std::optional<std::vector<int64_t>> tag_ids;  // nullopt is null

  base::Json ToJSON() const;
  static base::Result<ClassifyResult> FromJSON(const base::Json& v);

  friend bool operator==(const ClassifyResult&, const ClassifyResult&) = default;
};

}  // namespace domain
