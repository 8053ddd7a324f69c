/*
 * Checks JSON text for well-formedness without building values or recursing, and slices a
 * top-level object into the raw text of its members. Scanner holds the text and one read position,
 * and every method advances that position. string, number, literal and scalar each read one token;
 * value walks a whole value and keeps its open containers on a character stack; memberKey reads a
 * key and its colon. ScanObject first runs value over the whole object, then walks the members
 * again with a copy of the scanner taken at the opening brace. CompactRaw works on its own, byte
 * by byte, and does not validate.
 */
#include "base/jsonscan.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base {
namespace {

// JSON allows only these four bytes between tokens, so any other space character is an error where
// a token is due.
bool isWS(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of one hex digit, or -1 for any other character, which hex4 treats as an error.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A validating walk over JSON text that never recurses.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void skipWS() {
    while (pos_ < s_.size() && isWS(s_[pos_])) {
      ++pos_;
    }
  }
  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }
  size_t pos() const { return pos_; }

  // Errors give the byte offset of pos_, or say the input ended when pos_ is past the last byte;
  // what names the token that was expected.
  Error fail(std::string_view what) const {
    if (atEnd()) {
      return Error(fmt::format("unexpected end of JSON input ({})", what));
    }
    return Error(fmt::format("invalid character at offset {} ({})", pos_, what));
  }

  // A string token; its decoded text goes to out when out is given.
  Status string(std::string* out) {
    if (peek() != '"') {
      return fail("expected a string");
    }
    ++pos_;
    // Raw bytes are copied as they stand, so UTF-8 inside a string is not checked here; only bytes
    // below 0x20 are refused.
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return base::Ok();
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character in string");
      }
      if (c != '\\') {
        if (out != nullptr) {
          out->push_back(c);
        }
        ++pos_;
        continue;
      }
      ++pos_;
      const char e = peek();
      static constexpr std::string_view kSimple = "\"\\/bfnrt";
      static constexpr std::string_view kDecoded = "\"\\/\b\f\n\r\t";
      // At the end of input peek gives '\0', which falls through to the invalid-escape failure,
      // and fail then reports the end of input.
      if (auto i = kSimple.find(e); e != '\0' && i != std::string_view::npos) {
        if (out != nullptr) {
          out->push_back(kDecoded[i]);
        }
        ++pos_;
      } else if (e == 'u') {
        ++pos_;
        char32_t cp = 0;
        KIVO_TRY(hex4(cp));
        // A high surrogate followed by an escaped low one makes one code point.
        if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
          const size_t save = pos_;
          pos_ += 2;
          char32_t low = 0;
          KIVO_TRY(hex4(low));
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = save;
          }
        }
        if (out != nullptr) {
          // A surrogate left unpaired, high or low, is written as kReplacementChar rather than as
          // the UTF-8 form of a surrogate.
          AppendRune(*out, cp >= 0xD800 && cp <= 0xDFFF ? kReplacementChar : cp);
        }
      } else {
        return fail("invalid escape");
      }
    }
    return fail("unterminated string");
  }

  // Checks the JSON grammar only: an optional minus, then a single 0 or a run of digits, then an
  // optional fraction and an optional exponent, each of which needs at least one digit. The value
  // is never converted, so any length passes. For "01" it stops after the 0, and the caller fails
  // on the 1.
  Status number() {
    if (peek() == '-') {
      ++pos_;
    }
    if (peek() == '0') {
      ++pos_;
    } else if (isDigit(peek())) {
      while (isDigit(peek())) {
        ++pos_;
      }
    } else {
      return fail("invalid number");
    }
    if (peek() == '.') {
      ++pos_;
      if (!isDigit(peek())) {
        return fail("invalid number");
      }
      while (isDigit(peek())) {
        ++pos_;
      }
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') {
        ++pos_;
      }
      if (!isDigit(peek())) {
        return fail("invalid number");
      }
      while (isDigit(peek())) {
        ++pos_;
      }
    }
    return base::Ok();
  }

  // The whole word must be present. pos_ may equal the text size, where substr gives an empty view
  // that fails the comparison.
  Status literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      return fail("invalid literal");
    }
    pos_ += word.size();
    return base::Ok();
  }

  Status scalar() {
    switch (peek()) {
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      // Any other character, end of input included, goes to number, so a stray character is
      // reported as "invalid number".
      default:
        return number();
    }
  }

  // One value of any kind, containers walked with an explicit stack.
  Status value(int maxDepth) {
    // Holds one '{' or '[' per open container, so its size is the current depth. The check runs
    // before the push, so maxDepth 2 accepts [[1]] and refuses [[[1]]]. The walk ends when the top
    // value closes; text after it is left for the caller.
    std::string stack;
    for (;;) {
      skipWS();
      const char c = peek();
      bool closed = false;  // a value just ended
      if (c == '{' || c == '[') {
        if (static_cast<int>(stack.size()) >= maxDepth) {
          return fail("nested too deeply");
        }
        stack.push_back(c);
        ++pos_;
        skipWS();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++pos_;
          stack.pop_back();
          closed = true;
        } else if (c == '{') {
          // After a non-empty object opens, its first key is read here and the loop goes back to
          // read that key's value; after '[' the loop goes back to read the first element.
          KIVO_TRY(memberKey());
          continue;
        } else {
          continue;
        }
      } else {
        KIVO_TRY(scalar());
        closed = true;
      }
      // After a value: close containers until another value is due.
      while (closed) {
        if (stack.empty()) {
          return base::Ok();
        }
        skipWS();
        const char top = stack.back();
        // In an object a comma is followed by the next key. Clearing closed sends the outer loop
        // on to the next value, so a trailing comma meets '}' or ']' and fails as a value.
        if (peek() == ',') {
          ++pos_;
          if (top == '{') {
            skipWS();
            KIVO_TRY(memberKey());
          }
          closed = false;
        } else if (peek() == (top == '{' ? '}' : ']')) {
          ++pos_;
          stack.pop_back();
        } else {
          return fail(top == '{' ? "expected , or }" : "expected , or ]");
        }
      }
    }
  }

  // A key and its colon.
  Status memberKey(std::string* key = nullptr) {
    KIVO_TRY(string(key));
    skipWS();
    if (peek() != ':') {
      return fail("expected :");
    }
    ++pos_;
    return base::Ok();
  }

 private:
  // Reads exactly four hex digits into cp, which the caller sets to 0 first.
  Status hex4(char32_t& cp) {
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(peek());
      if (v < 0) {
        return fail("invalid \\u escape");
      }
      cp = cp * 16 + static_cast<char32_t>(v);
      ++pos_;
    }
    return base::Ok();
  }

  // Not owned; the text must outlive the scanner.
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

