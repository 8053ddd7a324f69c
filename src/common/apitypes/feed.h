#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

namespace apitypes {

// The body of "POST /v1/feeds": a subscription.
struct CreateFeedSourceRequest {
  std::string url;    // required; a URL
  std::string title;  // at most kMaxFeedTitleLen characters; may be empty
  std::optional<std::vector<std::string>> tags;  // nullopt (null) when none were given

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<CreateFeedSourceRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("url", self.url);
    v("title", self.title);
    v("tags", self.tags);
  }

  friend bool operator==(const CreateFeedSourceRequest&, const CreateFeedSourceRequest&) = default;
};

}  // namespace apitypes
