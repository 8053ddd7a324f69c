#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json_fwd.h"
#include "base/time.h"
#include "kivod/store/database.h"
#include "kivod/store/records.h"

// A record's table columns and row reader, both taken from the record's Fields, so that the
// stores cannot name, order or read a column apart from the record's own field list. Fields
// whose type takes no single column (lists, nested records) are no columns.
namespace kivod {

// A field stored under another column name than its JSON key.
struct Renamed {
  const char* field;
  const char* column;
};

namespace columns_internal {

template <typename T>
struct Stored : std::false_type {};
template <>
struct Stored<int64_t> : std::true_type {};
template <>
struct Stored<int> : std::true_type {};
template <>
struct Stored<bool> : std::true_type {};
template <>
struct Stored<std::string> : std::true_type {};
template <>
struct Stored<base::Time> : std::true_type {};
template <>
struct Stored<base::RawJSON> : std::true_type {};
template <typename T>
struct Stored<std::optional<T>> : Stored<T> {};

// The value of column col as a T (Stored<T>); NULL reads as nullopt or an empty RawJSON.
template <typename T>
void readColumn(const Statement& s, int col, T& out) {
  if constexpr (std::is_same_v<T, int64_t>) {
    out = s.Int(col);
  } else if constexpr (std::is_same_v<T, int>) {
    out = static_cast<int>(s.Int(col));
  } else if constexpr (std::is_same_v<T, bool>) {
    out = s.Int(col) != 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = s.Text(col);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    out = RecordTime(s.Int(col));
  } else if constexpr (std::is_same_v<T, base::RawJSON>) {
    out = s.IsNull(col) ? base::RawJSON{} : base::RawJSON{s.Text(col)};
  } else {
    if (s.IsNull(col)) {
      out.reset();
    } else {
      readColumn(s, col, out.emplace());
    }
  }
}

// Visits Fields, writing "alias.column" for each stored field.
struct ColumnNamer {
  std::string_view alias;
  std::initializer_list<Renamed> renames;
  std::string out;

  template <typename M, typename... Policy>
  void operator()(const char* key, const M&, const Policy&...) {
    if constexpr (Stored<M>::value) {
      std::string_view column = key;
      for (const Renamed& r : renames) {
        if (column == r.field) {
          column = r.column;
        }
      }
      if (!out.empty()) {
        out += ", ";
      }
      out += std::string(alias) + "." + std::string(column);
    }
  }
};

// Visits Fields, reading each stored field from the next column.
struct RowReader {
  const Statement& s;
  int col;

  template <typename M, typename... Policy>
  void operator()(const char*, M& m, const Policy&...) {
    if constexpr (Stored<M>::value) {
      readColumn(s, col++, m);
    }
  }
};

}  // namespace columns_internal

// The columns of T's stored fields in the order of T::Fields, as "alias.column, ...", each
// named by its field's key unless renamed. Never fails.
template <typename T>
std::string ColumnList(std::string_view alias, std::initializer_list<Renamed> renames = {}) {
  columns_internal::ColumnNamer namer{alias, renames, {}};
  const T record{};
  T::Fields(record, namer);
  return namer.out;
}

// Reads T's stored fields from the current row of s, from column first on in the order of
// ColumnList<T>; the other fields keep their values. Returns the column after the last read.
template <typename T>
int ReadRow(const Statement& s, int first, T& record) {
  columns_internal::RowReader reader{s, first};
  T::Fields(record, reader);
  return reader.col;
}

}  // namespace kivod
