#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "base/error.h"
#include "base/json_fwd.h"
#include "kivod/app/jobs.h"
#include "kivod/app/log.h"
#include "kivod/auth/auth.h"
#include "kivod/http/path.h"
#include "kivod/store/clock.h"

// The frame every route works in: handlers take a Call and return a Result<Reply>; Api::Serve
// turns that result into the HTTP answer, the one place where errors become statuses.
namespace kivod {

// The user id that Api::Authenticate accepted for the request being served on this thread, for
// its log line; empty for anonymous requests. httplib serves a request on one thread from
// routing to logging; the server clears it as each request starts and once it is logged.
std::optional<int64_t> RequestUser();
void ClearRequestUser();

// What a handler answers with: a status, a JSON body (empty for none) and extra headers.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A reply of status with body encoded as JSON, members in the order they were added. Invalid
// UTF-8 in strings is replaced, never thrown.
Reply JSONReply(int status, const base::Json& body);

// 204 without a body.
Reply NoContent();

// The status and client-facing message of a failed request; errors without one answer 500.
class HTTPError : public base::ErrorDetail {
 public:
  HTTPError(int status, std::vector<std::pair<std::string, std::string>> headers)
      : status_(status), headers_(std::move(headers)) {}
  int Status() const { return status_; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }

 private:
  int status_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// An error answered with status and {"message": message}, plus any headers.
base::Error Fail(int status, std::string message,
                 std::vector<std::pair<std::string, std::string>> headers = {});

// The HTTP methods that routes are registered for.
enum class Method { kGet, kPost, kPut, kPatch, kDelete };

// "GET", "POST", ...
const char* MethodName(Method m);

class Api;

// One request as its handler sees it: the services, the request and the path's {id} values.
struct Call {
  Api& api;
  const httplib::Request& req;
  std::vector<std::string> path_values;
};

// A route's handler; throwing is allowed (answered as a logged 500) but errors are values.
using Handler = std::function<base::Result<Reply>(Call& call)>;

// A row of the route table.
struct Route {
  Method method;
  const char* pattern;  // as PathPattern takes it
  Handler handler;
};

// Routes, the services behind them and the turning of results into answers.
class Api {
 public:
  Api(Auth& auth, std::unique_ptr<Jobs> jobs, LogSink log)
      : auth_(auth), jobs_(std::move(jobs)), log_(std::move(log)) {}

  // Adds a route; call before serving. Routes are tried in the order they were added.
  void Handle(Method method, const std::string& pattern, Handler handler);

  // Answers req by the first route whose method and pattern match (HEAD as GET); leaves status
  // 404 and no body when none does. Exceptions end here as a logged 500.
  void Serve(const httplib::Request& req, httplib::Response& res);

  // The methods registered for a path, in registration order; empty for an unknown path.
  std::vector<std::string> MethodsFor(const std::string& path) const;

  // The services behind the routes.
  Auth& GetAuth() { return auth_; }
  Store& GetStore() { return auth_.GetStore(); }
  // The remote fetches and model calls that requests wait for.
  Jobs& GetJobs() { return *jobs_; }

  // The user id behind the request's "Authorization: Bearer" token; fails with a 401 (with
  // "WWW-Authenticate: Bearer") when there is none, or with the store's error.
  base::Result<int64_t> Authenticate(const httplib::Request& req);

  // Writes one line to the server's log.
  void Log(const std::string& line) const { log_(line); }

 private:
  struct Entry {
    Method method;
    PathPattern pattern;
    Handler handler;
  };

  // Writes result to res: the reply, its error's HTTPError, a store refusal, or a logged 500.
  void answer(const httplib::Request& req, httplib::Response& res,
              const base::Result<Reply>& result);

  Auth& auth_;
  std::unique_ptr<Jobs> jobs_;
  LogSink log_;
  std::vector<Entry> routes_;  // written only before serving
};

// Writes {"message": message} with status to res.
void SendError(httplib::Response& res, int status, const std::string& message);

// The request body as a JSON object, members in the order sent, parsed once; fails with 400
// when it is declared as another content type, is not JSON, is not an object or nests arrays
// and objects deeper than max_depth (when given).
base::Result<base::Json> ReadObject(const httplib::Request& req,
                                    std::optional<int> max_depth = std::nullopt);

// The non-empty string member key of body; fails with 400 when it is missing, empty or not a
// string.
base::Result<std::string> RequireString(const base::Json& body, const std::string& key);

}  // namespace kivod
