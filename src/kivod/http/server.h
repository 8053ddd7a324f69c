#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "kivod/auth/auth.h"
#include "kivod/http/api.h"

namespace kivod {

class ServerCore;

// What one client may take of the server.
struct ServerLimits {
  // The largest request body, after any Content-Encoding is undone; larger ones answer 413.
  size_t max_body_bytes = 1 << 20;
  // The largest request line and headers together; larger heads answer 400 (414 when the
  // request line alone is longer).
  size_t max_head_bytes = 64 << 10;
  // How long a request's head and body may take to arrive, from its first byte on.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  // How long a connection may wait for its first request, and between requests.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // How long a TLS handshake may take, all of it.
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
  // How long writing an answer may take, all of it.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
  // Threads running the handlers, which only complete requests reach; reading and writing
  // take none.
  size_t threads = 32;
  // Connections open at once, in all and from one address. A connection past either takes
  // the place of the one idle longest (of that address, for its own limit), or is refused
  // when none is idle.
  size_t max_connections = 512;
  size_t max_connections_per_address = 64;
  // Remote fetches (feeds, article pages) that the requests of one user, and of all users,
  // may run at once; requests past either are refused at once (429, 503).
  JobLimits jobs;
};

// How the server talks: TLS or not, and where its log goes.
struct ServerOptions {
  // PEM files; both empty serves plain HTTP.
  std::string tls_cert;
  std::string tls_key;
  // Where the log lines go; the server puts the time (LogTime) before each.
  LogSink log = StderrLog();
  // What fetches feeds and article pages; null fails every fetch.
  std::shared_ptr<feeds::Fetcher> fetcher;
  ServerLimits limits;
  // What answers the language-model routes; null is the offline model with its defaults.
  std::shared_ptr<LanguageModel> model;
};

// The HTTP(S) front of the service: every route, JSON errors for anything that fails, and one
// log line per request.
class Server {
 public:
  ~Server();

  // Builds the server with all routes; fails when the TLS certificate or key cannot be loaded.
  static base::Result<std::unique_ptr<Server>> Create(Auth& auth, ServerOptions options);

  // Binds and listens on host:port (port 0 picks a free one); returns the port bound. Fails
  // when the address is taken or cannot be resolved.
  base::Result<int> Bind(const std::string& host, int port);

  // Serves until Stop; fails when Bind was not called or the listener breaks.
  base::Status Run();

  // Makes Run return, cancelling the feed fetches of running requests first; safe from any
  // thread, before, during or after Run.
  void Stop();

  // Registration for further routes (tests add their own).
  Api& GetApi() { return *api_; }

 private:
  Server();

  LogSink log_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<ServerCore> core_;  // destroyed first: its threads call into api_ and log_
  bool bound_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace kivod
