#pragma once

#include <nlohmann/json.hpp>

#include "kivod/http.h"
#include "kivod/llm.h"
#include "kivod/store.h"

namespace kivod {

// The User record as the API writes it; "email" is left out when the account has none.
nlohmann::json UserJSON(const User& user);

// POST /v1/auth/login, /v1/auth/refresh, /v1/auth/logout; GET /v1/auth/me.
void RegisterAuthRoutes(Api& api);

// GET, POST /v1/tags; PATCH, DELETE /v1/tags/<id>.
void RegisterTagRoutes(Api& api);

// POST, GET /v1/entries; GET /v1/entries/search; GET, PATCH, DELETE /v1/entries/<id>;
// PUT /v1/entries/<id>/tags.
void RegisterEntryRoutes(Api& api);

// GET, POST /v1/knowledge; GET, PATCH, DELETE /v1/knowledge/<id>.
void RegisterKnowledgeRoutes(Api& api);

// POST /v1/llm/classify, /v1/llm/lookup/word, /v1/llm/lookup/grammar, /v1/llm/explain (each
// also with "?sync=1"), answered by model.
void RegisterLLMRoutes(Api& api, std::shared_ptr<LanguageModel> model);

// Every route of the service.
inline void RegisterRoutes(Api& api) {
  RegisterAuthRoutes(api);
  RegisterTagRoutes(api);
  RegisterEntryRoutes(api);
  RegisterKnowledgeRoutes(api);
  RegisterLLMRoutes(api, NewOfflineModel());
}

}  // namespace kivod
