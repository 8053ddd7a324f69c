#include "client/client.h"

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <thread>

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
// How often one call may renew its token with tokens another process stored.
constexpr int kMaxRenewals = 3;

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

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') {
    s.pop_back();
  }
  return s;
}

// How long sign-out waits for the service before forgetting the tokens anyway.
constexpr std::chrono::seconds kRevokeDeadline{5};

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
  return withoutTrailingSlashes(cfg_.Server);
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
  // A silent service must not hold sign-out up for the whole exchange time-out: the call
  // ends at a short deadline, or with ctx.
  std::stop_source stop;
  std::stop_callback parent(ctx.Token(), [&stop] { stop.request_stop(); });
  std::jthread deadline([&stop](std::stop_token done) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, done, kRevokeDeadline, [] { return false; });
    if (!done.stop_requested()) {
      stop.request_stop();
    }
  });
  (void)Do(base::Context(stop.get_token()), "POST", "/v1/auth/logout", &body, false);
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
  std::string token = auth ? Config().AccessToken : "";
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
  // A token issued by the service just now gets one repetition; one taken from the file,
  // which another process stored and which may have expired meanwhile, may itself be renewed.
  for (int round = 1;; ++round) {
    auto renewed = refresh(ctx, token);
    if (!renewed) {
      return renewed.error();
    }
    token = renewed->token;
    resp = send(ctx, method, path, body, token);
    if (!resp) {
      return resp.error();
    }
    if (resp->status < 300) {
      return std::move(resp->body);
    }
    if (resp->status != 401) {
      return decodeError(resp->status, resp->body);
    }
    if (!renewed->fromFile || round == kMaxRenewals) {
      return ErrNotLoggedIn;
    }
  }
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
  // A command cancelled while a large answer was decoded ends here rather than going on.
  if (ctx.Cancelled()) {
    return base::Error::Wrap(
        fmt::format("{} \"{}\": {}", method, path, base::ErrCanceled.Message()), base::ErrCanceled);
  }
  if (!j) {
    return j.error();
  }
  return decode(*j);
}

base::Result<Client::Renewal> Client::refresh(const base::Context& ctx,
                                              const std::string& rejected) {
  std::lock_guard<std::mutex> lock(refreshMu_);
  const config::File cfg = Config();
  // Another call refreshed while this one waited for the lock: its new token is the one to
  // use. Refreshing again would rotate the tokens once more, and a service that ends the
  // earlier access tokens of a session on rotation would then refuse the other call's token.
  if (!cfg.AccessToken.empty() && cfg.AccessToken != rejected) {
    return Renewal{cfg.AccessToken, false};
  }
  std::string refreshToken = cfg.RefreshToken;
  // Another kivo process may have refreshed since this one read the file. Its refresh token
  // is then the live one, and the one in memory is retired: the service ends the whole session
  // when a retired token comes back after a short grace.
  if (auto stored = storedForThisAccount();
      stored && !stored->RefreshToken.empty() && stored->RefreshToken != refreshToken) {
    adopt(*stored);
    if (!stored->AccessToken.empty() && stored->AccessToken != rejected) {
      return Renewal{stored->AccessToken, true};
    }
    refreshToken = stored->RefreshToken;
  }
  if (refreshToken.empty()) {
    return adoptStored(rejected);
  }
  base::Json body = {{"refresh_token", refreshToken}};
  auto resp = send(ctx, "POST", "/v1/auth/refresh", &body, "");
  if (!resp) {
    return resp.error();
  }
  if (resp->status == 401) {
    // Most often another kivo process has used this refresh token already and stored what it
    // got in return.
    return adoptStored(rejected);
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
  KIVO_TRY(SetAuth(*tokens));
  return Renewal{tokens->access_token, false};
}

std::optional<config::File> Client::storedForThisAccount() const {
  auto stored = config::Load();
  if (!stored) {
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(stateMu_);
  const bool sameAccount =
      withoutTrailingSlashes(stored->Server) == withoutTrailingSlashes(cfg_.Server) &&
      stored->User.id == cfg_.User.id && stored->User.username == cfg_.User.username;
  if (!sameAccount) {
    return std::nullopt;
  }
  return std::move(*stored);
}

base::Result<Client::Renewal> Client::adoptStored(const std::string& rejected) {
  auto stored = storedForThisAccount();
  if (!stored || stored->AccessToken.empty() || stored->AccessToken == rejected) {
    return ErrNotLoggedIn;
  }
  adopt(*stored);
  return Renewal{stored->AccessToken, true};
}

void Client::adopt(const config::File& stored) {
  // The file holds them already: nothing to save.
  std::lock_guard<std::mutex> lock(stateMu_);
  cfg_.AccessToken = stored.AccessToken;
  cfg_.RefreshToken = stored.RefreshToken;
  cfg_.User = stored.User;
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
