/*
 * Implements the route table and the turning of handler results into HTTP answers, plus helpers
 * for reading request bodies. Handle registers routes, and Serve tries them in order. On a match,
 * Serve wraps the request in a Call and passes the handler's Result<Reply> to answer. That method
 * maps HTTPError, store refusals, Busy and storage-full errors to statuses and logs anything else
 * as a 500. Authenticate checks the Bearer token and records the user id in a thread-local that
 * RequestUser reads back for the log line.
 */
#include "kivod/http/api.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
#include "kivod/http/compress.h"
#include "kivod/store/records.h"

namespace kivod {
namespace {

// Per thread because a request stays on one server thread; set only by a successful Authenticate
// and emptied by ClearRequestUser.
thread_local std::optional<int64_t> requestUser;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// True for "application/json" and "application/...+json", with or without parameters.
bool isJSONMediaType(std::string_view content_type) {
  // Drops parameters after ';' and compares in lower case, so "Application/JSON; charset=utf-8"
  // and "application/ld+json" both pass.
  std::string media = base::ASCIILower(trim(content_type.substr(0, content_type.find(';'))));
  return media == "application/json" ||
         (media.starts_with("application/") && media.ends_with("+json"));
}

base::Error unauthorized(std::string message) {
  // RFC 6750: tells generic HTTP clients which scheme to use.
  return Fail(401, std::move(message), {{"WWW-Authenticate", "Bearer"}});
}

// The status of a store refusal.
int refusalStatus(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNotFound:
      return 404;
    case Refusal::kInvalid:
      return 422;
    case Refusal::kConflict:
      return 409;
  }
  // Reached only for a value outside the enum's named cases.
  return 500;
}

}  // namespace

std::optional<int64_t> RequestUser() {
  return requestUser;
}

void ClearRequestUser() {
  requestUser.reset();
}

Reply JSONReply(int status, const base::Json& body) {
  // An indent of -1 writes the body on one line; the replace handler substitutes invalid UTF-8
  // instead of throwing.
  return Reply{status, body.dump(-1, ' ', false, base::Json::error_handler_t::replace), {}};
}

Reply NoContent() {
  return Reply{204, "", {}};
}

base::Error Fail(int status, std::string message,
                 std::vector<std::pair<std::string, std::string>> headers) {
  return base::Error(std::move(message), std::make_shared<HTTPError>(status, std::move(headers)));
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  base::Json body = base::Json::object();
  body["message"] = message;
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, base::Json::error_handler_t::replace),
                  "application/json");
}

base::Result<base::Json> ReadObject(const httplib::Request& req, std::optional<int> max_depth) {
  // Holding clients to JSON also keeps browsers' cross-site form posts (which cannot send
  // application/json without a preflight) away from the API.
  if (req.has_header("Content-Type") && !isJSONMediaType(req.get_header_value("Content-Type"))) {
    return Fail(400, "request body must be JSON (Content-Type: application/json)");
  }
  int deepest = 0;
  // Records only the deepest container seen. d is the depth of the container's parent, so a
  // top-level object gives 1 and {"a":[1]} gives 2. Returning true keeps every value.
  base::Json::parser_callback_t depth = [&](int d, base::Json::parse_event_t event, base::Json&) {
    if (event == base::Json::parse_event_t::object_start ||
        event == base::Json::parse_event_t::array_start) {
      deepest = std::max(deepest, d + 1);
    }
    return true;
  };
  // No callback is passed when there is no limit. With exceptions off, malformed input comes back
  // as a discarded value instead of throwing.
  auto body = base::Json::parse(req.body, max_depth ? depth : nullptr,
                                /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    return Fail(400, "request body is not valid JSON");
  }
  if (!body.is_object()) {
    return Fail(400, "request body must be a JSON object");
  }
  // Depth is checked after the whole body is parsed, so an over-deep body is parsed in full before
  // it is refused.
  if (max_depth && deepest > *max_depth) {
    return Fail(400,
                fmt::format("request body is not valid JSON: JSON nested deeper than {} levels",
                            *max_depth));
  }
  return body;
}

base::Result<std::string> RequireString(const base::Json& body, const std::string& key) {
  auto it = body.find(key);
  // A null member counts as missing, so {"name": null} reports "is required" rather than "must be
  // a string".
  if (it == body.end() || it->is_null()) {
    return Fail(400, key + " is required");
  }
  if (!it->is_string()) {
    return Fail(400, key + " must be a string");
  }
  auto value = it->get<std::string>();
  if (value.empty()) {
    return Fail(400, key + " is required");
  }
  return value;
}

