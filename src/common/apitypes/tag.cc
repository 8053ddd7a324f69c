#include "apitypes/tag.h"

#include "apitypes/limits.h"
#include "base/codec.h"

namespace apitypes {

namespace {

// A tag's name becomes its slug, which every client prints: it must be printable text.
base::Status checkName(std::string_view name) {
  KIVO_TRY(CheckLength("name", name, 1, kMaxTagNameLen));
  return CheckNoControls("name", name);
}

}  // namespace

base::Status CreateTagRequest::Validate() const {
  return checkName(name);
}

base::Status UpdateTagRequest::Validate() const {
  if (name) {
    return checkName(*name);
  }
  return base::Ok();
}

KIVO_JSON_FIELDS(CreateTagRequest)
KIVO_JSON_FIELDS(UpdateTagRequest)

}  // namespace apitypes
