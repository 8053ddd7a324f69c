/*
 * Looks words up in the lexicon tables after trimming and ASCII-lowercasing them, so " The " and
 * "the" find the same rows.
 */
#include "kivod/engine/lexicon.h"

#include <algorithm>
#include <string>

#include "base/strings.h"

namespace kivod::lexicon {

std::span<const Meaning> Meanings(std::string_view word) {
  const std::string key = base::ASCIILower(base::TrimSpace(word));
  auto all = AllMeanings();
  auto first =
      std::find_if(all.begin(), all.end(), [&](const Meaning& m) { return m.word == key; });
  // The span stops at the next word's first row, covering only the adjacent run; with no match,
  // first is end and the span is empty.
  auto last = std::find_if(first, all.end(), [&](const Meaning& m) { return m.word != key; });
  return {first, last};
}

std::string_view Pronunciation(std::string_view word, Accent accent) {
  const std::string key = base::ASCIILower(base::TrimSpace(word));
  for (const auto& s : AllSpoken()) {
    if (s.word == key) {
      return accent == Accent::kAmerican ? s.american : s.british;
    }
  }
  return "";
}

}  // namespace kivod::lexicon
