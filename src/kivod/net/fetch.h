#pragma once

// kivod's one way out to other servers: feeds, article pages and the language-model server are
// all fetched here, with the same deadlines, size limit, cancellation and guard against
// private addresses.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace kivod::net {

struct FetchLimits {
  // Connect to loopback, private and link-local addresses too. Without it every connection a
  // transfer opens (after name resolution, after each redirect) is judged by its address.
  bool allow_private = false;
  // Use the proxy of the environment (http_proxy, https_proxy; never for no_proxy's hosts and
  // loopback). Only with allow_private: through a proxy the guard cannot see the address.
  bool environment_proxy = false;
  // The connection (TCP and TLS), and the whole exchange, each a deadline for all of it.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  size_t max_bytes = 16 << 20;  // a larger body (once decoded) fails the fetch
  int max_redirects = 5;        // 0: a redirect is answered as it came
  std::string user_agent = "kivod";
};

struct FetchRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; values with line breaks are left out
  std::optional<std::string> post;   // the body of a POST; a GET without it
};

struct FetchAnswer {
  long status = 0;
  std::string url;  // after redirects
  std::string body;
  // Headers of the last answer (a redirect's are forgotten).
  std::string content_type;
  std::string etag;
  std::string last_modified;
};

// Runs one exchange; any HTTP status is an answer. Fails with base::ErrCanceled when ctx is
// cancelled (also while connecting), and otherwise with a message fit to show: "timed out after
// 30s", "the response is larger than the limit of N bytes", "refusing to fetch a private
// address (127.0.0.1)", "too many redirects (more than 5)", "only http and https addresses can
// be fetched", or libcurl's own words. Safe to call from several threads at once.
base::Result<FetchAnswer> Fetch(const base::Context& ctx, const FetchLimits& limits,
                                const FetchRequest& request);

}  // namespace kivod::net
