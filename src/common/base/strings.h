#pragma once

#include <set>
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

// The parts of s between occurrences of sep, without the empty ones. An empty sep does not
// split.
std::vector<std::string> SplitNonEmpty(std::string_view s, std::string_view sep);

// The parts joined with sep between each two.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// s cut after its first n code points; unchanged when not longer.
std::string Truncate(std::string_view s, size_t n);

// s with every letter replaced by its upper-case form, code point by code point.
std::string ToUpper(std::string_view s);

// s with the ASCII letters A to Z in lower case and every other byte as it is: for protocol
// words (header names, media types, charset names).
std::string ASCIILower(std::string_view s);

// a and b alike but for the case of ASCII letters.
bool ASCIIEqualFold(std::string_view a, std::string_view b);

// s starts with prefix, the case of ASCII letters aside.
bool ASCIIStartsWithFold(std::string_view s, std::string_view prefix);

// Appends text to out with &, < and > as HTML character references, and " too when the text
// is an attribute's value.
void AppendHTMLEscaped(std::string& out, std::string_view text, bool attribute);

// items without repeats, first occurrences in order.
template <typename T>
std::vector<T> Dedupe(const std::vector<T>& items) {
  std::vector<T> out;
  std::set<T> seen;
  for (const auto& item : items) {
    if (seen.insert(item).second) {
      out.push_back(item);
    }
  }
  return out;
}

}  // namespace base
