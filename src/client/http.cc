#include "client/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <stop_token>

#include <curl/curl.h>
#include <fmt/format.h>

namespace client {
namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kExchangeTimeoutMs = 120'000;
constexpr long kMaxIdleConnections = 4;

// Connections, DNS answers and TLS sessions shared by every easy handle of the process,
// so that requests from several threads reuse them.
class Share {
 public:
  Share() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  // The share lives until the process ends: handles in other threads may still use it.

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->mu_[static_cast<size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->mu_[static_cast<size_t>(data) % kLocks].unlock();
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::array<std::mutex, kLocks> mu_;
};

Share& share() {
  static Share* s = new Share();
  return *s;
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
std::optional<std::string> originOf(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string h = host;
      std::transform(h.begin(), h.end(), h.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      out = fmt::format("{}://{}:{}", scheme, h, port);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer aborts the transfer at once, also while connecting.
  return static_cast<const base::Context*>(user)->Cancelled() ? 1 : 0;
}

// Runs the transfer until it ends or ctx is cancelled. Cancelling wakes the wait at once,
// where the transfer callback alone would notice only at its next call, up to a second later
// while the server is silent.
CURLcode perform(const base::Context& ctx, CURL* h) {
  if (ctx.Cancelled()) {
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CURLM* m = curl_multi_init();
  if (m == nullptr || curl_multi_add_handle(m, h) != CURLM_OK) {
    if (m != nullptr) {
      curl_multi_cleanup(m);
    }
    return curl_easy_perform(h);
  }
  CURLcode rc = CURLE_OK;
  {
    std::stop_callback wake(ctx.Token(), [m] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        rc = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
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
      if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        rc = CURLE_RECV_ERROR;
        break;
      }
    }
  }
  curl_multi_remove_handle(m, h);
  curl_multi_cleanup(m);
  return rc;
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(size_t maxAnswerBytes) : maxAnswerBytes_(maxAnswerBytes) {}

  // Redirects are followed here rather than by libcurl, and only within the origin of the
  // request: the next server would otherwise receive the bearer token or a body that holds a
  // password or a refresh token.
  base::Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) override {
    HttpRequest cur = req;
    for (int hops = 0;; ++hops) {
      std::string location;
      auto resp = exchange(ctx, cur, location);
      if (!resp || !isRedirect(resp->status) || location.empty()) {
        return resp;
      }
      const std::string what = fmt::format("{} \"{}\"", cur.method, cur.url);
      if (hops == kMaxRedirects) {
        return base::Error(fmt::format("{}: stopped after {} redirects", what, kMaxRedirects));
      }
      const auto from = originOf(cur.url);
      if (!from || from != originOf(location)) {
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
  base::Result<HttpResponse> exchange(const base::Context& ctx, const HttpRequest& req,
                                      std::string& location) {
    CURL* h = curl_easy_init();
    if (h == nullptr) {
      return base::Error("cannot create an HTTP request");
    }
    HttpResponse resp;
    BodySink sink{&resp.body, maxAnswerBytes_, &ctx};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_SHARE, share().get());
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Refused before any of the body is read when the answer announces its length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswerBytes_));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    if (req.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (req.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    } else if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      // An empty body with its length, as servers expect of these methods, and without the
      // form content type libcurl would add to it.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      headers = curl_slist_append(headers, "Content-Type:");
    }

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = perform(ctx, h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (char* target = nullptr; rc == CURLE_OK &&
                                curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
                                target != nullptr) {
      location = target;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);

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
          fmt::format("{}: {}", what, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
    }
    resp.status = static_cast<int>(status);
    return resp;
  }

  size_t maxAnswerBytes_;
};

}  // namespace

std::shared_ptr<Transport> NewCurlTransport(size_t maxAnswerBytes) {
  share();
  return std::make_shared<CurlTransport>(maxAnswerBytes);
}

base::Result<std::string> CanonicalURL(const std::string& url) {
  share();  // libcurl is initialised before its URL parser is used
  CURLU* u = curl_url();
  if (u == nullptr) {
    return base::Error("out of memory");
  }
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return base::Error(fmt::format("parse \"{}\": {}", url, curl_url_strerror(rc)));
  }
  char* scheme = nullptr;
  char* text = nullptr;
  curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u, CURLUPART_URL, &text, 0);
  const std::string schemeStr = scheme != nullptr ? scheme : "";
  std::string out = text != nullptr ? text : "";
  curl_free(scheme);
  curl_free(text);
  curl_url_cleanup(u);
  if (schemeStr != "http" && schemeStr != "https") {
    return base::Error(
        fmt::format("parse \"{}\": unsupported protocol scheme \"{}\"", url, schemeStr));
  }
  return out;
}

}  // namespace client
