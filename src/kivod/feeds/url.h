#pragma once

#include <string>
#include <string_view>

namespace kivod::feeds {

// ref made absolute against base. An absolute ref ("https:", "mailto:", "tag:") is returned
// as given; a relative one that cannot be resolved (no usable base) is returned trimmed.
std::string ResolveURL(std::string_view base, std::string_view ref);

// url starts with "http://" or "https://", the scheme in any case.
bool HasWebScheme(std::string_view url);

}  // namespace kivod::feeds
