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
  if (auto tags = RunStore(api, req, res, [&](Database& db) { return ListTags(db, *user_id); })) {
    SendRecord(res, 200, domain::ArrayJSON(*tags));
  }
}

void createTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::CreateTagRequest>(api, req, res);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 201, [&](Database& db) {
    return CreateTag(db, call->user_id, call->body, api.GetAuth().Now());
  });
}

void updateTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::UpdateTagRequest>(api, req, res, kTagNotFound);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 200,
                  [&](Database& db) { return UpdateTag(db, call->user_id, call->id, call->body); });
}

void deleteTag(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall(api, req, res, kTagNotFound);
  if (!call) {
    return;
  }
  if (RunStore(api, req, res,
               [&](Database& db) { return DeleteTag(db, call->user_id, call->id); })) {
    res.status = 204;
  }
}

}  // namespace

void RegisterTagRoutes(Api& api) {
  api.Handle(Method::kGet, "/v1/tags", RecordRoute(api, listTags));
  api.Handle(Method::kPost, "/v1/tags", RecordRoute(api, createTag));
  api.Handle(Method::kPatch, R"(/v1/tags/(\d+))", RecordRoute(api, updateTag));
  api.Handle(Method::kDelete, R"(/v1/tags/(\d+))", RecordRoute(api, deleteTag));
}

}  // namespace kivod
