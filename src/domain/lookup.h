#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"

// Answers of the service's language-model endpoints.
namespace domain {

// One meaning of a looked-up word.
struct WordMeaning {
  std::string part_of_speech;
  std::string definition;

  base::Json ToJSON() const;
  static base::Result<WordMeaning> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("part_of_speech", self.part_of_speech);
    v("definition", self.definition);
  }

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

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("pronunciation", self.pronunciation);
    v("meanings", self.meanings);
    v("example", self.example);
    v("collocations", self.collocations);
    v("synonyms", self.synonyms);
    v("antonyms", self.antonyms);
  }

  friend bool operator==(const WordResult&, const WordResult&) = default;
};

// The grammar analysis of a sentence.
struct GrammarResult {
  std::string structure_name;  // the name of the grammatical structure
  std::string explanation;
  std::optional<std::vector<std::string>> examples;  // nullopt is null

  base::Json ToJSON() const;
  static base::Result<GrammarResult> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("structure_name", self.structure_name);
    v("explanation", self.explanation);
    v("examples", self.examples);
  }

  friend bool operator==(const GrammarResult&, const GrammarResult&) = default;
};

// The classifier's answer: the tags it chose for a note.
struct ClassifyResult {
  std::optional<std::vector<int64_t>> tag_ids;  // nullopt is null

  base::Json ToJSON() const;
  static base::Result<ClassifyResult> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("tag_ids", self.tag_ids);
  }

  friend bool operator==(const ClassifyResult&, const ClassifyResult&) = default;
};

}  // namespace domain
