/*
 * Defines ErrNotLoggedIn, a single error value callers recognise by identity.
 */
#include "client/errors.h"

namespace client {

const base::Error ErrNotLoggedIn("not logged in — run `kivo auth login`");

}  // namespace client
