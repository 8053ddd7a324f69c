#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

#include "base/error.h"
#include "base/json.h"
#include "kivod/http.h"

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

}  // namespace kivod
