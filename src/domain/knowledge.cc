/*
 * Defines KnowledgeDoc's JSON conversion through the KIVO_JSON_FIELDS macro.
 */
#include "domain/knowledge.h"

#include "base/codec.h"

namespace domain {

KIVO_JSON_FIELDS(KnowledgeDoc)

}  // namespace domain
