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
  auto offset = QueryOffset(req, res);
  if (!offset) {
    return;
  }
  std::string q = req.get_param_value("q");
  if (!base::TrimSpace(q).empty()) {
    if (auto page = RunStore(api, req, res, [&](Database& db) {
          return SearchKnowledge(db, *user_id, q, *limit, *offset);
        })) {
      SendRecord(res, 200, PageJSON(*page));
    }
    return;
  }
  if (auto page = RunStore(api, req, res, [&](Database& db) {
        return ListKnowledge(db, *user_id, *limit, *offset);
      })) {
    SendRecord(res, 200, PageJSON(*page));
  }
}

void getKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall(api, req, res, kPageNotFound);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 200,
                  [&](Database& db) { return GetKnowledge(db, call->user_id, call->id); });
}

void createKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::CreateKnowledgeRequest>(api, req, res);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 201, [&](Database& db) {
    return CreateKnowledge(db, call->user_id, call->body, api.GetAuth().Now());
  });
}

void updateKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::UpdateKnowledgeRequest>(api, req, res, kPageNotFound);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 200, [&](Database& db) {
    return UpdateKnowledge(db, call->user_id, call->id, call->body, api.GetAuth().Now());
  });
}

void deleteKnowledge(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall(api, req, res, kPageNotFound);
  if (!call) {
    return;
  }
  if (RunStore(api, req, res,
               [&](Database& db) { return DeleteKnowledge(db, call->user_id, call->id); })) {
    res.status = 204;
  }
}

}  // namespace

void RegisterKnowledgeRoutes(Api& api) {
  api.Handle(Method::kGet, "/v1/knowledge", RecordRoute(api, listKnowledge));
  api.Handle(Method::kPost, "/v1/knowledge", RecordRoute(api, createKnowledge));
  api.Handle(Method::kGet, R"(/v1/knowledge/(\d+))", RecordRoute(api, getKnowledge));
  api.Handle(Method::kPatch, R"(/v1/knowledge/(\d+))", RecordRoute(api, updateKnowledge));
  api.Handle(Method::kDelete, R"(/v1/knowledge/(\d+))", RecordRoute(api, deleteKnowledge));
}

}  // namespace kivod
