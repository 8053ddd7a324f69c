/*
 * Implements Tag::HasBehavior and expands the JSON field macro for Tag and EntryTag.
 */
#include "domain/tag.h"

#include "base/codec.h"
#include "base/strings.h"

namespace domain {

bool Tag::HasBehavior() const {
  return !base::TrimSpace(instructions).empty();
}

KIVO_JSON_FIELDS(Tag)
KIVO_JSON_FIELDS(EntryTag)

}  // namespace domain
