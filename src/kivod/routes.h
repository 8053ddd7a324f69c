#pragma once

#include <nlohmann/json.hpp>

#include "kivod/http.h"
#include "kivod/store.h"

namespace kivod {

// The User record as the API writes it; "email" is left out when the account has none.
nlohmann::json UserJSON(const User& user);

// POST /v1/auth/login, /v1/auth/refresh, /v1/auth/logout; GET /v1/auth/me.
void RegisterAuthRoutes(Api& api);

// Every route of the service.
inline void RegisterRoutes(Api& api) {
  RegisterAuthRoutes(api);
}

}  // namespace kivod
