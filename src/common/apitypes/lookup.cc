/*
 * Validates the lookup and classifier bodies by code-point length and defines each body's JSON
 * codec from its Fields list.
 */
#include "apitypes/lookup.h"

#include "apitypes/limits.h"
#include "base/codec.h"

namespace apitypes {

base::Status ClassifyRequest::Validate() const {
  // A max of 0 leaves the text with no upper bound, so only the minimum is checked.
  return CheckLength("text", text, kMinClassifyTextLen, 0);
}

base::Status WordLookupRequest::Validate() const {
  return CheckLength("word", word, 1, kMaxWordLen);
}

base::Status GrammarLookupRequest::Validate() const {
  return CheckLength("sentence", sentence, 1, kMaxSentenceLen);
}

KIVO_JSON_FIELDS(ClassifyRequest)
KIVO_JSON_FIELDS(WordLookupRequest)
KIVO_JSON_FIELDS(GrammarLookupRequest)
KIVO_JSON_FIELDS_NAMED(ExplainRequest, "explain request")

}  // namespace apitypes
