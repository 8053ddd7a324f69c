/*
 * Checks, writes and reads the body that adds a feed source. Validation runs in a fixed order: url
 * presence, url form, title length, tag count, then each tag's length.
 */
#include "apitypes/feed.h"

#include <fmt/format.h>

#include "apitypes/limits.h"
#include "domain/codec.h"

namespace apitypes {

base::Status CreateFeedSourceRequest::Validate() const {
  // An empty url gets its own message before the format check runs.
  if (url.empty()) {
    return base::Error("url is required");
  }
  if (!IsURL(url)) {
    return base::Error("url must be a URL");
  }
  KIVO_TRY(CheckLength("title", title, 0, kMaxFeedTitleLen));
  const auto& list = domain::OrEmpty(tags);
  // The tag count is checked before any tag's length, so too many tags reports the count even when
  // some tags are also too long.
  if (list.size() > kMaxFeedTags) {
    return base::Error(fmt::format("tags must hold at most {} tags", kMaxFeedTags));
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // The field name carries the index, so the third tag reports as "tags[2]".
    KIVO_TRY(CheckLength(fmt::format("tags[{}]", i), list[i], 0, kMaxFeedTagLen));
  }
  return base::Ok();
}

base::Json CreateFeedSourceRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["url"] = url;
  j["title"] = title;
  j["tags"] = domain::ListJSON(tags);
  return j;
}

base::Result<CreateFeedSourceRequest> CreateFeedSourceRequest::FromJSON(const base::Json& v) {
  CreateFeedSourceRequest c;
  base::Reader r(v, "CreateFeedSourceRequest");
  r.String("url", c.url);
  r.String("title", c.title);
  domain::ReadList(r, "tags", c.tags);
  KIVO_TRY(r.Finish());
  return c;
}

}  // namespace apitypes
