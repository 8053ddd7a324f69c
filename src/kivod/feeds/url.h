#pragma once

#include <string>
#include <string_view>

namespace kivod::feeds {

// ref made absolute against base. An absolute ref ("https:", "mailto:", "tag:") is returned
// as given; a relative one that cannot be resolved (no usable base) is returned trimmed.
std::string ResolveURL(std::string_view base, std::string_view ref);

}  // namespace kivod::feeds
