#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Unicode white space: ASCII space, tab, newline, vertical tab, form feed, carriage return,
// U+0085, U+00A0 and the space and separator categories.
bool IsSpace(char32_t c);

// s without white space at both ends.
std::string_view TrimSpace(std::string_view s);

// The words of s: split at runs of white space, no empty words.
std::vector<std::string_view> Fields(std::string_view s);

// Splits s at every sep; n pieces for n-1 separators (an empty s gives one empty piece, an
// empty sep the whole of s).
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

}  // namespace base
