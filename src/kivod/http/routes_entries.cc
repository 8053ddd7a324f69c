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

constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kMaxListLimit = 200;
constexpr int64_t kDefaultSearchLimit = 8;
constexpr int64_t kMaxSearchLimit = 60;

// The body of "PUT /v1/entries/<id>/tags": the tags that replace the entry's, in order, and
// who chose them ("source", empty for "manual").
struct TagSetRequest {
  std::vector<int64_t> tag_ids;
  std::string source;

  static base::Result<TagSetRequest> FromJSON(const base::Json& v) {
    TagSetRequest t;
    base::Reader r(v, "TagSetRequest");
    const base::Json* ids = r.Member("tag_ids");
    if (ids == nullptr || ids->is_null()) {
      r.Fail("tag_ids", "required");
    }
    r.Int64s("tag_ids", t.tag_ids);
    r.String("source", t.source);
    KIVO_TRY(r.Finish());
    return t;
  }
};

void createEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::CreateEntryRequest>(api, req, res);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 201, [&](Database& db) {
    return CreateEntry(db, call->user_id, call->body, api.GetAuth().Now());
  });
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
  if (std::string kind = req.get_param_value("kind"); !kind.empty()) {
    filter.kind = kind;
  }
  if (auto page = RunStore(api, req, res, [&](Database& db) {
        return ListEntries(db, *user_id, filter, *limit, *offset);
      })) {
    SendRecord(res, 200, PageJSON(*page));
  }
}

void searchEntries(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  std::string q = req.get_param_value("q");
  if (base::TrimSpace(q).empty()) {
    SendError(res, 400, "q is required");
    return;
  }
  auto limit = QueryLimit(req, res, kDefaultSearchLimit, kMaxSearchLimit);
  if (!limit) {
    return;
  }
  if (auto hits = RunStore(api, req, res,
                           [&](Database& db) { return SearchEntries(db, *user_id, q, *limit); })) {
    SendRecord(res, 200, domain::ArrayJSON(*hits));
  }
}

void getEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall(api, req, res, kEntryNotFound);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 200,
                  [&](Database& db) { return GetEntry(db, call->user_id, call->id); });
}

void updateEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<apitypes::UpdateEntryRequest>(api, req, res, kEntryNotFound);
  if (!call) {
    return;
  }
  SendStoreRecord(api, req, res, 200, [&](Database& db) {
    return UpdateEntry(db, call->user_id, call->id, call->body, api.GetAuth().Now());
  });
}

void setEntryTags(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall<TagSetRequest>(api, req, res, kEntryNotFound);
  if (!call) {
    return;
  }
  if (auto entry = RunStore(api, req, res, [&](Database& db) {
        return SetEntryTags(db, call->user_id, call->id, call->body.tag_ids, call->body.source,
                            api.GetAuth().Now());
      })) {
    // The answer is the tag list itself, always an array (the entry leaves out an empty one).
    SendRecord(res, 200, domain::ArrayJSON(entry->tags));
  }
}

void deleteEntry(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto call = BeginRecordCall(api, req, res, kEntryNotFound);
  if (!call) {
    return;
  }
  if (RunStore(api, req, res,
               [&](Database& db) { return DeleteEntry(db, call->user_id, call->id); })) {
    res.status = 204;
  }
}

}  // namespace

void RegisterEntryRoutes(Api& api) {
  api.Handle(Method::kPost, "/v1/entries", RecordRoute(api, createEntry));
  api.Handle(Method::kGet, "/v1/entries", RecordRoute(api, listEntries));
  api.Handle(Method::kGet, "/v1/entries/search", RecordRoute(api, searchEntries));
  api.Handle(Method::kGet, R"(/v1/entries/(\d+))", RecordRoute(api, getEntry));
  api.Handle(Method::kPatch, R"(/v1/entries/(\d+))", RecordRoute(api, updateEntry));
  api.Handle(Method::kDelete, R"(/v1/entries/(\d+))", RecordRoute(api, deleteEntry));
  api.Handle(Method::kPut, R"(/v1/entries/(\d+)/tags)", RecordRoute(api, setEntryTags));
}

}  // namespace kivod
