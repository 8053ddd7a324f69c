#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/time.h"

// Encoding and decoding pieces shared by the records and the request bodies.
//
// A list key that is always written is held as std::optional<std::vector<T>>: nullopt is
// "no list" and written as null, a value (even an empty one) is written as an array, so an
// answer's [] and null both survive a round trip. A list key that is left out when empty is
// a plain std::vector<T>.
namespace domain {

// The list, or an empty list when there is none.
template <typename T>
const std::vector<T>& OrEmpty(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> kEmpty;
  return list ? *list : kEmpty;
}

// A time as its RFC 3339 text.
inline base::Json TimeJSON(const base::Time& t) {
  return t.Format();
}

// A nullable value: null when absent.
template <typename T>
base::Json NullableJSON(const std::optional<T>& v) {
  if (!v) {
    return nullptr;
  }
  if constexpr (std::is_same_v<T, base::Time>) {
    return TimeJSON(*v);
  } else {
    return *v;
  }
}

// The items as a JSON array; records are written with their ToJSON.
template <typename T>
base::Json ArrayJSON(const std::vector<T>& items) {
  base::Json a = base::Json::array();
  for (const auto& item : items) {
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
      a.push_back(item);
    } else {
      a.push_back(item.ToJSON());
    }
  }
  return a;
}

// A list that is always written: null when there is none, an array otherwise.
template <typename T>
base::Json ListJSON(const std::optional<std::vector<T>>& list) {
  return list ? ArrayJSON(*list) : base::Json(nullptr);
}

// Reads a list of strings, integers or records; missing or null leaves out as it was.
template <typename T>
void ReadList(base::Reader& r, const char* key, std::vector<T>& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    r.Strings(key, out);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    r.Int64s(key, out);
  } else {
    r.List(key, out);
  }
}

// Reads an always-written list; missing or null leaves out as it was (normally nullopt).
template <typename T>
void ReadList(base::Reader& r, const char* key, std::optional<std::vector<T>>& out) {
  const base::Json* m = r.Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  std::vector<T> items;
  ReadList(r, key, items);
  out = std::move(items);
}

// Reads a nullable raw value: missing or null leaves out empty (absent).
void ReadNullableRaw(base::Reader& r, const char* key, base::RawJSON& out);

}  // namespace domain
