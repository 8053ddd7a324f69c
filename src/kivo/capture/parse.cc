#include "capture/parse.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace capture {
namespace {

struct KindWord {
  std::string_view word;
  std::string_view kind;
};

// Hashtag words that name a kind.
constexpr std::array<KindWord, 14> kindWords = {{
    {"w", "word"},
    {"word", "word"},
    {"words", "word"},
    {"n", "note"},
    {"note", "note"},
    {"notes", "note"},
    {"s", "note"},
    {"snippet", "note"},
    {"snippets", "note"},
    {"g", "grammar"},
    {"grammar", "grammar"},
    {"t", "todo"},
    {"todo", "todo"},
    {"todos", "todo"},
}};

// The patterns are compiled on first use and live for the whole run. \s and \w are ASCII
// classes; \p{L} and \p{N} are Unicode (UTF-8 mode).

// "#" at the start of the text or after one white-space character (part of the match), then the
// hashtag's word (group 2).
const RE2& hashtagPattern() {
  static const auto* const re = new RE2(R"((^|\s)#([a-zA-Z][\w/:-]*))");
  return *re;
}

// A run of white space other than newlines.
const RE2& blankRunPattern() {
  static const auto* const re = new RE2(R"([^\S\n]+)");
  return *re;
}

// A word that looks like vocabulary: "serendipity", "mother-in-law", "rock'n'roll".
const RE2& wordPattern() {
  static const auto* const re = new RE2(R"(^[a-zA-Z][a-zA-Z'-]+$)");
  return *re;
}

// Characters other than letters and digits at either end.
const RE2& edgePunctPattern() {
  static const auto* const re = new RE2(R"(^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$)");
  return *re;
}

// The kind named by a hashtag word, or "" when it names none.
std::string_view kindOf(std::string_view word) {
  for (const auto& row : kindWords) {
    if (row.word == word) {
      return row.kind;
    }
  }
  return {};
}

// Every line without white space at its ends, then the whole without blank lines at its ends.
std::string trimLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (const std::string_view line : base::Split(text, "\n")) {
    if (!first) {
      out += '\n';
    }
    first = false;
    out.append(base::TrimSpace(line));
  }
  return std::string(base::TrimSpace(out));
}

}  // namespace

Parsed ParseCapture(std::string_view text) {
  Parsed parsed;
  const RE2& hashtag = hashtagPattern();
  const re2::StringPiece input(text.data(), text.size());
  std::string rest;
  rest.reserve(text.size());
  re2::StringPiece match[3];
  size_t pos = 0;
  // Each search starts at an offset into the whole text rather than on a consumed remainder, so
  // that "^" keeps meaning the start of the text: in "#a#b" only "#a" is a hashtag.
  while (pos < text.size() && hashtag.Match(input, pos, input.size(), RE2::UNANCHORED, match, 3)) {
    const auto start = static_cast<size_t>(match[0].data() - input.data());
    rest.append(text.substr(pos, start - pos));
    pos = start + match[0].size();

    std::vector<std::string> parts = base::SplitNonEmpty(
        base::ASCIILower(std::string_view(match[2].data(), match[2].size())), ":");
    if (parts.empty()) {
      continue;
    }
    if (const std::string_view kind = kindOf(parts.front()); !kind.empty()) {
      parsed.kind = Kind(kind);
      if (parts.size() == 1) {
        continue;
      }
      parts.front() = kind;
    }
    parsed.paths.push_back(std::move(parts));
  }
  rest.append(text.substr(pos));

  RE2::GlobalReplace(&rest, blankRunPattern(), " ");
  parsed.body = trimLines(rest);
  return parsed;
}

Kind GuessKind(std::string_view body) {
  const std::vector<std::string_view> words = base::Fields(base::TrimSpace(body));
  if (words.empty() || words.size() > 3) {
    return "note";
  }
  for (const std::string_view w : words) {
    // An invalid byte is neither a letter nor a digit; as U+FFFD the edge pattern sees it so.
    std::string word = base::ToValidUTF8(w);
    RE2::GlobalReplace(&word, edgePunctPattern(), "");
    if (!RE2::PartialMatch(word, wordPattern())) {
      return "note";
    }
  }
  return "word";
}

}  // namespace capture
