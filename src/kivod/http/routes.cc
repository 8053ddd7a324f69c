/*
 * Builds the one table that binds each HTTP method and path pattern to its handler, and hands that
 * table to an Api. Routes() builds the table once and returns it by reference. RegisterRoutes
 * walks the table in order and registers each entry with Api::Handle. Because routes are tried in
 * table order, literal paths such as /v1/entries/search and /v1/feeds/refresh sit ahead of the
 * {id} pattern under the same prefix.
 */
#include "kivod/http/routes.h"

namespace kivod {

// The table is a function-local static, so it is built on the first call and lives until the
// program exits. Every caller gets a reference to that same vector.
const std::vector<Route>& Routes() {
  // "?sync=1" asks the /v1/llm routes for the answer in the response; they answer that way
  // with or without it.
  static const std::vector<Route> kRoutes = {
      {Method::kPost, "/v1/auth/login", LoginRoute},
      {Method::kPost, "/v1/auth/refresh", RefreshRoute},
      {Method::kPost, "/v1/auth/logout", LogoutRoute},
      {Method::kGet, "/v1/auth/me", MeRoute},

      {Method::kGet, "/v1/tags", ListTagsRoute},
      {Method::kPost, "/v1/tags", CreateTagRoute},
      {Method::kPatch, "/v1/tags/{id}", UpdateTagRoute},
      {Method::kDelete, "/v1/tags/{id}", DeleteTagRoute},

      {Method::kPost, "/v1/entries", CreateEntryRoute},
      {Method::kGet, "/v1/entries", ListEntriesRoute},
      {Method::kGet, "/v1/entries/search", SearchEntriesRoute},
      {Method::kGet, "/v1/entries/{id}", GetEntryRoute},
      {Method::kPatch, "/v1/entries/{id}", UpdateEntryRoute},
      {Method::kDelete, "/v1/entries/{id}", DeleteEntryRoute},
      {Method::kPut, "/v1/entries/{id}/tags", SetEntryTagsRoute},

      {Method::kGet, "/v1/knowledge", ListKnowledgeRoute},
      {Method::kPost, "/v1/knowledge", CreateKnowledgeRoute},
      {Method::kGet, "/v1/knowledge/{id}", GetKnowledgeRoute},
      {Method::kPatch, "/v1/knowledge/{id}", UpdateKnowledgeRoute},
      {Method::kDelete, "/v1/knowledge/{id}", DeleteKnowledgeRoute},

      {Method::kGet, "/v1/feeds", ListFeedSourcesRoute},
      {Method::kPost, "/v1/feeds", CreateFeedSourceRoute},
      {Method::kPost, "/v1/feeds/refresh", RefreshFeedsRoute},
      {Method::kGet, "/v1/feeds/items", ListFeedItemsRoute},
      {Method::kGet, "/v1/feeds/favorites", ListFeedFavoritesRoute},
      {Method::kPost, "/v1/feeds/favorites", CreateFeedFavoriteRoute},
      {Method::kDelete, "/v1/feeds/favorites/{id}", DeleteFeedFavoriteRoute},
      {Method::kPost, "/v1/feeds/reads", CreateFeedReadRoute},
      {Method::kDelete, "/v1/feeds/reads/{id}", DeleteFeedReadRoute},
      {Method::kGet, "/v1/feeds/enrich", EnrichArticleRoute},
      {Method::kDelete, "/v1/feeds/{id}", DeleteFeedSourceRoute},

      {Method::kPost, "/v1/llm/classify", ClassifyRoute},
      {Method::kPost, "/v1/llm/lookup/word", LookupWordRoute},
      {Method::kPost, "/v1/llm/lookup/grammar", LookupGrammarRoute},
      {Method::kPost, "/v1/llm/explain", ExplainRoute},
  };
  return kRoutes;
}

// Registers the routes in the same order Routes() lists them, one Api::Handle call per entry.
void RegisterRoutes(Api& api) {
  for (const Route& r : Routes()) {
    // The handler is passed on as the plain function named in the table.
    api.Handle(r.method, r.pattern, r.handler);
  }
}

}  // namespace kivod
