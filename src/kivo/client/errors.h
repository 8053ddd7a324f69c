#pragma once

#include "base/error.h"

namespace client {

// The user must sign in (again): no access token is stored, or it could not be renewed.
// Recognised by identity (Error::Is), also when wrapped.
extern const base::Error ErrNotLoggedIn;

}  // namespace client
