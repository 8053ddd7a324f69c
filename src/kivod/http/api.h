#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "kivod/auth.h"

namespace kivod {

// Where the server writes its log lines (without the newline).
using LogSink = std::function<void(const std::string& line)>;

// Writes each line to standard error, one write per line so that lines from several threads
// do not interleave.
LogSink StderrLog();

// The text fit for one log line: control characters become '?', and it is cut at 200 bytes.
std::string LogSafe(std::string_view text);

// Answers with status and body as JSON. Invalid UTF-8 in strings is replaced, never thrown.
void SendJSON(httplib::Response& res, int status, const nlohmann::json& body);

// Answers with status and {"message": message}.
void SendError(httplib::Response& res, int status, const std::string& message);

// The request body as a JSON object; answers 400 and returns nullopt when the body is not one
// or is declared as another content type.
std::optional<nlohmann::json> ReadJSONObject(const httplib::Request& req, httplib::Response& res);

// The non-empty string member key of body; answers 400 and returns nullopt when it is missing,
// empty or not a string.
std::optional<std::string> RequireString(const nlohmann::json& body, const std::string& key,
                                         httplib::Response& res);

// The HTTP methods that routes are registered for.
enum class Method { kGet, kPost, kPut, kPatch, kDelete };

// "GET", "POST", ...
const char* MethodName(Method m);

// What every route file works with: registration of handlers, the services they call, and the
// answers they share.
class Api {
 public:
  Api(httplib::Server& server, Auth& auth, LogSink log)
      : server_(server), auth_(auth), log_(std::move(log)) {}

  // Registers handler for method and a path pattern: a regular expression matched against the
  // whole path, whose groups land in req.matches.
  void Handle(Method method, const std::string& pattern, httplib::Server::Handler handler);

  // The methods registered for a path, in registration order; empty for an unknown path.
  std::vector<std::string> MethodsFor(const std::string& path) const;

  // The services behind the routes.
  Auth& GetAuth() { return auth_; }
  Store& GetStore() { return auth_.GetStore(); }

  // The user id behind the request's "Authorization: Bearer" token; answers 401 (or 500 on a
  // database error) and returns nullopt when there is none.
  std::optional<int64_t> Authenticate(const httplib::Request& req, httplib::Response& res);

  // Answers 500 {"message": "internal error"} and logs err; the client never sees its text.
  void InternalError(const httplib::Request& req, httplib::Response& res, const base::Error& err);

  // Writes one line to the server's log.
  void Log(const std::string& line) const { log_(line); }

 private:
  httplib::Server& server_;
  Auth& auth_;
  LogSink log_;
  std::vector<std::pair<Method, std::regex>> routes_;  // written only before serving
};

}  // namespace kivod
