#include "kivod/http.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/files.h"

namespace kivod {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True for "application/json" and "application/...+json", with or without parameters.
bool isJSONMediaType(std::string_view content_type) {
  std::string media = lower(trim(content_type.substr(0, content_type.find(';'))));
  return media == "application/json" ||
         (media.starts_with("application/") && media.ends_with("+json"));
}

void sendUnauthorized(httplib::Response& res, const std::string& message) {
  // RFC 6750: tells generic HTTP clients which scheme to use.
  res.set_header("WWW-Authenticate", "Bearer");
  SendError(res, 401, message);
}

}  // namespace

std::string LogSafe(std::string_view text) {
  constexpr size_t kMax = 200;
  std::string out(text.substr(0, kMax));
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      c = '?';
    }
  }
  if (text.size() > kMax) {
    out += "...";
  }
  return out;
}

LogSink StderrLog() {
  return [](const std::string& line) {
    std::string out = line + "\n";
    // A failed write to standard error has nowhere to be reported.
    (void)base::WriteAll(STDERR_FILENO, out);
  };
}

void SendJSON(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJSON(res, status, {{"message", message}});
}

std::optional<nlohmann::json> ReadJSONObject(const httplib::Request& req, httplib::Response& res) {
  // Holding clients to JSON also keeps browsers' cross-site form posts (which cannot send
  // application/json without a preflight) away from the API.
  if (req.has_header("Content-Type") && !isJSONMediaType(req.get_header_value("Content-Type"))) {
    SendError(res, 400, "request body must be JSON (Content-Type: application/json)");
    return std::nullopt;
  }
  auto body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    SendError(res, 400, "request body is not valid JSON");
    return std::nullopt;
  }
  if (!body.is_object()) {
    SendError(res, 400, "request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> RequireString(const nlohmann::json& body, const std::string& key,
                                         httplib::Response& res) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    SendError(res, 400, key + " is required");
    return std::nullopt;
  }
  if (!it->is_string()) {
    SendError(res, 400, key + " must be a string");
    return std::nullopt;
  }
  auto value = it->get<std::string>();
  if (value.empty()) {
    SendError(res, 400, key + " is required");
    return std::nullopt;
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
  return "GET";
}

void Api::Handle(Method method, const std::string& pattern, httplib::Server::Handler handler) {
  routes_.emplace_back(method, std::regex(pattern));
  switch (method) {
    case Method::kGet:
      server_.Get(pattern, std::move(handler));
      break;
    case Method::kPost:
      server_.Post(pattern, std::move(handler));
      break;
    case Method::kPut:
      server_.Put(pattern, std::move(handler));
      break;
    case Method::kPatch:
      server_.Patch(pattern, std::move(handler));
      break;
    case Method::kDelete:
      server_.Delete(pattern, std::move(handler));
      break;
  }
}

std::vector<std::string> Api::MethodsFor(const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& [method, re] : routes_) {
    std::string name = MethodName(method);
    if (std::regex_match(path, re) && std::find(out.begin(), out.end(), name) == out.end()) {
      out.push_back(name);
    }
  }
  return out;
}

std::optional<int64_t> Api::Authenticate(const httplib::Request& req, httplib::Response& res) {
  const std::string value = req.get_header_value("Authorization");
  std::string_view header = trim(value);
  if (header.empty()) {
    sendUnauthorized(res, "missing access token (Authorization: Bearer <token>)");
    return std::nullopt;
  }
  auto space = std::min(header.find(' '), header.size());
  if (lower(header.substr(0, space)) != "bearer") {
    sendUnauthorized(res, "Authorization header must use the Bearer scheme");
    return std::nullopt;
  }
  std::string token(trim(header.substr(space)));
  if (token.empty()) {
    sendUnauthorized(res, "missing access token (Authorization: Bearer <token>)");
    return std::nullopt;
  }
  auto user_id = auth_.Authenticate(token);
  if (!user_id) {
    if (user_id.error().Is(ErrInvalidToken)) {
      sendUnauthorized(res, "invalid or expired access token");
    } else {
      InternalError(req, res, user_id.error());
    }
    return std::nullopt;
  }
  return *user_id;
}

void Api::InternalError(const httplib::Request& req, httplib::Response& res,
                        const base::Error& err) {
  log_("error: " + LogSafe(req.method) + " " + LogSafe(req.path) + ": " + err.Message());
  SendError(res, 500, "internal error");
}

}  // namespace kivod
