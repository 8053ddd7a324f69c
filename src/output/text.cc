/*
 * Flattens markup-bearing text to one line by dropping bracketed spans and collapsing white space.
 */
#include "output/text.h"

#include "base/strings.h"
#include "base/utf8.h"

namespace output {

std::string oneLineText(std::string_view text) {
  std::string bare;
  bare.reserve(text.size());
  int depth = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = base::DecodeRune(text, pos);
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A ">" with no open "<" is dropped without making depth negative, so "a > b" gives "a b".
      if (depth > 0) {
        --depth;
      }
    } else if (depth == 0) {
      base::AppendRune(bare, c);
    }
  }
  std::string out;
  for (std::string_view word : base::Fields(bare)) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

}  // namespace output
