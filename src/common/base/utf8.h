#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[pos] and advances pos past it. An invalid or truncated
// sequence gives U+FFFD and advances by one byte, so every bad byte counts as one character.
char32_t DecodeRune(std::string_view s, size_t& pos);

// Appends the UTF-8 form of c.
void AppendRune(std::string& out, char32_t c);

// Number of code points, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

bool ValidUTF8(std::string_view s);

// s with each invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Whether c is one of the explicit bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), which reorder the display of the text after them.
inline bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// text with its control characters shown instead of obeyed: C0 controls other than line feed
// and tab, DEL and C1 controls (ESC and U+009B among them) in caret notation ("^[", "^?",
// "M-^["), the bidirectional controls by name ("<U+202E>"), invalid UTF-8 as U+FFFD. Text from
// outside (the service, a feed) passes through it before it reaches a terminal, so that only the
// program's own escapes drive it.
std::string Visible(std::string_view text);

}  // namespace base
