/*
 * Serves the entry endpoints under /v1/entries: create, paged list, search, read, partial update,
 * tag replacement and delete. Each handler authenticates first, then reads the path id, query or
 * body. It runs one store function inside Store::WithDatabase, passing the caller's user id. Store
 * failures go through SendStoreError and successes through SendRecord. RegisterEntryRoutes binds
 * each handler to its method and path.
 */
#include <string>
#include <vector>

#include "apitypes/entry.h"
#include "base/strings.h"
#include "domain/codec.h"
#include "kivod/routes.h"
#include "kivod/routes_records.h"
#include "kivod/store_entries.h"

namespace kivod {
namespace {

constexpr const char* kEntryNotFound = "entry not found";

// QueryLimit turns a missing, empty or below-1 limit into the default and clamps larger ones:
// limit=0 lists 50 entries, and limit=500 lists 200.
constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kMaxListLimit = 200;
// Search asks for fewer hits: 8 unless told otherwise, never more than 60.
constexpr int64_t kDefaultSearchLimit = 8;
constexpr int64_t kMaxSearchLimit = 60;

// The body of "PUT /v1/entries/<id>/tags": the tags that replace the entry's, in order, and
// who chose them ("source", empty for "manual").
struct TagSetRequest {
  std::vector<int64_t> tag_ids;
  std::string source;

  // tag_ids must be present and not null. An empty array passes this check.
  static base::Result<TagSetRequest> FromJSON(const base::Json& v) {
    TagSetRequest t;
    base::Reader r(v, "TagSetRequest");
    const base::Json* ids = r.Member("tag_ids");
    if (ids == nullptr || ids->is_null()) {
      // Fail does not return here: decoding goes on through Int64s, String and Finish, and
      // Finish's result decides whether t is returned.
      r.Fail("tag_ids", "required");
    }
    r.Int64s("tag_ids", t.tag_ids);
    r.String("source", t.source);
    KIVO_TRY(r.Finish());
    return t;
  }
};

void createEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto body = ReadRequest<apitypes::CreateEntryRequest>(req, res);
  if (!body) {
    return;
  }
  auto entry = api.GetStore().WithDatabase(
      [&](Database& db) { return CreateEntry(db, *user_id, *body, api.GetAuth().Now()); });
  if (!entry) {
    SendStoreError(api, req, res, entry.error());
    return;
  }
  SendRecord(res, 201, entry->ToJSON());
}

void listEntries(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto limit = QueryLimit(req, res, kDefaultListLimit, kMaxListLimit);
  if (!limit) {
    return;
  }
  auto offset = QueryOffset(req, res);
  if (!offset) {
    return;
  }
  EntryFilter filter;
  // An empty kind leaves filter.kind unset, so "?kind=" lists every kind.
  if (std::string kind = req.get_param_value("kind"); !kind.empty()) {
    filter.kind = kind;
  }
  auto page = api.GetStore().WithDatabase(
      [&](Database& db) { return ListEntries(db, *user_id, filter, *limit, *offset); });
  if (!page) {
    SendStoreError(api, req, res, page.error());
    return;
  }
  base::Json out = base::Json::object();
  out["items"] = domain::ArrayJSON(page->items);
  out["total"] = page->total;
  SendRecord(res, 200, out);
}

void searchEntries(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  std::string q = req.get_param_value("q");
  // A q of only spaces is refused, yet the search receives q untrimmed.
  if (base::TrimSpace(q).empty()) {
    SendError(res, 400, "q is required");
    return;
  }
  auto limit = QueryLimit(req, res, kDefaultSearchLimit, kMaxSearchLimit);
  if (!limit) {
    return;
  }
  auto hits = api.GetStore().WithDatabase(
      [&](Database& db) { return SearchEntries(db, *user_id, q, *limit); });
  if (!hits) {
    SendStoreError(api, req, res, hits.error());
    return;
  }
  SendRecord(res, 200, domain::ArrayJSON(*hits));
}

void getEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  // PathID answers 404 for digits that overflow 64 bits, e.g. /v1/entries/99999999999999999999,
  // before any body is read.
  auto id = PathID(req, res, kEntryNotFound);
  if (!id) {
    return;
  }
  auto entry =
      api.GetStore().WithDatabase([&](Database& db) { return GetEntry(db, *user_id, *id); });
  if (!entry) {
    SendStoreError(api, req, res, entry.error());
    return;
  }
  SendRecord(res, 200, entry->ToJSON());
}

void updateEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kEntryNotFound);
  if (!id) {
    return;
  }
  auto body = ReadRequest<apitypes::UpdateEntryRequest>(req, res);
  if (!body) {
    return;
  }
  auto entry = api.GetStore().WithDatabase(
      [&](Database& db) { return UpdateEntry(db, *user_id, *id, *body, api.GetAuth().Now()); });
  if (!entry) {
    SendStoreError(api, req, res, entry.error());
    return;
  }
  SendRecord(res, 200, entry->ToJSON());
}

void setEntryTags(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kEntryNotFound);
  if (!id) {
    return;
  }
  auto body = ReadRequest<TagSetRequest>(req, res);
  if (!body) {
    return;
  }
  auto entry = api.GetStore().WithDatabase([&](Database& db) {
    return SetEntryTags(db, *user_id, *id, body->tag_ids, body->source, api.GetAuth().Now());
  });
  if (!entry) {
    SendStoreError(api, req, res, entry.error());
    return;
  }
  // The answer is the tag list itself, always an array (the entry leaves out an empty one).
  SendRecord(res, 200, domain::ArrayJSON(entry->tags));
}

void deleteEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kEntryNotFound);
  if (!id) {
    return;
  }
  auto st =
      api.GetStore().WithDatabase([&](Database& db) { return DeleteEntry(db, *user_id, *id); });
  if (!st) {
    SendStoreError(api, req, res, st.error());
    return;
  }
  // 204 carries no body.
  res.status = 204;
}

}  // namespace

void RegisterEntryRoutes(Api& api) {
  Api* a = &api;
  // route wraps a plain handler function in a callable that captures a, so api must outlive these
  // routes.
  auto route = [a](void (*fn)(Api&, const httplib::Request&, httplib::Response&)) {
    return [a, fn](const httplib::Request& req, httplib::Response& res) { fn(*a, req, res); };
  };
  api.Handle(Method::kPost, "/v1/entries", route(createEntry));
  api.Handle(Method::kGet, "/v1/entries", route(listEntries));
  // The paths are regular expressions. "search" cannot match (\d+), so this route and the id
  // routes never compete.
  api.Handle(Method::kGet, "/v1/entries/search", route(searchEntries));
  api.Handle(Method::kGet, R"(/v1/entries/(\d+))", route(getEntry));
  api.Handle(Method::kPatch, R"(/v1/entries/(\d+))", route(updateEntry));
  api.Handle(Method::kDelete, R"(/v1/entries/(\d+))", route(deleteEntry));
  // The id is the path's first group, which is the group PathID reads.
  api.Handle(Method::kPut, R"(/v1/entries/(\d+)/tags)", route(setEntryTags));
}

}  // namespace kivod
