#include "client/client.h"

#include <fmt/format.h>

#include "base/codec.h"
#include "base/json.h"
#include "base/strings.h"
#include "cache/cache.h"
#include "output/progress.h"

namespace client {
namespace {

constexpr const char* kTagsKey = "tags";
constexpr std::chrono::minutes kTagsMaxAge{5};

// Runs the function when the scope ends.
template <typename F>
class Defer {
 public:
  explicit Defer(F f) : f_(std::move(f)) {}
  ~Defer() { f_(); }
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

 private:
  F f_;
};

// The error for a failing answer: the service's JSON "message", else the trimmed body.
base::Error decodeError(int status, const std::string& body) {
  std::string message;
  if (auto j = base::Decode(body); j && j->is_object()) {
    if (auto it = j->find("message"); it != j->end() && it->is_string()) {
      message = it->get<std::string>();
    }
  }
  if (message.empty()) {
    message = std::string(base::TrimSpace(body));
  }
  auto detail = std::make_shared<HTTPError>(status, std::move(message), body);
  std::string text = detail->Text();
  return base::Error(std::move(text), std::move(detail));
}

}  // namespace

std::string HTTPError::Text() const {
  return Message.empty() ? fmt::format("http {}", Status)
                         : fmt::format("http {}: {}", Status, Message);
}

KIVO_JSON_FIELDS(AuthTokens)

std::string waitLabel(const std::string& method, const std::string& path) {
  if (path.starts_with("/v1/llm/lookup/word")) {
    return "Looking up word";
  }
  if (path.starts_with("/v1/llm/lookup/grammar")) {
    return "Analyzing grammar";
  }
  if (path.starts_with("/v1/llm/classify")) {
    return "Choosing tags";
  }
  if (path.starts_with("/v1/llm/explain")) {
    return "Running tag behavior";
  }
  if (method != "GET") {
    return "Saving";
  }
  std::string_view rest = path;
  if (rest.starts_with("/v1/")) {
    rest.remove_prefix(4);
  }
  if (auto cut = rest.find_first_of("?/"); cut != std::string_view::npos && cut > 0) {
    rest = rest.substr(0, cut);
  }
  return rest.empty() ? "Loading" : "Loading " + std::string(rest);
}

Client::Client(config::File cfg, std::shared_ptr<Transport> transport)
    : transport_(transport ? std::move(transport) : NewCurlTransport()), cfg_(std::move(cfg)) {}

std::string Client::Server() const {
  std::lock_guard<std::mutex> lock(stateMu_);
  std::string s = cfg_.Server;
  while (!s.empty() && s.back() == '/') {
    s.pop_back();
  }
  return s;
}

domain::User Client::User() const {
  std::lock_guard<std::mutex> lock(stateMu_);
  return cfg_.User;
}

config::File Client::Config() const {
  std::lock_guard<std::mutex> lock(stateMu_);
  return cfg_;
}

base::Status Client::SetAuth(const AuthTokens& tokens) {
  std::lock_guard<std::mutex> lock(stateMu_);
  cfg_.AccessToken = tokens.access_token;
  cfg_.RefreshToken = tokens.refresh_token;
  cfg_.User = tokens.user;
  return cfg_.Save();
}

base::Status Client::ClearAuth() {
  std::lock_guard<std::mutex> lock(stateMu_);
  cfg_.ClearTokens();
  return cfg_.Save();
}

void Client::RevokeSession(const base::Context& ctx) {
  const std::string refreshToken = Config().RefreshToken;
  if (refreshToken.empty()) {
    return;
  }
  base::Json body = {{"refresh_token", refreshToken}};
  (void)Do(ctx, "POST", "/v1/auth/logout", &body, false);
}

base::Result<HttpResponse> Client::send(const base::Context& ctx, const std::string& method,
                                        const std::string& path, const base::Json* body,
                                        const std::string& token) {
  auto url = CanonicalURL(Server() + path);
  if (!url) {
    return url.error();
  }
  HttpRequest req;
  req.method = method;
  req.url = std::move(*url);
  if (body != nullptr) {
    try {
      req.body = base::EncodeCompact(*body);
    } catch (const base::Json::exception& e) {
      return base::Error(e.what());
    }
    req.headers.emplace_back("Content-Type", "application/json");
  }
  req.headers.emplace_back("Accept", "application/json");
  if (!token.empty()) {
    req.headers.emplace_back("Authorization", "Bearer " + token);
  }
  return transport_->Send(ctx, req);
}

base::Result<std::string> Client::Do(const base::Context& ctx, const std::string& method,
                                     const std::string& path, const base::Json* body, bool auth) {
  const std::string token = auth ? Config().AccessToken : "";
  if (auth && token.empty()) {
    return ErrNotLoggedIn;
  }
  const auto stopWait = output::Wait(waitLabel(method, path));
  Defer stop(stopWait);

  auto resp = send(ctx, method, path, body, token);
  if (!resp) {
    return resp.error();
  }
  if (resp->status < 300) {
    return std::move(resp->body);
  }
  if (resp->status != 401 || !auth) {
    return decodeError(resp->status, resp->body);
  }
  KIVO_TRY(refresh(ctx, token));
  resp = send(ctx, method, path, body, Config().AccessToken);
  if (!resp) {
    return resp.error();
  }
  if (resp->status < 300) {
    return std::move(resp->body);
  }
  if (resp->status == 401) {
    return ErrNotLoggedIn;
  }
  return decodeError(resp->status, resp->body);
}

base::Status Client::doDecoded(const base::Context& ctx, const std::string& method,
                               const std::string& path, const base::Json* body, bool auth,
                               const std::function<base::Status(const base::Json&)>& decode) {
  auto raw = Do(ctx, method, path, body, auth);
  if (!raw) {
    return raw.error();
  }
  if (raw->empty() || !decode) {
    return {};
  }
  auto j = base::Decode(*raw);
  if (!j) {
    return j.error();
  }
  return decode(*j);
}

base::Status Client::refresh(const base::Context& ctx, const std::string& rejected) {
  std::lock_guard<std::mutex> lock(refreshMu_);
  const config::File cfg = Config();
  // Another call refreshed while this one waited for the lock: its new token is the one to
  // use. Refreshing again would rotate the tokens once more, and a service that ends the
  // earlier access tokens of a session on rotation would then refuse the other call's token.
  if (!cfg.AccessToken.empty() && cfg.AccessToken != rejected) {
    return {};
  }
  const std::string refreshToken = cfg.RefreshToken;
  if (refreshToken.empty()) {
    return ErrNotLoggedIn;
  }
  base::Json body = {{"refresh_token", refreshToken}};
  auto resp = send(ctx, "POST", "/v1/auth/refresh", &body, "");
  if (!resp) {
    return resp.error();
  }
  if (resp->status == 401) {
    return ErrNotLoggedIn;
  }
  if (resp->status >= 300) {
    return decodeError(resp->status, resp->body);
  }
  auto j = base::Decode(resp->body);
  if (!j) {
    return j.error();
  }
  auto tokens = AuthTokens::FromJSON(*j);
  if (!tokens) {
    return tokens.error();
  }
  return SetAuth(*tokens);
}

base::Result<std::vector<domain::Tag>> Client::Tags(const base::Context& ctx) {
  const std::string server = Server();
  const int64_t userID = User().id;
  if (auto cached = cache::Get(server, userID, kTagsKey, kTagsMaxAge)) {
    if (auto tags = base::DecodeList<domain::Tag>(*cached)) {
      return tags;
    }
  }
  base::Json answer;
  KIVO_TRY(DoJSON(ctx, "GET", "/v1/tags", nullptr, &answer, true));
  auto tags = base::DecodeList<domain::Tag>(answer);
  if (!tags) {
    return base::Error::Wrap("decode tag list: " + tags.error().Message(), tags.error());
  }
  cache::Put(server, userID, kTagsKey, answer);
  return tags;
}

void Client::DropTagCache() {
  cache::Drop(Server(), User().id, kTagsKey);
}

}  // namespace client
