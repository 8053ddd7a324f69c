/*
 * A present but empty email makes IsZero false, even though JSON leaves it out.
 */
#include "domain/user.h"

#include "base/codec.h"

namespace domain {

bool User::IsZero() const {
  return id == 0 && username.empty() && !email && created_at.IsZero() && updated_at.IsZero();
}

KIVO_JSON_FIELDS(User)
KIVO_JSON_FIELDS(AuthTokens)

}  // namespace domain
