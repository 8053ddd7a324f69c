#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/records.h"

namespace capture {

// "Running #SLUG" for the attached tag with the longest slug among those whose behavior
// applies; "Running tag behavior" when there is none or the tag list is unknown.
std::string behaviorLabel(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids);

}  // namespace capture
