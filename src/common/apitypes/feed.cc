/*
 * Validates the body of a feed subscription request and generates its JSON codec from its Fields
 * list.
 */
#include "apitypes/feed.h"

#include <fmt/format.h>

#include "apitypes/limits.h"
#include "base/codec.h"
#include "domain/codec.h"

namespace apitypes {

base::Status CreateFeedSourceRequest::Validate() const {
  // The checks run in order: a missing URL, then the URL form, the title length, the tag count,
  // and each tag's length. Null tags count as none.
  if (url.empty()) {
    return base::Error("url is required");
  }
  if (!IsURL(url)) {
    return base::Error("url must be a URL");
  }
  KIVO_TRY(CheckLength("title", title, 0, kMaxFeedTitleLen));
  const auto& list = domain::OrEmpty(tags);
  if (list.size() > kMaxFeedTags) {
    return base::Error(fmt::format("tags must hold at most {} tags", kMaxFeedTags));
  }
  for (size_t i = 0; i < list.size(); ++i) {
    KIVO_TRY(CheckLength(fmt::format("tags[{}]", i), list[i], 0, kMaxFeedTagLen));
  }
  return base::Ok();
}

KIVO_JSON_FIELDS(CreateFeedSourceRequest)

}  // namespace apitypes
