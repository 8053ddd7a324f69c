/*
 * Escapes text for display and for URL queries. Quote walks the input one UTF-8 sequence at a time
 * with decodeRune and gives named escapes to quotes, backslashes and the common control
 * characters. It keeps printable code points as their original bytes and writes the rest as hex
 * escapes sized to the code point, while a byte that starts no valid sequence is written alone as
 * \xNN. QueryEscape works byte by byte, and EncodeQuery uses it to build escaped key=value pairs.
 */
#include "base/quote.h"

#include <cstdint>

#include <utf8proc.h>

namespace base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Decodes one UTF-8 sequence at the start of s into *cp and returns its length, or 0 when
// the first byte does not begin a valid sequence (overlong forms and surrogates included).
size_t decodeRune(std::string_view s, char32_t* cp) {
  // s must hold at least one byte; Quote calls this only while s is not empty.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  char32_t value = 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only
  // values past 0x10FFFF, so they fail at once.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
    value = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) {
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, which is at least 0x800 and passes; E0
  // 80 80 builds 0, which is below 0x800 and fails as overlong.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *cp = value;
  return len;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space; other spaces, controls,
// format characters, private-use and unassigned code points are escaped.
bool isPrintable(char32_t cp) {
  if (cp == U' ') {
    return true;
  }
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

// Writes the lowest digits nibbles of v in lower-case hex, most significant first: 0x7F with 2
// digits gives "7f".
void appendHex(std::string& out, char32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kLowerHex[(v >> shift) & 0xF];
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    char32_t cp = 0;
    size_t len = decodeRune(s, &cp);
    if (len == 0) {
      // Only one byte is consumed, so a cut-off sequence such as E2 82 comes out as \xe2\x82.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, len);
    s.remove_prefix(len);
    switch (cp) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\a':
        out += "\\a";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintable(cp)) {
      out += raw;
    } else if (cp < 0x80) {
      out += "\\x";
      appendHex(out, cp, 2);
    } else if (cp < 0x10000) {
      out += "\\u";
      appendHex(out, cp, 4);
    } else {
      out += "\\U";
      appendHex(out, cp, 8);
    }
  }
  out += '"';
  return out;
}

// Example: "a b&" gives "a+b%26". Each byte is handled alone, so a multi-byte UTF-8 character
// becomes one %XX per byte.
std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '.' || b == '~') {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0xF];
    }
  }
  return out;
}

std::string EncodeQuery(const QueryValues& v) {
  std::string out;
  // std::map gives the keys in byte order. A key whose value list is empty writes nothing.
  for (const auto& [key, values] : v) {
    std::string k = QueryEscape(key);
    for (const auto& value : values) {
      if (!out.empty()) {
        out += '&';
      }
      out += k;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

}  // namespace base
