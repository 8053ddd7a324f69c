#pragma once

#include <optional>
#include <vector>

#include "base/codec.h"

// Codec pieces the service's own answers share with the records.
namespace domain {

// The list, or an empty list when there is none.
template <typename T>
const std::vector<T>& OrEmpty(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> kEmpty;
  return list ? *list : kEmpty;
}

// The items as a JSON array; records are written with their fields.
template <typename T>
base::Json ArrayJSON(const std::vector<T>& items) {
  return base::FieldJSON(items);
}

}  // namespace domain
