/*
 * Converts a user account record to and from JSON and tells whether a record holds nothing. Email
 * is written only when it is present and non-empty.
 */
#include "domain/user.h"

namespace domain {

bool User::IsZero() const {
  // An email that is present but empty makes the record non-zero, even though ToJSON leaves that
  // email out.
  return id == 0 && username.empty() && !email && created_at.IsZero() && updated_at.IsZero();
}

base::Json User::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  j["username"] = username;
  if (email && !email->empty()) {
    j["email"] = *email;
  }
  j["created_at"] = created_at.Format();
  j["updated_at"] = updated_at.Format();
  return j;
}

base::Result<User> User::FromJSON(const base::Json& v) {
  User u;
  base::Reader r(v, "User");
  r.Int64("id", u.id);
  r.String("username", u.username);
  r.OptString("email", u.email);
  r.Time("created_at", u.created_at);
  r.Time("updated_at", u.updated_at);
  KIVO_TRY(r.Finish());
  return u;
}

}  // namespace domain
