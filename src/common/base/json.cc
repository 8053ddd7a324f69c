/*
 * Decodes and encodes JSON through the nlohmann library and reads typed members out of decoded
 * objects. Decode bounds the nesting depth with a string-aware scan before parsing, and parses
 * repaired text when the input is not valid UTF-8. The Encode functions dump the value and then
 * escape, inside strings, characters that are risky in HTML or on a terminal. Reader methods share
 * err_: the first failure is kept, later failures cannot replace it, and Finish returns it.
 */
#include "base/json.h"

#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"

namespace base {
namespace {

// Deepest nesting of arrays and objects in a JSON text, strings skipped.
int nestingDepth(std::string_view text, int stopAt) {
  // Depth rises on "[" or "{" and falls on "]" or "}" outside strings; "[[1],[2]]" gives a deepest
  // level of 2.
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > stopAt) {
          return deepest;
        }
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// True for the two bytes of a C1 control (U+0080 to U+009F) in UTF-8.
bool isC1(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

// True for the three bytes of a bidirectional embedding, override or isolate (U+202A to
// U+202E, U+2066 to U+2069) in UTF-8.
bool isBidi(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) != 0xE2 || i + 2 >= s.size()) {
    return false;
  }
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

// "<", ">" and "&" can occur in JSON text only inside strings, so they can be replaced
// after the text is written. So can DEL and the C1 controls, which the writer leaves raw although
// a terminal reads U+009B as a control sequence introducer when the JSON is printed on it,
// and the bidirectional controls, which would show the text in an order other than its own.
std::string escapeHTML(std::string s) {
  // extra is an upper bound on the growth: a single byte becoming six needs five more, while the
  // two- and three-byte sequences grow by only four and three.
  size_t extra = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<' || c == '>' || c == '&' || c == '\x7f' || isC1(s, i) || isBidi(s, i)) {
      extra += 5;
    }
  }
  if (extra == 0) {
    return s;
  }
  std::string out;
  out.reserve(s.size() + extra);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '\x7f':
        out += "\\u007f";
        break;
      default:
        if (isC1(s, i)) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(s[++i]));
        } else if (isBidi(s, i)) {
          const auto b1 = static_cast<unsigned char>(s[i + 1]);
          const auto b2 = static_cast<unsigned char>(s[i + 2]);
          // Rebuilds the code point from the three bytes: E2 80 AE gives 0x2000 | 0 << 6 | 0x2E =
          // 0x202E.
          out += fmt::format("\\u{:04x}", 0x2000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

const char* typeName(const Json& v) {
  // Integers are named apart from floats, so a message says "got number" only for a floating-point
  // value.
  if (v.is_number_integer()) {
    return "integer";
  }
  if (v.is_number()) {
    return "number";
  }
  return v.type_name();
}

}  // namespace

Result<Json> Decode(std::string_view text, int maxDepth) {
  // The check runs on the raw text, so an over-deep text is rejected whether or not it is
  // otherwise valid JSON.
  if (nestingDepth(text, maxDepth) > maxDepth) {
    return Error(fmt::format("JSON nested deeper than {} levels", maxDepth));
  }
  try {
    // Valid text is parsed as it is; otherwise the text passed through ToValidUTF8 is parsed
    // instead of failing.
    if (ValidUTF8(text)) {
      return Json::parse(text);
    }
    return Json::parse(ToValidUTF8(text));
  } catch (const Json::exception& e) {
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != what.npos) {
      what.remove_prefix(pos + 2);
    }
    return Error(std::string(what));
  }
}

