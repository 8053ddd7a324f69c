#include "client/client.h"

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "base/codec.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cache/cache.h"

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

// The HTTPError of a failing answer: the service's JSON "message", else the trimmed body.
std::shared_ptr<const HTTPError> httpError(int status, const std::string& body) {
  std::string message;
  if (auto j = base::Decode(body); j && j->is_object()) {
    if (auto it = j->find("message"); it != j->end() && it->is_string()) {
      message = it->get<std::string>();
    }
  }
  if (message.empty()) {
    message = std::string(base::TrimSpace(body));
  }
  return std::make_shared<HTTPError>(status, std::move(message), body);
}

// The error for a failing answer, with the HTTPError's text.
base::Error decodeError(int status, const std::string& body) {
  auto detail = httpError(status, body);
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

// How a user changes the stored server.
constexpr const char* kChangeServer = "kivo auth login --server URL";

// The service's address must name its scheme: libcurl would otherwise take "localhost" in
// "localhost:8787" for one, and fail with a message that names neither the address nor the fix.
base::Status checkScheme(const std::string& server) {
  if (server.empty()) {
    return base::Error(
        fmt::format("no server configured: sign in with {}, or set KIVO_SERVER", kChangeServer));
  }
  if (const std::string l = base::ASCIILower(server); l == "http:" || l == "https:") {
    // What is left of "http://" once trailing slashes are removed.
    return base::Error(fmt::format("server address \"{}//\" names no host", server));
  }
  const auto sep = server.find("://");
  if (sep == std::string::npos) {
    std::string bare = server;
    bare.erase(0, bare.find_first_not_of('/'));
    return base::Error(
        fmt::format("server address \"{}\" needs http:// or https:// in front, such as http://{}",
                    base::Visible(server), base::Visible(bare)));
  }
  const std::string scheme = base::ASCIILower(std::string_view(server).substr(0, sep));
  if (scheme != "http" && scheme != "https") {
    return base::Error(fmt::format("server address \"{}\" needs http:// or https://, not {}://",
                                   base::Visible(server), base::Visible(scheme)));
  }
  return base::Ok();
}

// The text of the first <title> element of an HTML page, when it has a short one.
std::string pageTitle(const std::string& page) {
  const std::string head = base::ASCIILower(std::string_view(page).substr(0, 8192));
  const auto open = head.find("<title");
  if (open == std::string::npos) {
    return "";
  }
  const auto start = head.find('>', open);
  const auto end = head.find("</title>", open);
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return "";
  }
  std::string title(base::TrimSpace(std::string_view(page).substr(start + 1, end - start - 1)));
  return title.size() <= 80 ? base::Visible(title) : "";
}

// True when the answer is an HTML page: the service answers JSON or nothing, so a page comes
// from some other server (a web site, a proxy's error page) at the configured address.
bool isWebPage(const HttpResponse& resp) {
  const std::string type =
      base::ASCIILower(base::TrimSpace(resp.content_type.substr(0, resp.content_type.find(';'))));
  if (type == "text/html" || type == "application/xhtml+xml") {
    return true;
  }
  const std::string start =
      base::ASCIILower(base::TrimSpace(std::string_view(resp.body).substr(0, 64)));
  return start.starts_with("<!doctype html") || start.starts_with("<html");
}

// The error for a web page in answer. A failing status keeps its HTTPError (status, message,
// body) for callers; only the text says what went wrong.
base::Error webPageError(const std::string& server, const HttpResponse& resp) {
  const std::string title = pageTitle(resp.body);
  std::string text = fmt::format(
      "the server at {} answered with a web page{}, not the kivocloud API; check the address "
      "({} changes it)",
      base::Visible(server), title.empty() ? "" : fmt::format(" (\"{}\")", title), kChangeServer);
  if (resp.status < 300) {
    return base::Error(std::move(text));
  }
  return base::Error(fmt::format("http {}: {}", resp.status, text),
                     httpError(resp.status, resp.body));
}

// The transport's error with what to do about it, when the failure says; identity and
// details stay.
base::Error withHint(const base::Error& err, const std::string& server) {
  const auto* net = err.As<NetworkError>();
  if (net == nullptr) {
    return err;
  }
  const bool tls = base::ASCIILower(server).starts_with("https://");
  std::string hint;
  switch (net->Kind) {
    case NetFailure::Connect:
      hint = fmt::format("is kivod running at {}? Start it, or check the address ({} changes it)",
                         base::Visible(server), kChangeServer);
      break;
    case NetFailure::Resolve:
      hint = fmt::format("check the server address {} ({} changes it)", base::Visible(server),
                         kChangeServer);
      break;
    case NetFailure::Certificate:
      hint =
          "the server's certificate is not trusted for this address; for a server with a "
          "certificate of its own, set SSL_CERT_FILE to that certificate (or its CA's) in PEM "
          "form, and use a host name that the certificate names";
      break;
    case NetFailure::CertificateFile:
      hint = "check the CA file or directory that SSL_CERT_FILE or SSL_CERT_DIR names";
      break;
    case NetFailure::Handshake:
      if (tls) {
        hint = "if the server speaks plain HTTP, use http:// in its address";
      }
      break;
    case NetFailure::EmptyReply:
      if (!tls) {
        hint = "if the server speaks TLS, use https:// in its address";
      }
      break;
    case NetFailure::Other:
      break;
  }
  if (hint.empty()) {
    return err;
  }
  return base::Error::Wrap(err.Message() + "; " + hint, err);
}

}  // namespace

