#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <httplib.h>

#include "base/error.h"
#include "base/json_fwd.h"
#include "kivod/http/api.h"
#include "kivod/store/store.h"

// What the routes of tags, entries, knowledge pages and lookups share: request bodies decoded
// into the shared request types, path ids and paging parameters, and store calls.
namespace kivod {

// The request body (as ReadObject, nested at most base::kMaxJSONDepth deep) handed to decode;
// fails with 400 and decode's message when decode fails.
base::Status DecodeBody(const httplib::Request& req,
                        const std::function<base::Status(const base::Json&)>& decode);

// The request body decoded by T::FromJSON; fails with 400 and the decoder's message when it is
// not a JSON object (as ReadObject, nested at most base::kMaxJSONDepth deep) or a member has
// the wrong type. Limits are the store's.
template <typename T>
base::Result<T> DecodeBody(const httplib::Request& req) {
  T out;
  KIVO_TRY(DecodeBody(req, [&out](const base::Json& v) -> base::Status {
    KIVO_ASSIGN_OR_RETURN(auto decoded, T::FromJSON(v));
    out = std::move(decoded);
    return base::Ok();
  }));
  return out;
}

// The id of the path's first "{id}"; fails with 404 and not_found when it does not fit in 64
// bits (no record has such an id).
base::Result<int64_t> PathID(const Call& call, const std::string& not_found);

// The query parameter "limit": def when absent, empty or below 1, max when above it. Fails
// with 400 when it is not a decimal integer.
base::Result<int64_t> QueryLimit(const httplib::Request& req, int64_t def, int64_t max);

// The query parameter "offset": 0 when absent or empty. Fails with 400 when it is not a
// non-negative decimal integer.
base::Result<int64_t> QueryOffset(const httplib::Request& req);

// The Body of a RecordCall whose route reads no request body.
struct NoBody {};

// A record route's request once its checks have passed: the caller, the id of the record its
// path names (0 when it names none) and the decoded body.
template <typename Body = NoBody>
struct RecordCall {
  int64_t user_id = 0;
  int64_t id = 0;
  Body body;
};

// Checks a record route's request in this order, failing as the function named does:
// authenticates the caller (Api::Authenticate); reads the record id from the path (PathID with
// not_found) unless not_found is null; decodes the body (DecodeBody<Body>) unless Body is
// NoBody.
template <typename Body = NoBody>
base::Result<RecordCall<Body>> BeginRecordCall(Call& call, const char* not_found = nullptr) {
  KIVO_ASSIGN_OR_RETURN(auto user_id, call.api.Authenticate(call.req));
  RecordCall<Body> out{user_id, 0, Body{}};
  if (not_found != nullptr) {
    KIVO_ASSIGN_OR_RETURN(auto id, PathID(call, not_found));
    out.id = id;
  }
  if constexpr (!std::is_same_v<Body, NoBody>) {
    KIVO_ASSIGN_OR_RETURN(auto body, DecodeBody<Body>(call.req));
    out.body = std::move(body);
  }
  return out;
}

// Runs op with the store's database (under its lock) and returns its result.
template <typename Op>
auto RunStore(Call& call, Op&& op) {
  return call.api.GetStore().WithDatabase(std::forward<Op>(op));
}

// A reply of status with to_json of what op (run as RunStore) returns, or its failure.
template <typename Op, typename ToJSON>
base::Result<Reply> StoreReply(Call& call, int status, Op&& op, ToJSON&& to_json) {
  KIVO_ASSIGN_OR_RETURN(auto result, RunStore(call, std::forward<Op>(op)));
  return JSONReply(status, to_json(result));
}

// The whole of a record route: checks the request as BeginRecordCall<Body>(call, not_found),
// runs op(db, record_call) as RunStore and answers status with the ToJSON() of the record it
// returns.
template <typename Body = NoBody, typename Op>
base::Result<Reply> RecordRoute(Call& call, const char* not_found, int status, Op&& op) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall<Body>(call, not_found));
  return StoreReply(
      call, status, [&](Database& db) { return op(db, rc); },
      [](const auto& record) { return record.ToJSON(); });
}

// The whole of a delete route: checks the request as BeginRecordCall(call, not_found), runs
// op(db, record_call) as RunStore and answers 204.
template <typename Op>
base::Result<Reply> DeleteRoute(Call& call, const char* not_found, Op&& op) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(call, not_found));
  KIVO_TRY(RunStore(call, [&](Database& db) { return op(db, rc); }));
  return NoContent();
}

// A listing's request once its checks have passed, in this order: the caller
// (Api::Authenticate), "limit" (QueryLimit with def and max) and "offset" (QueryOffset).
struct ListCall {
  int64_t user_id = 0;
  int64_t limit = 0;
  int64_t offset = 0;
};
base::Result<ListCall> BeginListCall(Call& call, int64_t def, int64_t max);

// A page of a listing as {"items": [...], "total": N}; defined for the pages of the stores.
template <typename Page>
base::Json PageJSON(const Page& page);

// A 200 reply with the PageJSON of the page that op (run as RunStore) returns.
template <typename Op>
base::Result<Reply> PageReply(Call& call, Op&& op) {
  return StoreReply(call, 200, std::forward<Op>(op),
                    [](const auto& page) { return PageJSON(page); });
}

}  // namespace kivod
