/*
 * Fetches one http or https URL with libcurl's easy interface and caps its time, size and
 * redirects. A Transfer gathers the body and the final response's headers through libcurl
 * callbacks. Those callbacks also cancel the transfer when the context is cancelled and refuse
 * sockets to non-public addresses. Fetch sets every option, runs the transfer on the calling
 * thread, and turns curl's result codes into a FetchAnswer or a readable error.
 */
#include "kivod/net/fetch.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/strings.h"
#include "kivod/net/address.h"

namespace kivod::net {
namespace {

void initCurl() {
  static std::once_flag once;
  // call_once runs the global init exactly once, even when several threads reach Fetch at the same
  // time, and before the first easy handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  // These point at Fetch's own arguments and are only read while curl_easy_perform runs.
  const base::Context* ctx = nullptr;
  const FetchLimits* limits = nullptr;
  std::string body;
  bool too_large = false;
  std::optional<std::string> refused;  // the address the guard would not connect to
  std::string content_type;
  std::string etag;
  std::string last_modified;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const size_t max = t->limits->max_bytes;
  // The min keeps the subtraction from wrapping. With max 100, a body of 90 bytes and a chunk of
  // 20, 20 > 10, so the transfer is marked too large and stopped.
  if (len > max - std::min(t->body.size(), max)) {
    // Answering less than was handed over aborts the transfer at once, so that an endless
    // body ends here rather than at the deadline.
    t->too_large = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  // Each response in a redirect chain starts with a status line, so clearing here leaves only the
  // last response's headers.
  if (line.starts_with("HTTP/")) {
    t->content_type.clear();
    t->etag.clear();
    t->last_modified.clear();
    return size * n;
  }
  const size_t colon = line.find(':');
  // This skips the blank line that ends the headers, and any line without a colon.
  if (colon == std::string_view::npos) {
    return size * n;
  }
  const std::string name = base::ASCIILower(base::TrimSpace(line.substr(0, colon)));
  std::string value(base::TrimSpace(line.substr(colon + 1)));
  if (name == "content-type") {
    t->content_type = std::move(value);
  } else if (name == "etag") {
    t->etag = std::move(value);
  } else if (name == "last-modified") {
    t->last_modified = std::move(value);
  }
  return size * n;
}

// This is only called because CURLOPT_NOPROGRESS is turned off below. Its abort shows up as
// CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer aborts the transfer, also while connecting.
  return static_cast<Transfer*>(user)->ctx->Cancelled() ? 1 : 0;
}

// Sees every connection the transfer opens, so the guard judges the address actually
// connected to rather than the name in the URL.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  // Any classification at all is refused, "non-internet" included. refused keeps the last address
  // turned down.
  if (!t->limits->allow_private && ClassifyAddress(&addr->addr, addr->addrlen)) {
    t->refused = AddressText(&addr->addr, addr->addrlen);
    return CURL_SOCKET_BAD;
  }
  return socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

// The hosts the environment's proxy is never used for, with loopback added: a server on this
// machine is reached directly.
const std::string& noProxy() {
  // Worked out once, on first use, so later changes to the environment are not seen. Only the
  // first non-empty variable of the two is taken.
  static const std::string hosts = [] {
    std::string out = "localhost,127.0.0.1,::1";
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
      if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
        return std::string(v) + "," + out;
      }
    }
    return out;
  }();
  return hosts;
}

// "30s", or "250ms" for a duration of no whole seconds.
std::string durationText(std::chrono::milliseconds d) {
  // 30000 gives "30s", while 1500 gives "1500ms".
  if (d.count() % 1000 == 0) {
    return fmt::format("{}s", d.count() / 1000);
  }
  return fmt::format("{}ms", d.count());
}

}  // namespace

base::Result<FetchAnswer> Fetch(const base::Context& ctx, const FetchLimits& limits,
                                const FetchRequest& request) {
  if (ctx.Cancelled()) {
    return base::ErrCanceled;
  }
  initCurl();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return base::Error("cannot start an HTTP transfer");
  }
  Transfer t;
  t.ctx = &ctx;
  t.limits = &limits;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    // A header with CR or LF in it is dropped, so no value can add further header lines.
    if (h.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    // The list that comes back contains the old one. The old pointer is released before reset
    // takes the new one, or reset would free nodes the new list still uses. When appending fails
    // the old list is kept.
    if (curl_slist* l = curl_slist_append(headers.get(), h.c_str()); l != nullptr) {
      headers.release();
      headers.reset(l);
    }
  }
  // With a connect limit of 10s and a total of 5s, connecting gets 5s, and the error text names
  // that limit.
  const auto connect = std::min(limits.connect_timeout, limits.total_timeout);

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // A redirect to any other scheme also fails, with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // When max_redirects is 0, the 3xx answer itself is returned.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, limits.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(limits.max_redirects));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  // This stops early when the announced size is too large. onBody catches bodies that announce no
  // size, or that announce it wrongly.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, limits.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The environment's proxy is used only when private addresses are allowed anyway. Loopback hosts
  // always bypass it.
  if (limits.environment_proxy && limits.allow_private) {
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy().c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // a proxy would hide the address from the guard
  }
  if (request.post) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post->c_str());
    // The size is given here so libcurl sends exactly the string's bytes rather than measuring up
    // to the first NUL.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post->size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The order of these checks matters: a cancelled context, or an abort by onProgress, is
    // reported as cancellation before any other cause.
    if (ctx.Cancelled() || rc == CURLE_ABORTED_BY_CALLBACK) {
      return base::ErrCanceled;
    }
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return base::Error(
          fmt::format("the response is larger than the limit of {} bytes", limits.max_bytes));
    }
    if (t.refused) {
      return base::Error(fmt::format("refusing to fetch a private address ({})", *t.refused));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;  // microseconds to the connection; 0 before there is one
      curl_off_t took = 0;
      curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
      curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &took);
      // With connect 10s and total 30s, no connection after about 10000 ms gives "could not
      // connect within 10s". If the whole 30s went by, the message is "timed out after 30s".
      if (connected == 0 && took / 1000 < limits.total_timeout.count()) {
        return base::Error("could not connect within " + durationText(connect));
      }
      return base::Error("timed out after " + durationText(limits.total_timeout));
    }
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
      return base::Error(fmt::format("too many redirects (more than {})", limits.max_redirects));
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
      return base::Error("only http and https addresses can be fetched");
    }
    // libcurl's detailed message is preferred, with the generic text for the code as a fallback.
    return base::Error(errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc));
  }
  FetchAnswer out;
  // Both the status and the effective URL belong to the last response after any redirects.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  out.url = effective != nullptr ? effective : request.url;
  out.body = std::move(t.body);
  out.content_type = std::move(t.content_type);
  out.etag = std::move(t.etag);
  out.last_modified = std::move(t.last_modified);
  return out;
}

}  // namespace kivod::net
