#pragma once

#include <vector>

#include "base/error.h"
#include "kivod/http/api.h"

// The handlers of every endpoint, and the one table that binds them to methods and paths
// (routes.cc). Each fails as its Result says; Api::Serve answers.
namespace kivod {

// POST /v1/auth/login, /v1/auth/refresh, /v1/auth/logout; GET /v1/auth/me (routes_auth.cc).
base::Result<Reply> LoginRoute(Call& c);
base::Result<Reply> RefreshRoute(Call& c);
base::Result<Reply> LogoutRoute(Call& c);
base::Result<Reply> MeRoute(Call& c);

// GET, POST /v1/tags; PATCH, DELETE /v1/tags/{id} (routes_tags.cc).
base::Result<Reply> ListTagsRoute(Call& c);
base::Result<Reply> CreateTagRoute(Call& c);
base::Result<Reply> UpdateTagRoute(Call& c);
base::Result<Reply> DeleteTagRoute(Call& c);

// /v1/entries and below (routes_entries.cc).
base::Result<Reply> CreateEntryRoute(Call& c);
base::Result<Reply> ListEntriesRoute(Call& c);
base::Result<Reply> SearchEntriesRoute(Call& c);
base::Result<Reply> GetEntryRoute(Call& c);
base::Result<Reply> UpdateEntryRoute(Call& c);
base::Result<Reply> SetEntryTagsRoute(Call& c);
base::Result<Reply> DeleteEntryRoute(Call& c);

// GET, POST /v1/knowledge; GET, PATCH, DELETE /v1/knowledge/{id}; with a non-blank "q" the
// listing holds search hits best first (routes_knowledge.cc).
base::Result<Reply> ListKnowledgeRoute(Call& c);
base::Result<Reply> CreateKnowledgeRoute(Call& c);
base::Result<Reply> GetKnowledgeRoute(Call& c);
base::Result<Reply> UpdateKnowledgeRoute(Call& c);
base::Result<Reply> DeleteKnowledgeRoute(Call& c);

// POST /v1/llm/classify, /v1/llm/lookup/word, /v1/llm/lookup/grammar, /v1/llm/explain (each
// also with "?sync=1"), answered by the Api's model (routes_llm.cc).
base::Result<Reply> ClassifyRoute(Call& c);
base::Result<Reply> LookupWordRoute(Call& c);
base::Result<Reply> LookupGrammarRoute(Call& c);
base::Result<Reply> ExplainRoute(Call& c);

// GET, POST /v1/feeds; DELETE /v1/feeds/{id}; POST /v1/feeds/refresh; GET /v1/feeds/items;
// GET, POST /v1/feeds/favorites; DELETE /v1/feeds/favorites/{id}; POST /v1/feeds/reads;
// DELETE /v1/feeds/reads/{id}; GET /v1/feeds/enrich, fetched by the Api's fetcher
// (routes_feeds.cc).
base::Result<Reply> ListFeedSourcesRoute(Call& c);
base::Result<Reply> CreateFeedSourceRoute(Call& c);
base::Result<Reply> DeleteFeedSourceRoute(Call& c);
base::Result<Reply> RefreshFeedsRoute(Call& c);
base::Result<Reply> ListFeedItemsRoute(Call& c);
base::Result<Reply> ListFeedFavoritesRoute(Call& c);
base::Result<Reply> CreateFeedFavoriteRoute(Call& c);
base::Result<Reply> DeleteFeedFavoriteRoute(Call& c);
base::Result<Reply> CreateFeedReadRoute(Call& c);
base::Result<Reply> DeleteFeedReadRoute(Call& c);
base::Result<Reply> EnrichArticleRoute(Call& c);

// Every route of the service, in the order they are tried.
const std::vector<Route>& Routes();

// Adds Routes() to api.
void RegisterRoutes(Api& api);

}  // namespace kivod
