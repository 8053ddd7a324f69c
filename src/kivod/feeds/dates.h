#pragma once

#include <optional>
#include <string_view>

#include "base/time.h"

namespace kivod::feeds {

// Reads a feed's date: RFC 822 ("Mon, 02 Jan 2006 15:04:05 -0700") and RFC 3339
// ("2006-01-02T15:04:05Z") with the variants feeds get wrong: seconds missing, two-digit
// years, zone names (GMT, UT, EST, …), "+0000" or "+00:00", any letter case, a missing or
// wrong day name, an ISO date without zone (taken as UTC). The offset is kept as written.
// nullopt when the text is no date.
std::optional<base::Time> ParseFeedDate(std::string_view text);

}  // namespace kivod::feeds
