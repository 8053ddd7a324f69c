#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_fwd.h"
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

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("username", self.username);
    v("email", self.email, base::kOmitEmpty);
    v("created_at", self.created_at);
    v("updated_at", self.updated_at);
  }

  friend bool operator==(const User&, const User&) = default;
};

// The answer of sign-in and refresh: the session's tokens and its account.
struct AuthTokens {
  std::string access_token;
  int64_t expires_in = 0;  // seconds the access token lasts
  std::string refresh_token;
  User user;

  base::Json ToJSON() const;
  static base::Result<AuthTokens> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("access_token", self.access_token);
    v("expires_in", self.expires_in);
    v("refresh_token", self.refresh_token);
    v("user", self.user);
  }
};

}  // namespace domain
