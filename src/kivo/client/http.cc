#include "client/http.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/env.h"

namespace client {
namespace {

// libcurl's functions, resolved from the library loaded on the first use of the network, so
// that a command which never calls the service does not pay for loading libcurl and the
// thirty-odd libraries it brings.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";
// The TLS library under a libcurl built with OpenSSL, already loaded with it.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";
// OPENSSL_INIT_NO_ATEXIT of <openssl/crypto.h>.
constexpr uint64_t kOpenSSLNoAtExit = 0x00080000;

// Asks OpenSSL, when libcurl brought it, not to free its tables in an exit handler: the process
// is ending and the kernel takes the memory back at once, where the handler spends about as
// long as the request itself. Only the first initialisation's choice counts, so this runs
// before libcurl's own.
void skipTLSCleanupAtExit() {
  void* crypto = dlopen(kCryptoLibrary, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (crypto == nullptr) {
    return;
  }
  using InitFn = int (*)(uint64_t, const void*);
  if (auto init = reinterpret_cast<InitFn>(dlsym(crypto, "OPENSSL_init_crypto"))) {
    init(kOpenSSLNoAtExit, nullptr);
  }
  dlclose(crypto);  // only drops the reference taken above
}

// Sets fn to the library's symbol name; false when it has none.
template <typename F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

base::Result<Curl> openCurl() {
  // Lazy binding resolves only the functions a run calls, as the loader does at start.
  // RTLD_LOCAL keeps libcurl's symbols (and those of the TLS library under it) out of the
  // global namespace; RTLD_NODELETE since handles in other threads may outlive any unload.
  void* lib = dlopen(kCurlLibrary, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (lib == nullptr) {
    const char* why = dlerror();
    return base::Error(
        fmt::format("cannot load the HTTP library: {}", why != nullptr ? why : kCurlLibrary));
  }
  Curl c{};
  const char* missing = nullptr;
  auto need = [&](const char* name, auto& fn) {
    if (missing == nullptr && !bind(lib, name, fn)) {
      missing = name;
    }
  };
  need("curl_global_init", c.global_init);
  need("curl_share_init", c.share_init);
  need("curl_share_setopt", c.share_setopt);
  need("curl_easy_init", c.easy_init);
  need("curl_easy_setopt", c.easy_setopt);
  need("curl_easy_getinfo", c.easy_getinfo);
  need("curl_easy_perform", c.easy_perform);
  need("curl_easy_cleanup", c.easy_cleanup);
  need("curl_easy_strerror", c.easy_strerror);
  need("curl_slist_append", c.slist_append);
  need("curl_slist_free_all", c.slist_free_all);
  need("curl_multi_init", c.multi_init);
  need("curl_multi_add_handle", c.multi_add_handle);
  need("curl_multi_remove_handle", c.multi_remove_handle);
  need("curl_multi_perform", c.multi_perform);
  need("curl_multi_info_read", c.multi_info_read);
  need("curl_multi_poll", c.multi_poll);
  need("curl_multi_wakeup", c.multi_wakeup);
  need("curl_multi_cleanup", c.multi_cleanup);
  need("curl_url", c.url);
  need("curl_url_set", c.url_set);
  need("curl_url_get", c.url_get);
  need("curl_url_cleanup", c.url_cleanup);
  need("curl_url_strerror", c.url_strerror);
  need("curl_free", c.free);
  if (missing != nullptr) {
    return base::Error(
        fmt::format("cannot load the HTTP library: {} has no {} (libcurl 7.84 or "
                    "later is needed)",
                    kCurlLibrary, missing));
  }
  return c;
}

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kExchangeTimeoutMs = 120'000;
constexpr long kMaxIdleConnections = 4;

// The loaded libcurl, initialised, with the connections, DNS answers and TLS sessions shared
// by every easy handle of the process, so that requests from several threads reuse them.
class Net {
 public:
  explicit Net(const Curl& api) : c(api) {
    skipTLSCleanupAtExit();
    c.global_init(CURL_GLOBAL_DEFAULT);
    share_ = c.share_init();
    c.share_setopt(share_, CURLSHOPT_LOCKFUNC, &Net::lock);
    c.share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Net::unlock);
    c.share_setopt(share_, CURLSHOPT_USERDATA, this);
    c.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    c.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    c.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
  // The share lives until the process ends: handles in other threads may still use it.

  CURLSH* share() const { return share_; }

  const Curl c;

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Net*>(user)->mu_[static_cast<size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Net*>(user)->mu_[static_cast<size_t>(data) % kLocks].unlock();
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::array<std::mutex, kLocks> mu_;
};

// libcurl, loaded and initialised by the first caller (before the first request, so before
// any thread of the client sends one); the error says why it could not be loaded.
base::Result<const Net*> net() {
  static const base::Result<const Net*> loaded = []() -> base::Result<const Net*> {
    KIVO_ASSIGN_OR_RETURN(auto api, openCurl());
    return new Net(api);
  }();
  return loaded;
}

// Where an answer's body goes: at most max bytes (after any content decoding), and nothing
// more once the command is cancelled.
struct BodySink {
  std::string* out;
  size_t max;
  const base::Context* ctx;
  bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t len = size * n;
  // Any count other than len aborts the transfer.
  if (sink->ctx->Cancelled()) {
    return 0;
  }
  if (len > sink->max - sink->out->size()) {
    sink->tooLarge = true;
    return 0;
  }
  sink->out->append(data, len);
  return len;
}

std::string sizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port of url, or nothing when it cannot be parsed.
std::optional<std::string> originOf(const Curl& c, const std::string& url) {
  CURLU* u = c.url();
  if (u == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  if (c.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (c.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        c.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        c.url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string h = host;
      std::transform(h.begin(), h.end(), h.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      out = fmt::format("{}://{}:{}", scheme, h, port);
    }
    c.free(scheme);
    c.free(host);
    c.free(port);
  }
  c.url_cleanup(u);
  return out;
}

// The CAs to trust: SSL_CERT_FILE and SSL_CERT_DIR, when set, replace libcurl's built-in CA
// file and directory, so that a server with a certificate of its own (a self-hosted kivod)
// can be trusted without trusting it system-wide.
void trustCAs(const Curl& c, CURL* h) {
  if (const std::string file = base::Getenv("SSL_CERT_FILE"); !file.empty()) {
    c.easy_setopt(h, CURLOPT_CAINFO, file.c_str());  // libcurl copies option strings
  }
  if (const std::string dir = base::Getenv("SSL_CERT_DIR"); !dir.empty()) {
    c.easy_setopt(h, CURLOPT_CAPATH, dir.c_str());
  }
}

// Why an exchange that got no answer failed, as far as the user can act on it.
NetFailure failureOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return NetFailure::Resolve;
    case CURLE_COULDNT_CONNECT:
      return NetFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
      return NetFailure::Certificate;
    case CURLE_SSL_CACERT_BADFILE:
      return NetFailure::CertificateFile;
    case CURLE_SSL_CONNECT_ERROR:
      return NetFailure::Handshake;
    case CURLE_GOT_NOTHING:
      return NetFailure::EmptyReply;
    default:
      return NetFailure::Other;
  }
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer aborts the transfer at once, also while connecting.
  return static_cast<const base::Context*>(user)->Cancelled() ? 1 : 0;
}

// Runs the transfer until it ends or ctx is cancelled. Cancelling wakes the wait at once,
// where the transfer callback alone would notice only at its next call, up to a second later
// while the server is silent.
CURLcode perform(const Curl& c, const base::Context& ctx, CURL* h) {
  if (ctx.Cancelled()) {
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CURLM* m = c.multi_init();
  if (m == nullptr || c.multi_add_handle(m, h) != CURLM_OK) {
    if (m != nullptr) {
      c.multi_cleanup(m);
    }
    return c.easy_perform(h);
  }
  CURLcode rc = CURLE_OK;
  {
    std::stop_callback wake(ctx.Token(), [&c, m] { c.multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (c.multi_perform(m, &running) != CURLM_OK) {
        rc = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = c.multi_info_read(m, &left)) {
          if (msg->msg == CURLMSG_DONE) {
            rc = msg->data.result;
          }
        }
        break;
      }
      if (ctx.Cancelled()) {
        rc = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (c.multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        rc = CURLE_RECV_ERROR;
        break;
      }
    }
  }
  c.multi_remove_handle(m, h);
  c.multi_cleanup(m);
  return rc;
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(size_t maxAnswerBytes) : maxAnswerBytes_(maxAnswerBytes) {}

  // Redirects are followed here rather than by libcurl, and only within the origin of the
  // request: the next server would otherwise receive the bearer token or a body that holds a
  // password or a refresh token.
  base::Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) override {
    KIVO_ASSIGN_OR_RETURN(auto n, net());
    const Net& lib = *n;
    HttpRequest cur = req;
    for (int hops = 0;; ++hops) {
      std::string location;
      auto resp = exchange(lib, ctx, cur, location);
      if (!resp || !isRedirect(resp->status) || location.empty()) {
        return resp;
      }
      const std::string what = fmt::format("{} \"{}\"", cur.method, cur.url);
      if (hops == kMaxRedirects) {
        return base::Error(fmt::format("{}: stopped after {} redirects", what, kMaxRedirects));
      }
      const auto from = originOf(lib.c, cur.url);
      if (!from || from != originOf(lib.c, location)) {
        return base::Error(
            fmt::format("{}: redirected to another server (\"{}\"), not followed", what, location));
      }
      cur.url = std::move(location);
      // As browsers do: 303 always, and 301 or 302 after a POST, go on as a GET without body.
      if (resp->status == 303 ||
          ((resp->status == 301 || resp->status == 302) && cur.method == "POST")) {
        cur.method = "GET";
        cur.body.reset();
        std::erase_if(cur.headers, [](const auto& h) { return h.first == "Content-Type"; });
      }
    }
  }

 private:
  static constexpr int kMaxRedirects = 10;

  // One request and its answer; location receives the target of a redirect.
  base::Result<HttpResponse> exchange(const Net& lib, const base::Context& ctx,
                                      const HttpRequest& req, std::string& location) {
    const Curl& c = lib.c;
    CURL* h = c.easy_init();
    if (h == nullptr) {
      return base::Error("cannot create an HTTP request");
    }
    HttpResponse resp;
    BodySink sink{&resp.body, maxAnswerBytes_, &ctx};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers) {
      headers = c.slist_append(headers, (name + ": " + value).c_str());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    headers = c.slist_append(headers, "Expect:");

    c.easy_setopt(h, CURLOPT_SHARE, lib.share());
    c.easy_setopt(h, CURLOPT_URL, req.url.c_str());
    c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs);
    c.easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Refused before any of the body is read when the answer announces its length.
    c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswerBytes_));
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    c.easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    trustCAs(c, h);
    if (req.method == "GET") {
      c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (req.body) {
      c.easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
      c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    } else if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      // An empty body with its length, as servers expect of these methods, and without the
      // form content type libcurl would add to it.
      c.easy_setopt(h, CURLOPT_POSTFIELDS, "");
      c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      headers = c.slist_append(headers, "Content-Type:");
    }

    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = perform(c, ctx, h);
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (char* type = nullptr;
        c.easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      resp.content_type = type;
    }
    if (char* target = nullptr; rc == CURLE_OK &&
                                c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
                                target != nullptr) {
      location = target;
    }
    c.slist_free_all(headers);
    c.easy_cleanup(h);

    const std::string what = fmt::format("{} \"{}\"", req.method, req.url);
    if (rc == CURLE_ABORTED_BY_CALLBACK || (rc != CURLE_OK && ctx.Cancelled())) {
      return base::Error::Wrap(what + ": " + base::ErrCanceled.Message(), base::ErrCanceled);
    }
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
      return base::Error(
          fmt::format("{}: the answer is larger than {}", what, sizeText(maxAnswerBytes_)));
    }
    if (rc != CURLE_OK) {
      return base::Error(
          fmt::format("{}: {}", what, errbuf[0] != '\0' ? errbuf : c.easy_strerror(rc)),
          std::make_shared<NetworkError>(failureOf(rc)));
    }
    resp.status = static_cast<int>(status);
    return resp;
  }

  size_t maxAnswerBytes_;
};

}  // namespace

std::shared_ptr<Transport> NewCurlTransport(size_t maxAnswerBytes) {
  return std::make_shared<CurlTransport>(maxAnswerBytes);
}

base::Result<std::string> CanonicalURL(const std::string& url) {
  KIVO_ASSIGN_OR_RETURN(auto n, net());  // libcurl is initialised before its URL parser is used
  const Curl& c = n->c;
  CURLU* u = c.url();
  if (u == nullptr) {
    return base::Error("out of memory");
  }
  const CURLUcode rc = c.url_set(u, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    c.url_cleanup(u);
    return base::Error(fmt::format("parse \"{}\": {}", url, c.url_strerror(rc)));
  }
  char* scheme = nullptr;
  char* text = nullptr;
  c.url_get(u, CURLUPART_SCHEME, &scheme, 0);
  c.url_get(u, CURLUPART_URL, &text, 0);
  const std::string schemeStr = scheme != nullptr ? scheme : "";
  std::string out = text != nullptr ? text : "";
  c.free(scheme);
  c.free(text);
  c.url_cleanup(u);
  if (schemeStr != "http" && schemeStr != "https") {
    return base::Error(
        fmt::format("parse \"{}\": unsupported protocol scheme \"{}\"", url, schemeStr));
  }
  return out;
}

}  // namespace client
