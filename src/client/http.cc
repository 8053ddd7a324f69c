#include "client/http.h"

#include <array>
#include <mutex>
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

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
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
  base::Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) override {
    CURL* h = curl_easy_init();
    if (h == nullptr) {
      return base::Error("cannot create an HTTP request");
    }
    HttpResponse resp;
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
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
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
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);

    const std::string what = fmt::format("{} \"{}\"", req.method, req.url);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      return base::Error::Wrap(what + ": " + base::ErrCanceled.Message(), base::ErrCanceled);
    }
    if (rc != CURLE_OK) {
      return base::Error(
          fmt::format("{}: {}", what, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
    }
    resp.status = static_cast<int>(status);
    return resp;
  }
};

}  // namespace

std::shared_ptr<Transport> NewCurlTransport() {
  share();
  return std::make_shared<CurlTransport>();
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
