/*
 * Validates the name in tag creation and update bodies; KIVO_JSON_FIELDS supplies the JSON
 * conversion for both.
 */
#include "apitypes/tag.h"

#include "apitypes/limits.h"
#include "base/codec.h"

namespace apitypes {

base::Status CreateTagRequest::Validate() const {
  return CheckLength("name", name, 1, kMaxTagNameLen);
}

base::Status UpdateTagRequest::Validate() const {
  // An update without a name passes; a name that is given must be 1 to kMaxTagNameLen long.
  if (name) {
    return CheckLength("name", *name, 1, kMaxTagNameLen);
  }
  return base::Ok();
}

KIVO_JSON_FIELDS(CreateTagRequest)
KIVO_JSON_FIELDS(UpdateTagRequest)

}  // namespace apitypes