std::string HTTPError::Text() const {
  return Message.empty() ? fmt::format("http {}", Status)
                         : fmt::format("http {}: {}", Status, Message);
}

Client::Client(config::File cfg, std::shared_ptr<Transport> transport,
               std::shared_ptr<CallObserver> observer)
    : transport_(transport ? std::move(transport) : NewCurlTransport()),
      observer_(std::move(observer)),
      cfg_(std::move(cfg)) {}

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
  (void)Do(base::Context(stop.get_token()), "POST", "/v1/auth/logout", &body, false, kSaving);
}

base::Result<HttpResponse> Client::send(const base::Context& ctx, const std::string& method,
                                        const std::string& path, const base::Json* body,
                                        const std::string& token) {
  const std::string server = Server();
  KIVO_TRY(checkScheme(server));
  KIVO_ASSIGN_OR_RETURN(auto url, CanonicalURL(server + path));
  HttpRequest req;
  req.method = method;
  req.url = std::move(url);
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
  auto resp = transport_->Send(ctx, req);
  if (!resp) {
    return withHint(resp.error(), server);
  }
  if (isWebPage(*resp)) {
    return webPageError(server, *resp);
  }
  return resp;
}

base::Status CheckServer(const std::string& server) {
  const std::string s = withoutTrailingSlashes(server);
  KIVO_TRY(checkScheme(s));
  auto url = CanonicalURL(s);
  if (!url) {
    return base::Error::Wrap(fmt::format("{}; check the server address", url.error().Message()),
                             url.error());
  }
  return base::Ok();
}

base::Result<std::string> Client::Do(const base::Context& ctx, const std::string& method,
                                     const std::string& path, const base::Json* body, bool auth,
                                     const std::string& label) {
  std::string token = auth ? Config().AccessToken : "";
  if (auth && token.empty()) {
    return ErrNotLoggedIn;
  }
  std::function<void()> ended = observer_ ? observer_->CallStarted(label) : nullptr;
  Defer end([&ended] {
    if (ended) {
      ended();
    }
  });

  KIVO_ASSIGN_OR_RETURN(auto resp, send(ctx, method, path, body, token));
  if (resp.status < 300) {
    return std::move(resp.body);
  }
  if (resp.status != 401 || !auth) {
    return decodeError(resp.status, resp.body);
  }
  // A token issued by the service just now gets one repetition; one taken from the file,
  // which another process stored and which may have expired meanwhile, may itself be renewed.
  for (int round = 1;; ++round) {
    KIVO_ASSIGN_OR_RETURN(auto renewed, refresh(ctx, token));
    token = renewed.token;
    KIVO_ASSIGN_OR_RETURN(resp, send(ctx, method, path, body, token));
    if (resp.status < 300) {
      return std::move(resp.body);
    }
    if (resp.status != 401) {
      return decodeError(resp.status, resp.body);
    }
    if (!renewed.fromFile || round == kMaxRenewals) {
      return ErrNotLoggedIn;
    }
  }
}

base::Status Client::doDecoded(const base::Context& ctx, const std::string& method,
                               const std::string& path, const base::Json* body, bool auth,
                               const std::string& label,
                               const std::function<base::Status(const base::Json&)>& decode) {
  KIVO_ASSIGN_OR_RETURN(auto raw, Do(ctx, method, path, body, auth, label));
  if (raw.empty() || !decode) {
    return base::Ok();
  }
  auto j = base::Decode(raw);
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
  KIVO_ASSIGN_OR_RETURN(auto resp, send(ctx, "POST", "/v1/auth/refresh", &body, ""));
  if (resp.status == 401) {
    // Most often another kivo process has used this refresh token already and stored what it
    // got in return.
    return adoptStored(rejected);
  }
  if (resp.status >= 300) {
    return decodeError(resp.status, resp.body);
  }
  KIVO_ASSIGN_OR_RETURN(auto j, base::Decode(resp.body));
  KIVO_ASSIGN_OR_RETURN(auto tokens, AuthTokens::FromJSON(j));
  KIVO_TRY(SetAuth(tokens));
  return Renewal{tokens.access_token, false};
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
  KIVO_TRY(DoJSON(ctx, "GET", "/v1/tags", nullptr, &answer, true, kLoadingTags));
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
