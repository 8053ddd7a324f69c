#pragma once

#include <string>
#include <string_view>

namespace output {

// text on one line without markup: everything between "<" and its ">" dropped (nesting
// counted, every "<" and ">" dropped), then the words joined with single spaces. Entities
// are not decoded.
std::string oneLineText(std::string_view text);

}  // namespace output
