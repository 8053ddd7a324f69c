/*
 * Checks entry kinds by exact, case-sensitive search of kEntryKinds, and expands the JSON field
 * macro for four record types.
 */
#include "domain/entry.h"

#include <algorithm>

#include "base/codec.h"

namespace domain {

bool IsEntryKind(std::string_view kind) {
  return std::find(kEntryKinds.begin(), kEntryKinds.end(), kind) != kEntryKinds.end();
}

KIVO_JSON_FIELDS(Block)
KIVO_JSON_FIELDS(Entry)
KIVO_JSON_FIELDS_NAMED(Occurrence, "occurrence")
KIVO_JSON_FIELDS_NAMED(EntryHit, "search hit")

}  // namespace domain
