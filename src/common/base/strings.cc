/*
 * Text helpers over byte strings read as UTF-8. The white-space functions decode one code point at
 * a time with DecodeRune, which moves pos past what it reads, and test each code point with
 * IsSpace. They return views into the input, so the input must outlive the result. Split and
 * SplitNonEmpty cut at a byte separator, and the ASCII functions change or compare only the bytes
 * A to Z.
 */
#include "base/strings.h"

#include <algorithm>

#include <utf8proc.h>

#include "base/utf8.h"

namespace base {

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    // U+0085 is a control character, not a separator, so it is listed here by hand, and so is
    // U+00A0.
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  // Below 0x80 only the characters listed above count.
  if (c < 0x80) {
    return false;
  }
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < s.size();) {
    const size_t at = pos;
    // A word ends at the byte where the space's code point begins. Example: "  a bc " gives "a"
    // and "bc".
    if (IsSpace(DecodeRune(s, pos))) {
      if (start != std::string_view::npos) {
        words.push_back(s.substr(start, at - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) {
    words.push_back(s.substr(start));
  }
  return words;
}

std::string_view TrimSpace(std::string_view s) {
  size_t begin = s.size();
  size_t end = 0;
  for (size_t pos = 0; pos < s.size();) {
    const size_t at = pos;
    if (!IsSpace(DecodeRune(s, pos))) {
      // begin keeps the first non-space offset, and end moves past each non-space code point found
      // later. For " x " that gives 1 and 2. For empty or all-space text begin stays at the size,
      // above end, and the result is empty.
      begin = std::min(begin, at);
      end = pos;
    }
  }
  return begin >= end ? std::string_view() : s.substr(begin, end - begin);
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  if (sep.empty()) {
    // Every position would match an empty separator.
    parts.push_back(s);
    return parts;
  }
  size_t start = 0;
  // Each search starts after the previous match, so "a,,b" split at "," gives "a", "" and "b".
  for (size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + sep.size()) {
    parts.push_back(s.substr(start, at - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<std::string> SplitNonEmpty(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  // Treats an empty separator the way Split does, except that an empty s gives no parts.
  if (sep.empty()) {
    if (!s.empty()) {
      parts.emplace_back(s);
    }
    return parts;
  }
  for (const std::string_view part : Split(s, sep)) {
    if (!part.empty()) {
      parts.emplace_back(part);
    }
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += sep;
    }
    out += parts[i];
  }
  return out;
}

std::string Truncate(std::string_view s, size_t n) {
  size_t pos = 0;
  // Stepping by code points keeps the cut on a sequence boundary; n of 0 gives an empty string.
  for (size_t count = 0; count < n && pos < s.size(); ++count) {
    DecodeRune(s, pos);
  }
  return std::string(s.substr(0, pos));
}

std::string ASCIILower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool ASCIIEqualFold(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size check comes first because std::equal with three iterators reads as many bytes from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool ASCIIStartsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ASCIIEqualFold(s.substr(0, prefix.size()), prefix);
}

void AppendHTMLEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

std::string ToUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = DecodeRune(s, pos);
    // utf8proc_toupper maps one code point to exactly one, so a letter whose upper case is several
    // characters keeps a one-character mapping. The byte length can still change, so reserve is
    // only a first guess.
    AppendRune(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

}  // namespace base
