/*
 * Validates the bodies of entry create and update requests against fixed lists of allowed values,
 * and generates their JSON codecs from each type's Fields list. Failures come back as Status
 * errors that name the offending field.
 */
#include "apitypes/entry.h"

#include <fmt/format.h>

#include "apitypes/limits.h"
#include "base/codec.h"
#include "domain/codec.h"
#include "domain/entry.h"

namespace apitypes {

base::Status BlockInput::Validate() const {
  return CheckOneOf("block_type", block_type, kBlockTypes);
}

base::Status CreateEntryRequest::Validate() const {
  KIVO_TRY(CheckOneOf("kind", kind, domain::kEntryKinds));
  const auto& list = domain::OrEmpty(blocks);
  // Null blocks count as none. An error is prefixed with its index, for example
  // "blocks[2].block_type must be one of …".
  for (size_t i = 0; i < list.size(); ++i) {
    if (auto st = list[i].Validate(); !st) {
      return base::Error(fmt::format("blocks[{}].{}", i, st.error().Message()));
    }
  }
  // The trailing true lets an empty tag_source pass.
  return CheckOneOf("tag_source", tag_source, kTagSources, true);
}

base::Status UpdateEntryRequest::Validate() const {
  // Only kind is checked, and only when it is given.
  if (kind) {
    return CheckOneOf("kind", *kind, domain::kEntryKinds);
  }
  return base::Ok();
}

KIVO_JSON_FIELDS(BlockInput)
KIVO_JSON_FIELDS(CreateEntryRequest)
KIVO_JSON_FIELDS(UpdateEntryRequest)

}  // namespace apitypes
