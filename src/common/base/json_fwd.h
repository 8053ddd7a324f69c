#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

// The light half of the JSON layer, for headers: the value type by name only, raw values,
// and the text functions. Files that build, walk or read values include base/json.h.
namespace base {

// JSON values keep object members in insertion order, so records are written in the
// order their encoders add them. Maps built at run time are added in sorted key order.
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused by Decode: writing or walking such a value back
// would recurse without bound.
inline constexpr int kMaxJSONDepth = 512;

// Parses one JSON text; fails with the parser's message, on trailing data, or on nesting
// deeper than maxDepth.
Result<Json> Decode(std::string_view text, int maxDepth = kMaxJSONDepth);

// Indented by two spaces, "<", ">" and "&" inside strings written as \u003c, \u003e and
// \u0026, invalid UTF-8 written as U+FFFD. No newline at the end.
std::string EncodeIndent(const Json& v);
// The same rules without any white space.
std::string EncodeCompact(const Json& v);

// A JSON value held as its text and passed through undecoded. Empty text means absent.
struct RawJSON {
  std::string text;
  bool Empty() const { return text.empty(); }
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

// The raw value as a Json value (null when empty or not valid JSON).
Json ToJson(const RawJSON& raw);
// The compact text of a decoded value; a null value gives the text "null".
RawJSON FromJson(const Json& v);

// Where a record field is written or read otherwise than its type's rule (see base/codec.h).
enum class FieldRule {
  kOmitEmpty,    // left out when absent, empty, false or not set
  kNullIsEmpty,  // a raw value read from null stays empty (absent)
  kKeepEmpty,    // a list written even when empty
};
inline constexpr FieldRule kOmitEmpty = FieldRule::kOmitEmpty;
inline constexpr FieldRule kNullIsEmpty = FieldRule::kNullIsEmpty;
inline constexpr FieldRule kKeepEmpty = FieldRule::kKeepEmpty;

}  // namespace base
