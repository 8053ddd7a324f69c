#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace client {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "PATCH" or "DELETE"
  std::string url;     // absolute and already canonical
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::string content_type;  // the answer's "Content-Type", empty when it has none
};

// What kept an exchange from getting an answer; carried by the transport's errors as a
// detail (Error::As), so that callers can say what to do about it.
enum class NetFailure {
  Other,
  Resolve,          // the host name is unknown
  Connect,          // nothing accepts connections at the address
  Certificate,      // the server's certificate is not trusted (or not for that host)
  CertificateFile,  // the CA file or directory to trust cannot be used
  Handshake,        // the TLS handshake failed (a plain HTTP server, say)
  EmptyReply,       // the connection closed without an answer (TLS spoken to, say)
};

class NetworkError : public base::ErrorDetail {
 public:
  explicit NetworkError(NetFailure kind) : Kind(kind) {}
  NetFailure Kind;
};

// The seam between the client and the network. Send may be called from several threads.
class Transport {
 public:
  virtual ~Transport() = default;
  // One exchange: fails on a network error, a time-out, or when ctx is cancelled (then
  // the error wraps base::ErrCanceled); any status is a successful exchange.
  virtual base::Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) = 0;
};

// The largest answer body the client accepts (after content decoding).
inline constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

// The libcurl transport, libcurl being loaded on the first request (a request then fails when
// it cannot be loaded): HTTP/2 attempted on TLS, proxies from the environment,
// connections, DNS answers and TLS sessions shared between threads, a 10 s limit to
// connect (handshake included) and a 120 s limit for a whole exchange. SSL_CERT_FILE (a PEM
// file) and SSL_CERT_DIR (a hashed directory), when set, take the place of libcurl's own CA
// file and directory, as they do for OpenSSL's tools. Redirects are followed only within the
// request's origin (scheme, host and port); one to another origin fails. An answer body larger than
// maxAnswerBytes fails the exchange.
std::shared_ptr<Transport> NewCurlTransport(size_t maxAnswerBytes = kMaxAnswerBytes);

// The canonical text of url, or an error saying why it is not a usable http(s) URL (or that
// libcurl, whose URL parser this is, cannot be loaded).
base::Result<std::string> CanonicalURL(const std::string& url);

}  // namespace client
