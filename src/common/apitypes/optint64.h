#pragma once

#include <cstdint>
#include <optional>

#include "base/json_fwd.h"

namespace base {
class Reader;
}  // namespace base

namespace apitypes {

// An optional integer that tells "not given" (key missing) from "given as null" and from a
// number, so an update can clear a field as well as leave it alone.
struct OptInt64 {
  bool set = false;              // the key is present
  std::optional<int64_t> value;  // its number; nullopt for null

  // Given as null.
  static OptInt64 Null() { return {true, std::nullopt}; }
  // Given as v.
  static OptInt64 Of(int64_t v) { return {true, v}; }

  friend bool operator==(const OptInt64&, const OptInt64&) = default;
};

// Reads key: missing leaves out unset, null sets it without a value, an integer sets it to
// that value; anything else is recorded on r as an error.
void ReadOptInt64(base::Reader& r, const char* key, OptInt64& out);

// Writes key in the same three forms: left out when not set, null, or the number.
void WriteOptInt64(base::Json& j, const char* key, const OptInt64& v);

// The record codec's hooks for an OptInt64 field: ReadOptInt64 and WriteOptInt64.
inline void ReadJSONField(base::Reader& r, const char* key, OptInt64& out) {
  ReadOptInt64(r, key, out);
}
inline void WriteJSONField(base::Json& j, const char* key, const OptInt64& v) {
  WriteOptInt64(j, key, v);
}

}  // namespace apitypes
