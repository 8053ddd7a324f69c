/*
 * Serves the tag endpoints under /v1/tags: the caller's tag list, plus create, update and delete
 * by id. Each handler authenticates, reads its id or body, runs one store function inside
 * Store::WithDatabase with the caller's user id, and answers through SendRecord or SendStoreError.
 * RegisterTagRoutes binds each handler to its method and path.
 */
#include "apitypes/tag.h"
#include "domain/codec.h"
#include "kivod/routes.h"
#include "kivod/routes_records.h"
#include "kivod/store_tags.h"

namespace kivod {
namespace {

constexpr const char* kTagNotFound = "tag not found";

void listTags(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  // No limit or offset is read: the whole list is sent in one answer.
  auto tags = api.GetStore().WithDatabase([&](Database& db) { return ListTags(db, *user_id); });
  if (!tags) {
    SendStoreError(api, req, res, tags.error());
    return;
  }
  SendRecord(res, 200, domain::ArrayJSON(*tags));
}

void createTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto body = ReadRequest<apitypes::CreateTagRequest>(req, res);
  if (!body) {
    return;
  }
  auto tag = api.GetStore().WithDatabase(
      [&](Database& db) { return CreateTag(db, *user_id, *body, api.GetAuth().Now()); });
  if (!tag) {
    SendStoreError(api, req, res, tag.error());
    return;
  }
  SendRecord(res, 201, tag->ToJSON());
}

void updateTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  // An id beyond 64 bits answers 404 "tag not found" before the body is read.
  auto id = PathID(req, res, kTagNotFound);
  if (!id) {
    return;
  }
  auto body = ReadRequest<apitypes::UpdateTagRequest>(req, res);
  if (!body) {
    return;
  }
  // The body decoded by ReadRequest passes to the store as it is. Any store refusal is answered by
  // SendStoreError with its status and message.
  auto tag = api.GetStore().WithDatabase(
      [&](Database& db) { return UpdateTag(db, *user_id, *id, *body); });
  if (!tag) {
    SendStoreError(api, req, res, tag.error());
    return;
  }
  SendRecord(res, 200, tag->ToJSON());
}

void deleteTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto id = PathID(req, res, kTagNotFound);
  if (!id) {
    return;
  }
  auto st = api.GetStore().WithDatabase([&](Database& db) { return DeleteTag(db, *user_id, *id); });
  if (!st) {
    SendStoreError(api, req, res, st.error());
    return;
  }
  // 204 carries no body.
  res.status = 204;
}

}  // namespace

void RegisterTagRoutes(Api& api) {
  Api* a = &api;
  // route wraps a plain handler function in a callable that captures a, so api must outlive these
  // routes.
  auto route = [a](void (*fn)(Api&, const httplib::Request&, httplib::Response&)) {
    return [a, fn](const httplib::Request& req, httplib::Response& res) { fn(*a, req, res); };
  };
  api.Handle(Method::kGet, "/v1/tags", route(listTags));
  api.Handle(Method::kPost, "/v1/tags", route(createTag));
  api.Handle(Method::kPatch, R"(/v1/tags/(\d+))", route(updateTag));
  api.Handle(Method::kDelete, R"(/v1/tags/(\d+))", route(deleteTag));
}

}  // namespace kivod
