#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "client/client.h"
#include "domain/records.h"
#include "output/behavior.h"

namespace capture {

// The service's answer after running a tag behavior.
struct BehaviorResult : output::BehaviorAnswer {
  std::string result;
  std::string tag_slug;
  std::optional<std::vector<std::string>> tool_calls;  // null when the service sent none
  bool saved = false;

  std::string Answer() const override { return result; }
  std::string Tag() const override { return tag_slug; }
  std::vector<std::string> Tools() const override {
    return tool_calls.value_or(std::vector<std::string>{});
  }

  base::Json ToJSON() const;
  static base::Result<BehaviorResult> FromJSON(const base::Json& v);
};

// Asks the service to run the behaviors of the entry's tags on input.
base::Result<BehaviorResult> RunBehavior(const base::Context& ctx, client::Client& c,
                                         const std::vector<int64_t>& tagIDs,
                                         const std::string& input, std::optional<int64_t> entryID);

// "Running #SLUG" for the attached tag with the longest slug among those whose behavior
// applies; "Running tag behavior" when there is none or the tag list is unknown.
std::string behaviorLabel(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids);

}  // namespace capture
