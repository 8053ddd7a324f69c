/*
 * Validates the title length of knowledge create and update requests and generates their JSON
 * codecs.
 */
#include "apitypes/knowledge.h"

#include "apitypes/limits.h"
#include "base/codec.h"

namespace apitypes {

base::Status CreateKnowledgeRequest::Validate() const {
  return CheckLength("title", title, 1, kMaxKnowledgeTitleLen);
}

base::Status UpdateKnowledgeRequest::Validate() const {
  // An absent title passes; a given one may not be empty.
  if (title) {
    return CheckLength("title", *title, 1, kMaxKnowledgeTitleLen);
  }
  return base::Ok();
}

KIVO_JSON_FIELDS(CreateKnowledgeRequest)
KIVO_JSON_FIELDS(UpdateKnowledgeRequest)

}  // namespace apitypes
