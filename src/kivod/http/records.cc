#include "kivod/routes_records.h"

#include <charconv>
#include <string_view>

#include "kivod/store_records.h"

namespace kivod {
namespace {

// A whole decimal integer, optional leading "-" included; nullopt on anything else or
// overflow.
std::optional<int64_t> parseInt(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

void SendRecord(httplib::Response& res, int status, const base::Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, base::Json::error_handler_t::replace),
                  "application/json");
}

std::optional<base::Json> ReadOrderedObject(const httplib::Request& req, httplib::Response& res) {
  // ReadJSONObject makes the content type and syntax checks (and their answers) the same as
  // on every other route; its value sorts members, so the body is read again in order.
  if (!ReadJSONObject(req, res)) {
    return std::nullopt;
  }
  auto body = base::Decode(req.body);
  if (!body) {
    SendError(res, 400, "request body is not valid JSON: " + body.error().Message());
    return std::nullopt;
  }
  return std::move(*body);
}

std::optional<int64_t> PathID(const httplib::Request& req, httplib::Response& res,
                              const std::string& not_found) {
  auto id = parseInt(req.matches[1].str());
  if (!id) {
    SendError(res, 404, not_found);
  }
  return id;
}

std::optional<int64_t> QueryLimit(const httplib::Request& req, httplib::Response& res, int64_t def,
                                  int64_t max) {
  std::string text = req.get_param_value("limit");
  if (text.empty()) {
    return def;
  }
  auto v = parseInt(text);
  if (!v) {
    SendError(res, 400, "limit must be an integer");
    return std::nullopt;
  }
  if (*v < 1) {
    return def;
  }
  return *v > max ? max : *v;
}

std::optional<int64_t> QueryOffset(const httplib::Request& req, httplib::Response& res) {
  std::string text = req.get_param_value("offset");
  if (text.empty()) {
    return 0;
  }
  auto v = parseInt(text);
  if (!v || *v < 0) {
    SendError(res, 400, "offset must be a non-negative integer");
    return std::nullopt;
  }
  return v;
}

void SendStoreError(Api& api, const httplib::Request& req, httplib::Response& res,
                    const base::Error& err) {
  auto refusal = RefusalOf(err);
  if (!refusal) {
    api.InternalError(req, res, err);
    return;
  }
  switch (*refusal) {
    case Refusal::kNotFound:
      SendError(res, 404, err.Message());
      return;
    case Refusal::kInvalid:
      SendError(res, 422, err.Message());
      return;
    case Refusal::kConflict:
      SendError(res, 409, err.Message());
      return;
  }
  api.InternalError(req, res, err);
}

}  // namespace kivod
