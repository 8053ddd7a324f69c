/*
 * Expands the JSON field macro for each language-model answer type.
 */
#include "domain/lookup.h"

#include "base/codec.h"

namespace domain {

KIVO_JSON_FIELDS(WordMeaning)
KIVO_JSON_FIELDS(WordResult)
KIVO_JSON_FIELDS(GrammarResult)
KIVO_JSON_FIELDS(ClassifyResult)
KIVO_JSON_FIELDS(BehaviorResult)

}  // namespace domain
