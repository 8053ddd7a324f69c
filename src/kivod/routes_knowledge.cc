/*
 * Serves the knowledge page endpoints under /v1/knowledge. The list becomes a search when q is
 * given; pages can also be created, read, updated and deleted by id. Each handler authenticates,
 * then reads the path id, paging query or body, and runs a single store function through
 * Store::WithDatabase for the caller's user id. It answers through SendRecord or SendStoreError.
 * RegisterKnowledgeRoutes binds the handlers to their methods and paths.
 */
#include <string>

#include "apitypes/knowledge.h"
#include "base/strings.h"
#include "domain/codec.h"
#include "kivod/routes.h"
#include "kivod/routes_records.h"
#include "kivod/store_knowledge.h"

namespace kivod {
namespace {

constexpr const char* kPageNotFound = "knowledge page not found";

// These bounds are the same as for entries but defined apart: no limit or limit=0 gives 50 pages,
// and limit=1000 gives 200.
constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kMaxListLimit = 200;

// With a non-blank "q": search hits (id, title, excerpt, tag slugs) best first; without: whole
// pages newest first. Both as {"items": [...], "total": N}.
void listKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto limit = QueryLimit(req, res, kDefaultListLimit, kMaxListLimit);
  if (!limit) {
    return;
  }
  // The offset is checked before a branch is chosen, so a bad offset is answered with 400 even
  // when q would pick the search.
  auto offset = QueryOffset(req, res);
  if (!offset) {
    return;
  }
  std::string q = req.get_param_value("q");
  base::Json out = base::Json::object();
  // Blank means empty after TrimSpace, so "q=%20%20" lists pages instead of searching. A non-blank
  // q reaches the search untrimmed.
  if (!base::TrimSpace(q).empty()) {
    auto page = api.GetStore().WithDatabase(
        [&](Database& db) { return SearchKnowledge(db, *user_id, q, *limit, *offset); });
    if (!page) {
      SendStoreError(api, req, res, page.error());
      return;
    }
    out["items"] = domain::ArrayJSON(page->items);
    out["total"] = page->total;
  } else {
    auto page = api.GetStore().WithDatabase(
        [&](Database& db) { return ListKnowledge(db, *user_id, *limit, *offset); });
    if (!page) {
      SendStoreError(api, req, res, page.error());
      return;
    }
    // Both branches write the same items and total members, so a client reads one shape whether or
    // not it searched.
    out["items"] = domain::ArrayJSON(page->items);
    out["total"] = page->total;
  }
  SendRecord(res, 200, out);
}

void getKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  // An id that overflows 64 bits answers 404 with kPageNotFound before the store is asked.
  auto id = PathID(req, res, kPageNotFound);
  if (!id) {
    return;
  }
  auto doc =
      api.GetStore().WithDatabase([&](Database& db) { return GetKnowledge(db, *user_id, *id); });
  if (!doc) {
    SendStoreError(api, req, res, doc.error());
    return;
  }
  SendRecord(res, 200, doc->ToJSON());
}

void createKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto body = ReadRequest<apitypes::CreateKnowledgeRequest>(req, res);
  if (!body) {
    return;
  }
  auto doc = api.GetStore().WithDatabase(
      [&](Database& db) { return CreateKnowledge(db, *user_id, *body, api.GetAuth().Now()); });
  if (!doc) {
    SendStoreError(api, req, res, doc.error());
    return;
  }
  // 201 answers with the new page as the store returned it.
  SendRecord(res, 201, doc->ToJSON());
}

void updateKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kPageNotFound);
  if (!id) {
    return;
  }
  auto body = ReadRequest<apitypes::UpdateKnowledgeRequest>(req, res);
  if (!body) {
    return;
  }
  auto doc = api.GetStore().WithDatabase(
      [&](Database& db) { return UpdateKnowledge(db, *user_id, *id, *body, api.GetAuth().Now()); });
  if (!doc) {
    SendStoreError(api, req, res, doc.error());
    return;
  }
  SendRecord(res, 200, doc->ToJSON());
}

void deleteKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kPageNotFound);
  if (!id) {
    return;
  }
  auto st =
      api.GetStore().WithDatabase([&](Database& db) { return DeleteKnowledge(db, *user_id, *id); });
  if (!st) {
    SendStoreError(api, req, res, st.error());
    return;
  }
  // 204 carries no body.
  res.status = 204;
}

}  // namespace

void RegisterKnowledgeRoutes(Api& api) {
  Api* a = &api;
  // route wraps a plain handler function in a callable that captures a, so api must outlive these
  // routes.
  auto route = [a](void (*fn)(Api&, const httplib::Request&, httplib::Response&)) {
    return [a, fn](const httplib::Request& req, httplib::Response& res) { fn(*a, req, res); };
  };
  api.Handle(Method::kGet, "/v1/knowledge", route(listKnowledge));
  api.Handle(Method::kPost, "/v1/knowledge", route(createKnowledge));
  api.Handle(Method::kGet, R"(/v1/knowledge/(\d+))", route(getKnowledge));
  api.Handle(Method::kPatch, R"(/v1/knowledge/(\d+))", route(updateKnowledge));
  api.Handle(Method::kDelete, R"(/v1/knowledge/(\d+))", route(deleteKnowledge));
}

}  // namespace kivod
