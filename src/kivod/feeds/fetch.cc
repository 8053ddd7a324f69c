/*
 * Implements Fetcher over net::Fetch. HTTPFetcher holds one FetchOptions and sends each request
 * through get, with an Accept header for feeds or pages and, for feeds, conditional-GET
 * validators. Feed bodies go to ParseFeed with the answer's final URL. Page bodies have their
 * charset taken from Content-Type or the first 2048 bytes, are converted to UTF-8 when needed, and
 * go to ExtractArticle. Statuses outside 2xx, other than a feed's 304, become "HTTP N" errors.
 */
#include "kivod/net/fetch.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/strings.h"
#include "kivod/feeds/article.h"
#include "kivod/feeds/encoding.h"
#include "kivod/feeds/feeds.h"

namespace kivod::feeds {
namespace {

// Feed types rank above generic XML (q=0.9) and anything else (q=0.8), so servers that negotiate
// content prefer a feed.
constexpr const char* kFeedAccept =
    "application/rss+xml, application/atom+xml, application/rdf+xml, application/xml;q=0.9, "
    "text/xml;q=0.9, */*;q=0.8";
constexpr const char* kPageAccept = "text/html, application/xhtml+xml;q=0.9, */*;q=0.8";

base::Result<net::FetchAnswer> get(const base::Context& ctx, const net::FetchLimits& limits,
                                   const std::string& url, const char* accept,
                                   const Validators& validators) {
  net::FetchRequest req{url, {std::string("Accept: ") + accept}, std::nullopt};
  // Only non-empty validators are sent; FetchArticle passes empty ones, so its requests are never
  // conditional.
  if (!validators.etag.empty()) {
    req.headers.push_back("If-None-Match: " + validators.etag);
  }
  if (!validators.last_modified.empty()) {
    req.headers.push_back("If-Modified-Since: " + validators.last_modified);
  }
  return net::Fetch(ctx, limits, req);
}

base::Error statusError(long status) {
  return base::Error(fmt::format("HTTP {}", status));
}

// The charset parameter of a Content-Type value, or the one a page declares in its first
// bytes (<meta charset> or <meta http-equiv content="…; charset=…">).
std::string pageCharset(std::string_view content_type, std::string_view body) {
  // Finds key in any case, skips quotes and spaces after it and takes the run of letters, digits,
  // '-', '_' and ':'. For example, `text/html; charset="ISO-8859-1"` gives "iso-8859-1". Empty
  // when key is absent.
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
  // A charset in the header wins over one declared in the page.
  if (std::string cs = after(content_type, "charset="); !cs.empty()) {
    return cs;
  }
  return after(body.substr(0, 2048), "charset=");
}

class HTTPFetcher : public Fetcher {
 public:
  explicit HTTPFetcher(FetchOptions options) : options_(std::move(options)) {}

  base::Result<Fetched> FetchFeed(const base::Context& ctx, const std::string& url,
                                  const Validators& validators) override {
    KIVO_ASSIGN_OR_RETURN(auto r, get(ctx, options_, url, kFeedAccept, validators));
    Fetched out;
    // A 304 returns an empty feed with the validators that were sent, so the caller keeps using
    // them.
    if (r.status == 304) {
      out.not_modified = true;
      out.validators = validators;
      return out;
    }
    if (r.status < 200 || r.status > 299) {
      return statusError(r.status);
    }
    // r.url, the address the answer came from, is the base for relative links.
    KIVO_ASSIGN_OR_RETURN(auto feed, ParseFeed(std::move(r.body), r.url, options_.max_items));
    out.feed = std::move(feed);
    out.validators = {std::move(r.etag), std::move(r.last_modified)};
    return out;
  }

  base::Result<ArticleText> FetchArticle(const base::Context& ctx,
                                         const std::string& url) override {
    KIVO_ASSIGN_OR_RETURN(auto r, get(ctx, options_, url, kPageAccept, Validators{}));
    if (r.status < 200 || r.status > 299) {
      return statusError(r.status);
    }
    // The type without its parameters. An empty type is accepted, as is any type containing "html"
    // or "xml", such as application/xhtml+xml.
    const std::string type =
        base::ASCIILower(base::TrimSpace(r.content_type.substr(0, r.content_type.find(';'))));
    if (!type.empty() && type.find("html") == std::string::npos &&
        type.find("xml") == std::string::npos) {
      return base::Error(fmt::format("not an HTML page ({})", type));
    }
    std::string html = std::move(r.body);
    const std::string charset = pageCharset(r.content_type, html);
    if (!IsUTF8Charset(charset)) {
      if (auto converted = ConvertToUTF8(html, charset)) {
        html = std::move(*converted);
      }  // else read as UTF-8, bad bytes becoming U+FFFD
    }
    return ExtractArticle(html, r.url);
  }

 private:
  // Never changed after construction; every call only reads it.
  const FetchOptions options_;
};

}  // namespace

std::unique_ptr<Fetcher> NewFetcher(FetchOptions options) {
  return std::make_unique<HTTPFetcher>(std::move(options));
}

}  // namespace kivod::feeds
