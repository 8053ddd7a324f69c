#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "apitypes/entry.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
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

// The query parameter key as "0" (false) or "1" (true); absent when missing or empty. Fails
// with 400 "<key> must be 0 or 1" for anything else.
base::Result<std::optional<bool>> switchParam(const httplib::Request& req, const std::string& key) {
  std::string text = req.get_param_value(key);
  if (text.empty()) {
    return std::optional<bool>();
  }
  if (text != "0" && text != "1") {
    return Fail(400, key + " must be 0 or 1");
  }
  return std::optional<bool>(text == "1");
}

// The query parameter key as an RFC 3339 time with any offset; absent when missing or empty.
// Fails with 400 "<key>: invalid RFC 3339 time".
base::Result<std::optional<base::Time>> timeParam(const httplib::Request& req,
                                                  const std::string& key) {
  std::string text = req.get_param_value(key);
  if (text.empty()) {
    return std::optional<base::Time>();
  }
  auto t = base::Time::Parse(text);
  if (!t) {
    return Fail(400, key + ": invalid RFC 3339 time");
  }
  return std::optional<base::Time>(*t);
}

// The filters of "GET /v1/entries" beside limit and offset. Empty values filter nothing;
// favorite=0 keeps the entries that are not favourites, as done=0 keeps the open ones.
base::Result<EntryFilter> entryFilter(const httplib::Request& req) {
  EntryFilter f;
  if (std::string kind = req.get_param_value("kind"); !kind.empty()) {
    f.kind = kind;
  }
  KIVO_ASSIGN_OR_RETURN(auto favorite, switchParam(req, "favorite"));
  f.favorite = favorite;
  KIVO_ASSIGN_OR_RETURN(auto done, switchParam(req, "done"));
  f.done = done;
  if (std::string tag = req.get_param_value("tag_id"); !tag.empty()) {
    int64_t id = 0;
    auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), id);
    if (ec != std::errc() || end != tag.data() + tag.size()) {
      return Fail(400, "tag_id must be an integer");
    }
    f.tag_id = id;
  }
  KIVO_ASSIGN_OR_RETURN(auto after, timeParam(req, "created_after"));
  f.created_after = after;
  KIVO_ASSIGN_OR_RETURN(auto before, timeParam(req, "created_before"));
  f.created_before = before;
  if (std::string order = req.get_param_value("order_by"); !order.empty()) {
    if (order != "created_at") {
      return Fail(400, "order_by must be created_at");
    }
    f.oldest_first = true;
  }
  KIVO_ASSIGN_OR_RETURN(auto brief, switchParam(req, "brief"));
  f.brief = brief.value_or(false);
  return f;
}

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
  KIVO_ASSIGN_OR_RETURN(auto lc, BeginListCall(c, kDefaultListLimit, kMaxListLimit));
  KIVO_ASSIGN_OR_RETURN(auto filter, entryFilter(c.req));
  // brief=1 is what list rows ask for: the entries keep title, kind, payload, tags, flags and
  // times, which rows are drawn from, and leave plain_text empty, since only the detail view of
  // one entry (fetched on its own) shows the long text.
  return PageReply(
      c, [&](Database& db) { return ListEntries(db, lc.user_id, filter, lc.limit, lc.offset); });
}

base::Result<Reply> SearchEntriesRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  std::string q = c.req.get_param_value("q");
  if (base::TrimSpace(q).empty()) {
    return Fail(400, "q is required");
  }
  KIVO_ASSIGN_OR_RETURN(auto limit, QueryLimit(c.req, kDefaultSearchLimit, kMaxSearchLimit));
  return StoreReply(
      c, 200, [&](Database& db) { return SearchEntries(db, rc.user_id, q, limit); },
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
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall<TagSetRequest>(c, kEntryNotFound));
  // The answer is the tag list itself, always an array (the entry leaves out an empty one).
  return StoreReply(
      c, 200,
      [&](Database& db) {
        return SetEntryTags(db, rc.user_id, rc.id, rc.body.tag_ids, rc.body.source,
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
