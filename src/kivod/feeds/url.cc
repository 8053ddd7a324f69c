/*
 * Resolves references found in feeds against a base URL with libcurl's URL API, and tests for web
 * schemes. ResolveURL returns a ref that already has a scheme unchanged. Otherwise it sets the
 * base and then the relative ref on one curl handle, which yields the joined URL. Any failure
 * along the way falls back to the trimmed ref.
 */
#include "kivod/feeds/url.h"

#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "base/strings.h"

namespace kivod::feeds {
namespace {

// True when ref starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool hasScheme(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) {
    return false;
  }
  // Stops at the first ':'. A character outside the scheme set before it, or no ':' at all, means
  // relative, so "a/b:c" gives false because '/' comes first.
  for (char c : ref) {
    if (c == ':') {
      return true;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

// Lets unique_ptr release the curl handle on every return path below.
struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::string ResolveURL(std::string_view base, std::string_view ref) {
  std::string_view trimmed = base::TrimSpace(ref);
  if (hasScheme(trimmed)) {
    return std::string(trimmed);
  }
  std::string_view trimmed_base = base::TrimSpace(base);
  if (trimmed_base.empty()) {
    return std::string(trimmed);
  }
  // Spaces are common in hand-written feeds; the URL parser refuses them.
  std::string relative;
  for (char c : trimmed) {
    if (c == ' ') {
      relative += "%20";
    } else {
      relative += c;
    }
  }
  std::unique_ptr<CURLU, URLDeleter> url(curl_url());
  if (!url) {
    return std::string(trimmed);
  }
  // Lets curl parse schemes it cannot fetch, such as "tag:", instead of refusing them.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(trimmed_base).c_str(), flags) !=
          CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), flags) != CURLUE_OK) {
    return std::string(trimmed);
  }
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) {
    return std::string(trimmed);
  }
  std::string resolved(out);
  // The string came from curl's allocator, so it is released with curl_free once copied.
  curl_free(out);
  return resolved;
}

bool HasWebScheme(std::string_view url) {
  return base::ASCIIStartsWithFold(url, "http://") || base::ASCIIStartsWithFold(url, "https://");
}

}  // namespace kivod::feeds
