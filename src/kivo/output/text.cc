/*
 * Turns outside text into plain one-line text. stripMarkup decodes code points and keeps only
 * those outside angle-bracket nesting, and oneLineText collapses the white space of that result
 * into single spaces.
 */
#include "output/text.h"

#include "base/strings.h"
#include "base/utf8.h"

namespace output {

std::string stripMarkup(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  int depth = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = base::DecodeRune(text, pos);
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A stray ">" at depth 0 is dropped without going negative, so "a>b" gives "ab"; an unclosed
      // "<" drops the rest, so "a<b" gives "a".
      if (depth > 0) {
        --depth;
      }
    } else if (depth == 0) {
      base::AppendRune(plain, c);
    }
  }
  return plain;
}

std::string oneLineText(std::string_view text) {
  const std::string plain = stripMarkup(text);
  std::string out;
  // Runs of white space become one space and leading and trailing space goes; " a\n\tb " gives "a
  // b".
  for (std::string_view word : base::Fields(plain)) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

}  // namespace output
