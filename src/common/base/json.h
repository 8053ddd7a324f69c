#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_fwd.h"
#include "base/time.h"

// The full JSON layer: the value type itself and typed reads of decoded values.
namespace base {

// Reads the members of a decoded JSON object into fields. Missing members and nulls
// leave a field as it was; a member of the wrong type records an error, which Finish
// returns (only the first is kept). A value that is not an object is an error too.
class Reader {
 public:
  Reader(const Json& value, std::string what);

  void Int64(const char* key, int64_t& out);
  void Int(const char* key, int& out);
  void Bool(const char* key, bool& out);
  void String(const char* key, std::string& out);
  void Time(const char* key, base::Time& out);
  // Null or missing gives nullopt.
  void OptInt64(const char* key, std::optional<int64_t>& out);
  void OptString(const char* key, std::optional<std::string>& out);
  void OptBool(const char* key, std::optional<bool>& out);
  void OptTime(const char* key, std::optional<base::Time>& out);
  void Raw(const char* key, RawJSON& out);
  void Strings(const char* key, std::vector<std::string>& out);
  void Int64s(const char* key, std::vector<int64_t>& out);
  // A nested record decoded by T::FromJSON(const Json&) -> Result<T>.
  template <typename T>
  void Object(const char* key, T& out);
  template <typename T>
  void List(const char* key, std::vector<T>& out);

  // The member's value, or null when it is missing.
  const Json* Member(const char* key) const;
  // Records an error for key (the first one wins).
  void Fail(const char* key, const std::string& problem);
  Status Finish() const;

 private:
  // Null or missing gives nullopt; otherwise read reads the value.
  template <typename T>
  void readOptional(const char* key, std::optional<T>& out, void (Reader::*read)(const char*, T&)) {
    const Json* m = Member(key);
    if (m == nullptr || m->is_null()) {
      out.reset();
      return;
    }
    T v{};
    (this->*read)(key, v);
    out = std::move(v);
  }

  const Json* value_;
  std::string what_;
  std::optional<Error> err_;
};

// Typed reads of a lone JSON value; fail with a short description of the mismatch.
Result<int64_t> AsInt64(const Json& v);
Result<std::string> AsString(const Json& v);

// A JSON list decoded item by item with T::FromJSON; fails on a non-list or a bad item.
template <typename T>
Result<std::vector<T>> DecodeList(const Json& v) {
  if (!v.is_array()) {
    return Error("expected a list");
  }
  std::vector<T> items;
  items.reserve(v.size());
  for (const auto& item : v) {
    KIVO_ASSIGN_OR_RETURN(auto r, T::FromJSON(item));
    items.push_back(std::move(r));
  }
  return items;
}

template <typename T>
void Reader::Object(const char* key, T& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null() || err_) {
    return;
  }
  auto r = T::FromJSON(*m);
  if (!r) {
    Fail(key, r.error().Message());
    return;
  }
  out = std::move(*r);
}

template <typename T>
void Reader::List(const char* key, std::vector<T>& out) {
  const Json* m = Member(key);
  if (m == nullptr || m->is_null() || err_) {
    return;
  }
  auto items = DecodeList<T>(*m);
  if (!items) {
    Fail(key, items.error().Message());
    return;
  }
  out = std::move(*items);
}

}  // namespace base