const char* MethodName(Method m) {
  switch (m) {
    case Method::kGet:
      return "GET";
    case Method::kPost:
      return "POST";
    case Method::kPut:
      return "PUT";
    case Method::kPatch:
      return "PATCH";
    case Method::kDelete:
      return "DELETE";
  }
  // Reached only for a value outside the enum's named cases.
  return "GET";
}

void Api::Handle(Method method, const std::string& pattern, Handler handler) {
  routes_.push_back(Entry{method, PathPattern(pattern), std::move(handler)});
}

void Api::Serve(const httplib::Request& req, httplib::Response& res) {
  // httplib hands HEAD to the GET routes and drops the body of the answer itself.
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  // The first match wins, so a specific pattern must be added before a broader one that would also
  // match its paths.
  for (const Entry& route : routes_) {
    if (method != MethodName(route.method)) {
      continue;
    }
    auto values = route.pattern.Match(req.path);
    if (!values) {
      continue;
    }
    Call call{*this, req, std::move(*values)};
    try {
      answer(req, res, route.handler(call));
    } catch (const std::exception& e) {
      // Drops headers already on res so that the error answer carries only its own.
      res.headers.clear();
      answer(req, res, base::Error(std::string("exception: ") + e.what()));
    } catch (...) {
      res.headers.clear();
      answer(req, res, base::Error("exception: unknown exception"));
    }
    // Stops at the first matching route even when its handler failed; later routes are never
    // tried.
    return;
  }
  // The error handler gives this its body, and 405 where another method would match.
  res.status = 404;
}

void Api::answer(const httplib::Request& req, httplib::Response& res,
                 const base::Result<Reply>& result) {
  if (result) {
    res.status = result->status;
    for (const auto& [name, value] : result->headers) {
      res.set_header(name, value);
    }
    // An empty body leaves res without content, as a NoContent reply needs.
    if (!result->body.empty()) {
      SetJSONBody(req, res, result->body);
    }
    return;
  }
  const base::Error& err = result.error();
  // Checks run from HTTPError to refusal to Busy, and the first that applies decides the status.
  if (const auto* http = err.As<HTTPError>()) {
    for (const auto& [name, value] : http->Headers()) {
      res.set_header(name, value);
    }
    SendError(res, http->Status(), err.Message());
    return;
  }
  if (auto refusal = RefusalOf(err)) {
    SendError(res, refusalStatus(*refusal), err.Message());
    return;
  }
  if (const auto* busy = err.As<Busy>()) {
    res.set_header("Retry-After", std::to_string(busy->RetryAfterSeconds()));
    // ServerWide picks 503 and anything else 429; both carry Retry-After in seconds.
    SendError(res, busy->ServerWide() ? 503 : 429, err.Message());
    return;
  }
  // The client never sees the text of an internal error.
  log_("error: " + LogSafe(req.method) + " " + LogSafe(req.path) + ": " + err.Message());
  if (IsStorageFull(err)) {
    // Nothing is lost and reads go on: the client is told so, and may try again later.
    SendError(res, 507, "the server's storage is full");
    return;
  }
  SendError(res, 500, "internal error");
}

std::vector<std::string> Api::MethodsFor(const std::string& path) const {
  std::vector<std::string> out;
  for (const Entry& route : routes_) {
    std::string name = MethodName(route.method);
    // Duplicates are skipped, so two GET routes matching one path give a single "GET".
    if (route.pattern.Match(path) && std::find(out.begin(), out.end(), name) == out.end()) {
      out.push_back(name);
    }
  }
  return out;
}

base::Result<int64_t> Api::Authenticate(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  std::string_view header = trim(value);
  if (header.empty()) {
    return unauthorized("missing access token (Authorization: Bearer <token>)");
  }
  // Without a space, space is the header's end. "Bearer" alone therefore yields an empty token
  // below rather than a scheme error, while "Bearer\tabc" fails the scheme check.
  auto space = std::min(header.find(' '), header.size());
  if (base::ASCIILower(header.substr(0, space)) != "bearer") {
    return unauthorized("Authorization header must use the Bearer scheme");
  }
  std::string token(trim(header.substr(space)));
  if (token.empty()) {
    return unauthorized("missing access token (Authorization: Bearer <token>)");
  }
  auto user_id = auth_.Authenticate(token);
  if (!user_id) {
    // Only an invalid-token error becomes 401. Other store errors go on to answer, which logs them
    // and sends a 500 unless they carry their own status.
    if (user_id.error().Is(ErrInvalidToken)) {
      return unauthorized("invalid or expired access token");
    }
    return user_id.error();
  }
  // Set only on success, so a rejected request stays anonymous in the log.
  requestUser = *user_id;
  return *user_id;
}

}  // namespace kivod
