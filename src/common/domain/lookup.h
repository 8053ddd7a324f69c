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
  // The words that mean the same in this meaning. Written only when present: the answers of
  // services that give none (and the payloads stored from them) have no such member.
  std::optional<std::vector<std::string>> synonyms = std::nullopt;

  base::Json ToJSON() const;
  static base::Result<WordMeaning> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("part_of_speech", self.part_of_speech);
    v("definition", self.definition);
    v("synonyms", self.synonyms, base::kOmitEmpty);
  }

  friend bool operator==(const WordMeaning&, const WordMeaning&) = default;
};

// The word lookup's answer, also the stored word payload. Every key is written; a list the
// lookup did not provide is nullopt and written as null. synonyms are the word's; where the
// meanings carry their own, they are the first meaning's.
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

// The answer of a tag behavior: what it wrote for the user and what it read on the way.
struct BehaviorResult {
  std::string result;
  std::string tag_slug;  // the tag whose behavior ran
  std::optional<std::vector<std::string>>
      tool_calls;      // what it read, in order; null when none sent
  bool saved = false;  // whether the behavior stored anything

  const std::string& Answer() const { return result; }
  const std::string& Tag() const { return tag_slug; }
  // The tool calls, none when the service sent none.
  std::vector<std::string> Tools() const { return tool_calls.value_or(std::vector<std::string>{}); }

  base::Json ToJSON() const;
  static base::Result<BehaviorResult> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("result", self.result);
    v("tag_slug", self.tag_slug);
    v("tool_calls", self.tool_calls);
    v("saved", self.saved);
  }

  friend bool operator==(const BehaviorResult&, const BehaviorResult&) = default;
};

}  // namespace domain
