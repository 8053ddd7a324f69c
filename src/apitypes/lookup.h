#pragma once

#include <string>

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

}  // namespace apitypes
