#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/time.h"

namespace domain {

// The account record of a signed-in user.
struct User {
  int64_t id = 0;
  std::string username;
  std::optional<std::string> email;  // left out of JSON when absent or empty
  base::Time created_at;
  base::Time updated_at;

  // True when every field holds its zero value (nobody signed in).
  bool IsZero() const;
  base::Json ToJSON() const;
  static base::Result<User> FromJSON(const base::Json& v);

  friend bool operator==(const User&, const User&) = default;
};

}  // namespace domain
