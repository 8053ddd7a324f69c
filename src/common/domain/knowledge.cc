/*
 * Expands the JSON field macro for the two knowledge record types.
 */
#include "domain/knowledge.h"

#include "base/codec.h"

namespace domain {

KIVO_JSON_FIELDS(KnowledgeDoc)
KIVO_JSON_FIELDS(KnowledgeHit)

}  // namespace domain
