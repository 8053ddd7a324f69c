#include "kivod/engine/classify.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include <utf8proc.h>

#include "base/utf8.h"

namespace kivod::classify {
namespace {

bool isWordRune(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

// The slug's own segment: the part after the last "/".
std::string_view ownSegment(std::string_view slug) {
  size_t slash = slug.rfind('/');
  return slash == std::string_view::npos ? slug : slug.substr(slash + 1);
}

size_t runeTotal(const std::vector<std::string>& words) {
  size_t n = 0;
  for (const auto& w : words) {
    n += base::RuneCount(w);
  }
  return n;
}

// True when the text word stands for the tag word: the same, or with a plural ending.
bool sameWord(const std::string& text, const std::string& tag, bool last) {
  if (text == tag) {
    return true;
  }
  if (!last || text.size() <= tag.size() || !text.starts_with(tag)) {
    return false;
  }
  std::string_view rest = std::string_view(text).substr(tag.size());
  return rest == "s" || rest == "es";
}

// The index of the first place where phrase occurs in words, or npos.
size_t find(const std::vector<std::string>& words, const std::vector<std::string>& phrase) {
  if (phrase.empty() || phrase.size() > words.size()) {
    return std::string::npos;
  }
  for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
    bool all = true;
    for (size_t j = 0; j < phrase.size() && all; ++j) {
      all = sameWord(words[i + j], phrase[j], j + 1 == phrase.size());
    }
    if (all) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = base::DecodeRune(text, pos);
    if (isWordRune(c)) {
      base::AppendRune(word,
                       static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) {
    out.push_back(std::move(word));
  }
  return out;
}

std::vector<int64_t> MatchTags(std::string_view text, const std::vector<domain::Tag>& tags,
                               size_t limit) {
  const auto words = Words(text);
  // (-depth, -phrase words, -phrase runes, position, id): smaller sorts first.
  using Key = std::tuple<int64_t, int64_t, int64_t, size_t, int64_t>;
  std::vector<Key> found;
  std::set<int64_t> seen;
  for (const auto& tag : tags) {
    if (seen.contains(tag.id)) {
      continue;
    }
    std::optional<Key> best;
    for (const auto& phrase : {Words(tag.name), Words(ownSegment(tag.slug))}) {
      size_t runes = runeTotal(phrase);
      if (runes < 2) {
        continue;
      }
      size_t at = find(words, phrase);
      if (at == std::string::npos) {
        continue;
      }
      auto depth = static_cast<int64_t>(std::count(tag.slug.begin(), tag.slug.end(), '/'));
      Key key{-depth, -static_cast<int64_t>(phrase.size()), -static_cast<int64_t>(runes), at,
              tag.id};
      if (!best || key < *best) {
        best = key;
      }
    }
    if (best) {
      seen.insert(tag.id);
      found.push_back(*best);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<int64_t> out;
  for (size_t i = 0; i < found.size() && i < limit; ++i) {
    out.push_back(std::get<4>(found[i]));
  }
  return out;
}

}  // namespace kivod::classify