Result<std::vector<std::pair<std::string, std::string_view>>> ScanObject(std::string_view text,
                                                                         int maxDepth) {
  Scanner sc(text);
  std::vector<std::pair<std::string, std::string_view>> members;
  sc.skipWS();
  if (sc.peek() != '{') {
    return sc.fail("expected an object");
  }
  // Copied before validation, so inner still stands at the opening brace.
  Scanner inner = sc;
  // Validate the whole object first; then collect its members.
  KIVO_TRY(sc.value(maxDepth));
  sc.skipWS();
  if (!sc.atEnd()) {
    return sc.fail("data after the object");
  }
  // The whole text is known to be valid from here on, so the literal calls whose results are
  // ignored cannot fail.
  inner.skipWS();
  (void)inner.literal("{");
  inner.skipWS();
  if (inner.peek() == '}') {
    return members;
  }
  for (;;) {
    inner.skipWS();
    std::string key;
    KIVO_TRY(inner.memberKey(&key));
    inner.skipWS();
    const size_t start = inner.pos();
    // Member values sit one level below the object, so the limit is lowered by one to agree with
    // the first pass.
    KIVO_TRY(inner.value(maxDepth - 1));
    // Each value is a view into text, so text must outlive the result; a key given twice gets two
    // entries.
    members.emplace_back(std::move(key), text.substr(start, inner.pos() - start));
    inner.skipWS();
    if (inner.peek() == '}') {
      return members;
    }
    (void)inner.literal(",");
  }
}

std::string CompactRaw(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool inString = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (inString) {
      if (c == '\\' && i + 1 < raw.size()) {
        out += c;
        out += raw[++i];
        continue;
      }
      if (c == '"') {
        inString = false;
      } else if (c == '<') {
        out += "\\u003c";
        continue;
      } else if (c == '>') {
        out += "\\u003e";
        continue;
      } else if (c == '&') {
        out += "\\u0026";
        continue;
      }
      out += c;
    } else if (!isWS(c)) {
      inString = c == '"';
      out += c;
    }
  }
  return out;
}

}  // namespace base
