#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <httplib.h>

#include "base/error.h"
#include "kivod/auth/auth.h"
#include "kivod/http/api.h"

namespace kivod {

// How the server talks: TLS or not, and where its log goes.
struct ServerOptions {
  // PEM files; both empty serves plain HTTP.
  std::string tls_cert;
  std::string tls_key;
  LogSink log = StderrLog();
  // What fetches feeds and article pages; null fails every fetch.
  std::shared_ptr<feeds::Fetcher> fetcher;
};

// The HTTP(S) front of the service: every route, JSON errors for anything that fails, and one
// log line per request.
class Server {
 public:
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
  Server() = default;

  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<Api> api_;
  LogSink log_;
  bool bound_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace kivod
