#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <httplib.h>

#include "base/error.h"
#include "base/json.h"
#include "domain/codec.h"
#include "kivod/http.h"
#include "kivod/store.h"

// What the routes of tags, entries and knowledge pages share: reading request bodies into the
// shared request types, path ids and paging parameters, and answering with the shared records.
namespace kivod {

// Answers with status and body, members in the order the record wrote them (payloads keep
// the order their client sent). Invalid UTF-8 in strings is replaced, never thrown.
void SendRecord(httplib::Response& res, int status, const base::Json& body);

// The request body as a JSON object with its members in the order sent; answers 400 and
// returns nullopt when it is not one, as ReadJSONObject.
std::optional<base::Json> ReadOrderedObject(const httplib::Request& req, httplib::Response& res);

// The request body decoded by T::FromJSON; answers 400 with the decoder's message and returns
// nullopt when it is not a JSON object or a member has the wrong type. Limits are the store's.
template <typename T>
std::optional<T> ReadRequest(const httplib::Request& req, httplib::Response& res) {
  auto body = ReadOrderedObject(req, res);
  if (!body) {
    return std::nullopt;
  }
  auto decoded = T::FromJSON(*body);
  if (!decoded) {
    SendError(res, 400, decoded.error().Message());
    return std::nullopt;
  }
  return std::move(*decoded);
}

// The id matched by the path's first group; answers 404 with {"message": not_found} and
// returns nullopt when it does not fit in 64 bits (no record has such an id).
std::optional<int64_t> PathID(const httplib::Request& req, httplib::Response& res,
                              const std::string& not_found);

// The query parameter "limit": def when absent, empty or below 1, max when above it. Answers
// 400 and returns nullopt when it is not a decimal integer.
std::optional<int64_t> QueryLimit(const httplib::Request& req, httplib::Response& res, int64_t def,
                                  int64_t max);

// The query parameter "offset": 0 when absent or empty. Answers 400 and returns nullopt when
// it is not a non-negative decimal integer.
std::optional<int64_t> QueryOffset(const httplib::Request& req, httplib::Response& res);

// Answers the failure of a record store call: a refusal with 404, 422 or 409 and its message,
// anything else 500 without detail (logged).
void SendStoreError(Api& api, const httplib::Request& req, httplib::Response& res,
                    const base::Error& err);

// A record handler: what RecordRoute binds to its Api.
using RecordHandler = void (*)(Api& api, const httplib::Request& req, httplib::Response& res);

// The server handler that calls fn with api, which must outlive the server.
inline httplib::Server::Handler RecordRoute(Api& api, RecordHandler fn) {
  Api* a = &api;
  return [a, fn](const httplib::Request& req, httplib::Response& res) { fn(*a, req, res); };
}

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

// Checks a record route's request in this order, each step answering and returning nullopt as
// the function named does: authenticates the caller (Api::Authenticate); reads the record id
// from the path (PathID with not_found) unless not_found is null; decodes the body
// (ReadRequest<Body>) unless Body is NoBody.
template <typename Body = NoBody>
std::optional<RecordCall<Body>> BeginRecordCall(Api& api, const httplib::Request& req,
                                                httplib::Response& res,
                                                const char* not_found = nullptr) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return std::nullopt;
  }
  int64_t id = 0;
  if (not_found != nullptr) {
    auto path_id = PathID(req, res, not_found);
    if (!path_id) {
      return std::nullopt;
    }
    id = *path_id;
  }
  if constexpr (std::is_same_v<Body, NoBody>) {
    return RecordCall<Body>{*user_id, id, NoBody{}};
  } else {
    auto body = ReadRequest<Body>(req, res);
    if (!body) {
      return std::nullopt;
    }
    return RecordCall<Body>{*user_id, id, std::move(*body)};
  }
}

// Runs op with the store's database and returns its result; a failure has been answered as
// SendStoreError, so the caller sends nothing more then.
template <typename Op>
auto RunStore(Api& api, const httplib::Request& req, httplib::Response& res, Op&& op) {
  auto result = api.GetStore().WithDatabase(std::forward<Op>(op));
  if (!result) {
    SendStoreError(api, req, res, result.error());
  }
  return result;
}

// Runs op as RunStore and answers status with the ToJSON() of the record it returns.
template <typename Op>
void SendStoreRecord(Api& api, const httplib::Request& req, httplib::Response& res, int status,
                     Op&& op) {
  if (auto record = RunStore(api, req, res, std::forward<Op>(op))) {
    SendRecord(res, status, record->ToJSON());
  }
}

// A page of a listing as {"items": [...], "total": N}.
template <typename Page>
base::Json PageJSON(const Page& page) {
  base::Json out = base::Json::object();
  out["items"] = domain::ArrayJSON(page.items);
  out["total"] = page.total;
  return out;
}

}  // namespace kivod
