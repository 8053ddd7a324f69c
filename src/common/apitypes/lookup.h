#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

// Bodies of the service's language-model endpoints.
namespace apitypes {

// The body of the classifier: the note whose tags the service chooses.
struct ClassifyRequest {
  std::string text;  // required; at least kMinClassifyTextLen characters

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<ClassifyRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("text", self.text);
  }

  friend bool operator==(const ClassifyRequest&, const ClassifyRequest&) = default;
};

// The body of the word lookup.
struct WordLookupRequest {
  std::string word;  // required; 1 to kMaxWordLen characters

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<WordLookupRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("word", self.word);
  }

  friend bool operator==(const WordLookupRequest&, const WordLookupRequest&) = default;
};

// The body of the grammar analysis.
struct GrammarLookupRequest {
  std::string sentence;  // required; 1 to kMaxSentenceLen characters

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<GrammarLookupRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("sentence", self.sentence);
  }

  friend bool operator==(const GrammarLookupRequest&, const GrammarLookupRequest&) = default;
};

// The body of a behavior run: the tags whose behaviors run on input, and the entry it is for.
struct ExplainRequest {
  std::vector<int64_t> tag_ids;  // always written, even when empty
  std::string input;
  std::optional<int64_t> entry_id;  // left out when not given

  base::Json ToJSON() const;
  static base::Result<ExplainRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("tag_ids", self.tag_ids, base::kKeepEmpty);
    v("input", self.input);
    v("entry_id", self.entry_id, base::kOmitEmpty);
  }

  friend bool operator==(const ExplainRequest&, const ExplainRequest&) = default;
};

}  // namespace apitypes