std::string EncodeIndent(const Json& v) {
  // Indent of two spaces, non-ASCII left unescaped, and invalid UTF-8 in strings replaced instead
  // of throwing; escapeHTML then runs over the result.
  return escapeHTML(v.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string EncodeCompact(const Json& v) {
  return escapeHTML(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json ToJson(const RawJSON& raw) {
  // An empty raw value and one that fails to decode both become null, so the decode error is not
  // reported.
  if (raw.Empty()) {
    return nullptr;
  }
  auto v = Decode(raw.text);
  return v ? std::move(*v) : Json(nullptr);
}

RawJSON FromJson(const Json& v) {
  // Compact text, without the escaping that EncodeCompact adds.
  return RawJSON{v.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reader::Reader(const Json& value, std::string what) : value_(&value), what_(std::move(what)) {
  // A non-object records its error here; Member then returns null for every key, so all later
  // reads leave their fields alone.
  if (!value.is_object()) {
    err_ = Error(fmt::format("decode {}: expected an object, got {}", what_, typeName(value)));
  }
}

const Json* Reader::Member(const char* key) const {
  if (!value_->is_object()) {
    return nullptr;
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

void Reader::Fail(const char* key, const std::string& problem) {
  // Only the first problem is kept, and it reads as in "decode user.age: expected an integer, got
  // string".
  if (!err_) {
    err_ = Error(fmt::format("decode {}.{}: {}", what_, key, problem));
  }
}

Status Reader::Finish() const {
  if (err_) {
    return *err_;
  }
  return base::Ok();
}

Result<int64_t> AsInt64(const Json& v) {
  if (v.is_number_integer()) {
    // An unsigned value above the int64 maximum, such as 9223372036854775808, is out of range; a
    // float is not accepted as an integer.
    if (v.is_number_unsigned() &&
        v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error("integer out of range");
    }
    return v.get<int64_t>();
  }
  return Error(fmt::format("expected an integer, got {}", typeName(v)));
}

Result<std::string> AsString(const Json& v) {
  if (v.is_string()) {
    return v.get<std::string>();
  }
  return Error(fmt::format("expected a string, got {}", typeName(v)));
}

void Reader::Int64(const char* key, int64_t& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  auto r = AsInt64(*m);
  if (!r) {
    Fail(key, r.error().Message());
    return;
  }
  out = *r;
}

void Reader::Int(const char* key, int& out) {
  // Starting from out means a missing or null member writes back the same in-range value;
  // 3000000000 fails the range check.
  int64_t v = out;
  Int64(key, v);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    Fail(key, "integer out of range");
    return;
  }
  out = static_cast<int>(v);
}

void Reader::Bool(const char* key, bool& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  if (!m->is_boolean()) {
    Fail(key, fmt::format("expected a boolean, got {}", typeName(*m)));
    return;
  }
  out = m->get<bool>();
}

void Reader::String(const char* key, std::string& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  auto r = AsString(*m);
  if (!r) {
    Fail(key, r.error().Message());
    return;
  }
  out = std::move(*r);
}

void Reader::Time(const char* key, base::Time& out) {
  std::string text;
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  String(key, text);
  // Returns on any recorded error, including one from an earlier key, so the text is parsed only
  // while no error is pending.
  if (err_) {
    return;
  }
  auto t = base::Time::Parse(text);
  if (!t) {
    Fail(key, t.error().Message());
    return;
  }
  out = *t;
}

void Reader::OptInt64(const char* key, std::optional<int64_t>& out) {
  // On a type error out still becomes an engaged default value, and the error waits in err_ for
  // Finish.
  readOptional(key, out, &Reader::Int64);
}

void Reader::OptString(const char* key, std::optional<std::string>& out) {
  readOptional(key, out, &Reader::String);
}

void Reader::OptBool(const char* key, std::optional<bool>& out) {
  readOptional(key, out, &Reader::Bool);
}

void Reader::OptTime(const char* key, std::optional<base::Time>& out) {
  readOptional(key, out, &Reader::Time);
}

void Reader::Raw(const char* key, RawJSON& out) {
  const Json* m = Member(key);
  // Unlike the other reads, a null member is kept, as the text "null".
  if (m == nullptr) {
    return;
  }
  out = FromJson(*m);
}

void Reader::Strings(const char* key, std::vector<std::string>& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  if (!m->is_array()) {
    Fail(key, "expected a list");
    return;
  }
  // Items go into a temporary, so a bad item leaves out unchanged; the message does not say which
  // item failed.
  std::vector<std::string> items;
  for (const auto& item : *m) {
    auto r = AsString(item);
    if (!r) {
      Fail(key, r.error().Message());
      return;
    }
    items.push_back(std::move(*r));
  }
  out = std::move(items);
}

void Reader::Int64s(const char* key, std::vector<int64_t>& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  if (!m->is_array()) {
    Fail(key, "expected a list");
    return;
  }
  std::vector<int64_t> items;
  for (const auto& item : *m) {
    auto r = AsInt64(item);
    if (!r) {
      Fail(key, r.error().Message());
      return;
    }
    items.push_back(*r);
  }
  out = std::move(items);
}

}  // namespace base
