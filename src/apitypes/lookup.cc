/*
 * Validates and converts the three one-field bodies for classification, word lookup and grammar
 * analysis. Each FromJSON reads its single string and leaves the decision on failure to
 * Reader::Finish.
 */
#include "apitypes/lookup.h"

#include "apitypes/limits.h"

namespace apitypes {

base::Status ClassifyRequest::Validate() const {
  // The upper bound passed is 0, unlike in the word and sentence checks; the field's own comment
  // in the header gives only a minimum.
  return CheckLength("text", text, kMinClassifyTextLen, 0);
}

base::Json ClassifyRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["text"] = text;
  return j;
}

base::Result<ClassifyRequest> ClassifyRequest::FromJSON(const base::Json& v) {
  ClassifyRequest c;
  base::Reader r(v, "ClassifyRequest");
  r.String("text", c.text);
  KIVO_TRY(r.Finish());
  return c;
}

base::Status WordLookupRequest::Validate() const {
  // The word must be 1 to kMaxWordLen characters long.
  return CheckLength("word", word, 1, kMaxWordLen);
}

base::Json WordLookupRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["word"] = word;
  return j;
}

base::Result<WordLookupRequest> WordLookupRequest::FromJSON(const base::Json& v) {
  WordLookupRequest w;
  base::Reader r(v, "WordLookupRequest");
  r.String("word", w.word);
  KIVO_TRY(r.Finish());
  return w;
}

base::Status GrammarLookupRequest::Validate() const {
  // The sentence must be 1 to kMaxSentenceLen characters long.
  return CheckLength("sentence", sentence, 1, kMaxSentenceLen);
}

base::Json GrammarLookupRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["sentence"] = sentence;
  return j;
}

base::Result<GrammarLookupRequest> GrammarLookupRequest::FromJSON(const base::Json& v) {
  GrammarLookupRequest g;
  base::Reader r(v, "GrammarLookupRequest");
  r.String("sentence", g.sentence);
  KIVO_TRY(r.Finish());
  return g;
}

}  // namespace apitypes
