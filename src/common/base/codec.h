#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/time.h"

// The one JSON codec of records. A record lists its fields once,
//
//   template <class Self, class Visit>
//   static void Fields(Self& self, Visit& v) {
//     v("id", self.id);
//     v("email", self.email, base::kOmitEmpty);
//   }
//
// and EncodeFields and DecodeFields walk that list. The rules by member type:
//   - a scalar, string or time is always written; a time as its RFC 3339 text;
//   - std::optional<T> is written as null when absent;
//   - std::vector<T> is left out when empty;
//   - std::optional<std::vector<T>> is written as null when absent, else as an array (even an
//     empty one), so that an answer's [] and null both survive a round trip;
//   - base::RawJSON is written as its value, null when empty; read back from null as the text
//     "null" unless the field says kNullIsEmpty;
//   - a nested record is written by its ToJSON, or else with its own fields;
//   - any other type supplies WriteJSONField and ReadJSONField, found by argument lookup.
// kOmitEmpty leaves a field out when it is absent, an empty string, false, or an empty list;
// kKeepEmpty writes a std::vector<T> as an array even when it is empty.
// Reading leaves missing members and nulls as they were; a member of the wrong type fails with
// "decode <Record>.<key>: <problem>" (the first one wins).
//
// Include this in the .cc file that defines a record's codec; headers see base/json_fwd.h.
namespace base {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsOptionalVector : std::false_type {};
template <typename T>
struct IsOptionalVector<std::optional<std::vector<T>>> : std::true_type {};

template <typename T>
Json EncodeFields(const T& record);

template <typename T>
Result<T> DecodeFields(const Json& v, const char* what);

// The JSON value of one field's member, by the rules above (omission is the caller's).
template <typename T>
Json FieldJSON(const T& v) {
  if constexpr (std::is_same_v<T, Time>) {
    return v.Format();
  } else if constexpr (std::is_same_v<T, RawJSON>) {
    return ToJson(v);
  } else if constexpr (IsOptional<T>::value) {
    return v ? FieldJSON(*v) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json a = Json::array();
    for (const auto& item : v) {
      a.push_back(FieldJSON(item));
    }
    return a;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return v;
  } else if constexpr (requires { v.ToJSON(); }) {
    return v.ToJSON();
  } else {
    return EncodeFields(v);
  }
}

// True when kOmitEmpty leaves the member out.
template <typename T>
bool FieldEmpty(const T& v) {
  if constexpr (IsOptional<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::string>) {
      return !v || v->empty();
    } else {
      return !v.has_value();
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

// Visits a record's fields and adds them to an object in the order they are listed.
class FieldWriter {
 public:
  explicit FieldWriter(Json& object) : object_(object) {}

  template <typename T>
  void operator()(const char* key, const T& v) {
    if constexpr (IsVector<T>::value) {
      if (v.empty()) {
        return;
      }
    }
    if constexpr (requires { WriteJSONField(object_, key, v); }) {
      WriteJSONField(object_, key, v);
    } else {
      object_[key] = FieldJSON(v);
    }
  }

  template <typename T>
  void operator()(const char* key, const T& v, FieldRule rule) {
    if constexpr (requires { WriteJSONField(object_, key, v); }) {
      WriteJSONField(object_, key, v);
    } else if (rule == kKeepEmpty) {
      object_[key] = FieldJSON(v);
    } else if (rule != kOmitEmpty || !FieldEmpty(v)) {
      (*this)(key, v);
    }
  }

 private:
  Json& object_;
};

// Visits a record's fields and reads each from the decoded object behind a Reader.
class FieldReader {
 public:
  explicit FieldReader(Reader& r) : r_(r) {}

  template <typename T>
  void operator()(const char* key, T& out) {
    if constexpr (std::is_same_v<T, int64_t>) {
      r_.Int64(key, out);
    } else if constexpr (std::is_same_v<T, int>) {
      r_.Int(key, out);
    } else if constexpr (std::is_same_v<T, bool>) {
      r_.Bool(key, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
      r_.String(key, out);
    } else if constexpr (std::is_same_v<T, Time>) {
      r_.Time(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
      r_.OptInt64(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      r_.OptString(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
      r_.OptBool(key, out);
    } else if constexpr (std::is_same_v<T, std::optional<Time>>) {
      r_.OptTime(key, out);
    } else if constexpr (std::is_same_v<T, RawJSON>) {
      r_.Raw(key, out);
    } else if constexpr (IsVector<T>::value) {
      readList(key, out);
    } else if constexpr (IsOptionalVector<T>::value) {
      const Json* m = r_.Member(key);
      if (m == nullptr || m->is_null()) {
        return;
      }
      typename T::value_type items;
      readList(key, items);
      out = std::move(items);
    } else if constexpr (requires { ReadJSONField(r_, key, out); }) {
      ReadJSONField(r_, key, out);
    } else {
      r_.Object(key, out);
    }
  }

  template <typename T>
  void operator()(const char* key, T& out, FieldRule rule) {
    if constexpr (std::is_same_v<T, RawJSON>) {
      if (rule == kNullIsEmpty) {
        if (const Json* m = r_.Member(key); m == nullptr || m->is_null()) {
          return;
        }
      }
    }
    (*this)(key, out);
  }

 private:
  template <typename T>
  void readList(const char* key, std::vector<T>& out) {
    if constexpr (std::is_same_v<T, std::string>) {
      r_.Strings(key, out);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      r_.Int64s(key, out);
    } else {
      r_.List(key, out);
    }
  }

  Reader& r_;
};

template <typename T>
Json EncodeFields(const T& record) {
  Json j = Json::object();
  FieldWriter w(j);
  T::Fields(record, w);
  return j;
}

template <typename T>
Result<T> DecodeFields(const Json& v, const char* what) {
  T record;
  Reader r(v, what);
  FieldReader fr(r);
  T::Fields(record, fr);
  KIVO_TRY(r.Finish());
  return record;
}

}  // namespace base

// Defines Type::ToJSON and Type::FromJSON through the record's Fields; decoding errors name the
// record as "decode <name>.key: ...".
#define KIVO_JSON_FIELDS_NAMED(Type, name)                 \
  base::Json Type::ToJSON() const {                        \
    return base::EncodeFields(*this);                      \
  }                                                        \
  base::Result<Type> Type::FromJSON(const base::Json& v) { \
    return base::DecodeFields<Type>(v, name);              \
  }

// KIVO_JSON_FIELDS_NAMED with the type's own name; used inside the record's namespace.
#define KIVO_JSON_FIELDS(Type) KIVO_JSON_FIELDS_NAMED(Type, #Type)
