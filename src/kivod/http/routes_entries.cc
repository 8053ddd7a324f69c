#include <string>
#include <vector>

#include "apitypes/entry.h"
#include "base/json.h"
#include "base/strings.h"
#include "domain/codec.h"
#include "kivod/http/records.h"
#include "kivod/http/routes.h"
#include "kivod/store/entries.h"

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

using EntryCall = RecordCall<NoBody>;
using CreateCall = RecordCall<apitypes::CreateEntryRequest>;
using UpdateCall = RecordCall<apitypes::UpdateEntryRequest>;

}  // namespace

base::Result<Reply> CreateEntryRoute(Call& c) {
  return RecordRoute<apitypes::CreateEntryRequest>(
      c, nullptr, 201, [&](Database& db, const CreateCall& rc) {
        return CreateEntry(db, rc.user_id, rc.body, c.api.GetAuth().Now());
      });
}

base::Result<Reply> ListEntriesRoute(Call& c) {
  auto lc = BeginListCall(c, kDefaultListLimit, kMaxListLimit);
  if (!lc) {
    return lc.error();
  }
  EntryFilter filter;
  if (std::string kind = c.req.get_param_value("kind"); !kind.empty()) {
    filter.kind = kind;
  }
  return PageReply(
      c, [&](Database& db) { return ListEntries(db, lc->user_id, filter, lc->limit, lc->offset); });
}

base::Result<Reply> SearchEntriesRoute(Call& c) {
  auto rc = BeginRecordCall(c);
  if (!rc) {
    return rc.error();
  }
  std::string q = c.req.get_param_value("q");
  if (base::TrimSpace(q).empty()) {
    return Fail(400, "q is required");
  }
  auto limit = QueryLimit(c.req, kDefaultSearchLimit, kMaxSearchLimit);
  if (!limit) {
    return limit.error();
  }
  return StoreReply(
      c, 200, [&](Database& db) { return SearchEntries(db, rc->user_id, q, *limit); },
      [](const auto& hits) { return domain::ArrayJSON(hits); });
}

base::Result<Reply> GetEntryRoute(Call& c) {
  return RecordRoute(c, kEntryNotFound, 200, [](Database& db, const EntryCall& rc) {
    return GetEntry(db, rc.user_id, rc.id);
  });
}

base::Result<Reply> UpdateEntryRoute(Call& c) {
  return RecordRoute<apitypes::UpdateEntryRequest>(
      c, kEntryNotFound, 200, [&](Database& db, const UpdateCall& rc) {
        return UpdateEntry(db, rc.user_id, rc.id, rc.body, c.api.GetAuth().Now());
      });
}

base::Result<Reply> SetEntryTagsRoute(Call& c) {
  auto rc = BeginRecordCall<TagSetRequest>(c, kEntryNotFound);
  if (!rc) {
    return rc.error();
  }
  // The answer is the tag list itself, always an array (the entry leaves out an empty one).
  return StoreReply(
      c, 200,
      [&](Database& db) {
        return SetEntryTags(db, rc->user_id, rc->id, rc->body.tag_ids, rc->body.source,
                            c.api.GetAuth().Now());
      },
      [](const domain::Entry& entry) { return domain::ArrayJSON(entry.tags); });
}

base::Result<Reply> DeleteEntryRoute(Call& c) {
  return DeleteRoute(c, kEntryNotFound, [](Database& db, const EntryCall& rc) {
    return DeleteEntry(db, rc.user_id, rc.id);
  });
}

}  // namespace kivod
