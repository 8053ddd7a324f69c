#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/strings.h"
#include "kivod/feeds/address.h"
#include "kivod/feeds/article.h"
#include "kivod/feeds/encoding.h"
#include "kivod/feeds/feeds.h"

namespace kivod::feeds {
namespace {

constexpr const char* kFeedAccept =
    "application/rss+xml, application/atom+xml, application/rdf+xml, application/xml;q=0.9, "
    "text/xml;q=0.9, */*;q=0.8";
constexpr const char* kPageAccept = "text/html, application/xhtml+xml;q=0.9, */*;q=0.8";

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  const base::Context* ctx = nullptr;
  const FetchOptions* options = nullptr;
  std::string body;
  bool too_large = false;
  std::optional<std::string> refused;  // the address the guard would not connect to
  // Headers of the last response: a redirect's headers are forgotten at the next status line.
  std::string etag;
  std::string last_modified;
  std::string content_type;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (len > t->options->max_bytes - std::min(t->body.size(), t->options->max_bytes)) {
    // Answering less than was handed over aborts the transfer at once, so that an endless
    // body ends here rather than at the time-out.
    t->too_large = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    t->etag.clear();
    t->last_modified.clear();
    t->content_type.clear();
    return size * n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return size * n;
  }
  const std::string name = base::ASCIILower(base::TrimSpace(line.substr(0, colon)));
  const std::string value(base::TrimSpace(line.substr(colon + 1)));
  if (name == "etag") {
    t->etag = value;
  } else if (name == "last-modified") {
    t->last_modified = value;
  } else if (name == "content-type") {
    t->content_type = value;
  }
  return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer aborts the transfer, also while connecting.
  return static_cast<Transfer*>(user)->ctx->Cancelled() ? 1 : 0;
}

// Sees every connection the transfer opens, after name resolution and after each redirect,
// so the guard judges the address actually connected to rather than the name in the URL.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->options->allow_private) {
    if (ClassifyAddress(&addr->addr, addr->addrlen)) {
      t->refused = AddressText(&addr->addr, addr->addrlen);
      return CURL_SOCKET_BAD;
    }
  }
  return socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Response {
  long status = 0;
  std::string url;  // after redirects
  std::string body;
  std::string content_type;
  Validators validators;
};

bool headerSafe(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

base::Result<Response> get(const base::Context& ctx, const FetchOptions& options,
                           const std::string& url, const char* accept,
                           const Validators& validators) {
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
  t.options = &options;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&headers](const std::string& h) {
    curl_slist* l = curl_slist_append(headers.get(), h.c_str());
    if (l != nullptr) {
      headers.release();
      headers.reset(l);
    }
  };
  addHeader(std::string("Accept: ") + accept);
  if (!validators.etag.empty() && headerSafe(validators.etag)) {
    addHeader("If-None-Match: " + validators.etag);
  }
  if (!validators.last_modified.empty() && headerSafe(validators.last_modified)) {
    addHeader("If-Modified-Since: " + validators.last_modified);
  }

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // A proxy would hide the address the guard must see; feeds are fetched directly.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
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
    if (ctx.Cancelled() || rc == CURLE_ABORTED_BY_CALLBACK) {
      return base::ErrCanceled;
    }
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return base::Error(
          fmt::format("the response is larger than the limit of {} bytes", options.max_bytes));
    }
    if (t.refused) {
      return base::Error(fmt::format("refusing to fetch a private address ({})", *t.refused));
    }
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
      return base::Error(fmt::format("too many redirects (more than {})", options.max_redirects));
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
      return base::Error("only http and https addresses can be fetched");
    }
    return base::Error(errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc));
  }
  Response r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  r.url = effective != nullptr ? effective : url;
  r.body = std::move(t.body);
  r.content_type = std::move(t.content_type);
  r.validators = {std::move(t.etag), std::move(t.last_modified)};
  return r;
}

base::Error statusError(long status) {
  return base::Error(fmt::format("HTTP {}", status));
}

// The charset parameter of a Content-Type value, or the one a page declares in its first
// bytes (<meta charset> or <meta http-equiv content="…; charset=…">).
std::string pageCharset(std::string_view content_type, std::string_view body) {
  auto after = [](std::string_view text, std::string_view key) -> std::string {
    const std::string low = base::ASCIILower(text);
    size_t at = low.find(key);
    if (at == std::string::npos) {
      return {};
    }
    size_t start = at + key.size();
    while (start < low.size() && (low[start] == '"' || low[start] == '\'' || low[start] == ' ')) {
      ++start;
    }
    size_t end = start;
    while (end < low.size() && (std::isalnum(static_cast<unsigned char>(low[end])) ||
                                low[end] == '-' || low[end] == '_' || low[end] == ':')) {
      ++end;
    }
    return low.substr(start, end - start);
  };
  if (std::string cs = after(content_type, "charset="); !cs.empty()) {
    return cs;
  }
  return after(body.substr(0, 2048), "charset=");
}

class CurlFetcher : public Fetcher {
 public:
  explicit CurlFetcher(FetchOptions options) : options_(std::move(options)) {}

  base::Result<Fetched> FetchFeed(const base::Context& ctx, const std::string& url,
                                  const Validators& validators) override {
    auto r = get(ctx, options_, url, kFeedAccept, validators);
    if (!r) {
      return r.error();
    }
    Fetched out;
    if (r->status == 304) {
      out.not_modified = true;
      out.validators = validators;
      return out;
    }
    if (r->status < 200 || r->status > 299) {
      return statusError(r->status);
    }
    auto feed = ParseFeed(std::move(r->body), r->url, options_.max_items);
    if (!feed) {
      return feed.error();
    }
    out.feed = std::move(*feed);
    out.validators = std::move(r->validators);
    return out;
  }

  base::Result<ArticleText> FetchArticle(const base::Context& ctx,
                                         const std::string& url) override {
    auto r = get(ctx, options_, url, kPageAccept, Validators{});
    if (!r) {
      return r.error();
    }
    if (r->status < 200 || r->status > 299) {
      return statusError(r->status);
    }
    const std::string type =
        base::ASCIILower(base::TrimSpace(r->content_type.substr(0, r->content_type.find(';'))));
    if (!type.empty() && type.find("html") == std::string::npos &&
        type.find("xml") == std::string::npos) {
      return base::Error(fmt::format("not an HTML page ({})", type));
    }
    std::string html = std::move(r->body);
    const std::string charset = pageCharset(r->content_type, html);
    if (!IsUTF8Charset(charset)) {
      if (auto converted = ConvertToUTF8(html, charset)) {
        html = std::move(*converted);
      }  // else read as UTF-8, bad bytes becoming U+FFFD
    }
    return ExtractArticle(html, r->url);
  }

 private:
  const FetchOptions options_;
};

}  // namespace

std::unique_ptr<Fetcher> NewFetcher(FetchOptions options) {
  return std::make_unique<CurlFetcher>(std::move(options));
}

}  // namespace kivod::feeds
