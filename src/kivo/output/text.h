#pragma once

#include <string>
#include <string_view>

// Plain-text forms of outside text for one-line static output.
namespace output {

// text without markup: every "<" opens and every ">" closes a nesting depth, both are
// dropped, and code points are kept only at depth 0 (invalid UTF-8 as U+FFFD).
std::string stripMarkup(std::string_view text);

// text on one line without markup: every "<" opens and every ">" closes a nesting depth,
// both are dropped, and code points are kept only at depth 0 (invalid UTF-8 as U+FFFD);
// the rest split at runs of white space and joined with single spaces. Entities are left
// as they are.
std::string oneLineText(std::string_view text);

}  // namespace output
