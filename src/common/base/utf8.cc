/*
 * Decodes and encodes UTF-8 one code point at a time. DecodeRune is the one decoder, and every
 * other function loops over it with a shared position that it always advances by at least one
 * byte. A bad byte gives U+FFFD with an advance of exactly one, while a real encoded U+FFFD takes
 * three bytes, so callers test pos - start == 1 to tell the two apart.
 */
#include "base/utf8.h"

namespace base {

// Reads s[pos] unchecked, so pos must be below s.size(); every loop here keeps that.
char32_t DecodeRune(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len;
  char32_t c;
  char32_t min;
  // The lead byte picks the length and its payload bits: 0xC3 gives len 2 and c = 0x03.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or 0xF8 and above cannot start a sequence.
    ++pos;
    return kReplacementChar;
  }
  if (pos + len > s.size()) {
    // Only one byte is consumed, so the bytes after it are examined again as possible starts.
    ++pos;
    return kReplacementChar;
  }
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacementChar;
    }
    // For "é" (C3 A9): (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it is accepted.
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected one byte at a time.
    ++pos;
    return kReplacementChar;
  }
  pos += len;
  return c;
}

void AppendRune(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A sequence counts once, and each bad byte counts once.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) {
    DecodeRune(s, pos);
  }
  return n;
}

bool ValidUTF8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    // A well-formed EF BF BD also decodes to U+FFFD but advances three bytes, so it passes.
    if (DecodeRune(s, pos) == kReplacementChar && pos - start == 1 &&
        static_cast<unsigned char>(s[start]) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    const char32_t c = DecodeRune(s, pos);
    if (c == kReplacementChar && pos - start == 1) {
      AppendRune(out, kReplacementChar);
    } else {
      // Valid sequences are copied byte for byte, not re-encoded.
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeRune(text, pos);
    if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += '^';
      // ESC (0x1B) becomes '^' plus 0x5B, giving "^[".
      out += static_cast<char>(c + 0x40);
    } else if (c == 0x7f) {
      out += "^?";
    } else if (c >= 0x80 && c < 0xa0) {
      // Only well-formed two-byte C1 sequences reach here; U+009B becomes "M-^[".
      out += "M-^";
      out += static_cast<char>(c - 0x80 + 0x40);
    } else if (IsBidiControl(c)) {
      // Shown by name: obeyed, it would make a title display in an order other than its bytes.
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "<U+";
      // Four hex digits suffice because every bidi control is below U+10000, so U+202E gives
      // "<U+202E>".
      for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xF];
      }
      out += '>';
    } else if (c == kReplacementChar && pos - start == 1) {
      // A stray byte: some terminals read a lone 0x9b as a control sequence introducer.
      AppendRune(out, kReplacementChar);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace base
