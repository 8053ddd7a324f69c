#include "kivod/http/server.h"

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "kivod/engine/llm.h"
#include "kivod/http/feed_refresh.h"
#include "kivod/http/routes.h"
#include "kivod/store/clock.h"

namespace kivod {
namespace {

constexpr size_t kMaxBodyBytes = 1 << 20;

// Requests one kept-alive connection may carry before the server closes it.
constexpr size_t kKeepAliveRequests = 1000;

// httplib handles each request on one pool thread from reading to logging, so the start time
// can wait there for the logger; requests that fail before routing never set it.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

std::string statusMessage(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 408:
      return "request timeout";
    case 413:
      return "request body too large";
    case 414:
      return "request URI too long";
    case 416:
      return "range not satisfiable";
    case 500:
      return "internal error";
    default:
      return fmt::format("http status {}", status);
  }
}

std::string joinMethods(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) {
    out += (out.empty() ? "" : ", ") + m;
  }
  return out;
}

}  // namespace

base::Result<std::unique_ptr<Server>> Server::Create(Auth& auth, ServerOptions options) {
  std::unique_ptr<Server> s(new Server());
  s->log_ = std::move(options.log);
  if (!options.tls_cert.empty() || !options.tls_key.empty()) {
    auto tls =
        std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
    if (!tls->is_valid()) {
      return base::Error("cannot load TLS certificate " + options.tls_cert + " and key " +
                         options.tls_key +
                         " (PEM files expected, the key matching the certificate)");
    }
    s->http_ = std::move(tls);
  } else {
    s->http_ = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *s->http_;
  std::shared_ptr<feeds::Fetcher> fetcher = std::move(options.fetcher);
  if (!fetcher) {
    fetcher = NoFetcher();
  }
  s->api_ = std::make_unique<Api>(auth, NewOfflineModel(), std::move(fetcher), s->log_);
  Api* api = s->api_.get();
  const LogSink* log = &s->log_;

  http.set_payload_max_length(kMaxBodyBytes);
  // httplib writes an answer's head and body apart: without TCP_NODELAY every answer after the
  // first on a kept-alive connection waits out the client's delayed ACK (about 40 ms).
  http.set_tcp_nodelay(true);
  // Clients that reuse one connection for a run of calls (a backfill) keep it far beyond
  // httplib's default of 5 requests.
  http.set_keep_alive_max_count(kKeepAliveRequests);
  // httplib's default adds SO_REUSEPORT, with which a second kivod on the same port would
  // start without complaint and take half the connections.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Gives every failing answer that a handler left without a body (unknown paths, httplib's
  // own rejections) the same {"message": ...} shape as the handlers' errors.
  httplib::Server::HandlerWithResponse on_error = [api](const httplib::Request& req,
                                                        httplib::Response& res) {
    if (!res.body.empty()) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (res.status == 404) {
      if (auto methods = api->MethodsFor(req.path); !methods.empty()) {
        res.set_header("Allow", joinMethods(methods));
        res.status = 405;
      }
    }
    SendError(res, res.status, statusMessage(res.status));
    return httplib::Server::HandlerResponse::Handled;
  };
  http.set_error_handler(std::move(on_error));

  // Only the method, the path without its query, the status and the time: bodies and headers
  // carry passwords and tokens.
  http.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    std::string took = "-";
    if (requestStart) {
      std::chrono::duration<double, std::milli> d =
          std::chrono::steady_clock::now() - *requestStart;
      took = fmt::format("{:.1f}ms", d.count());
      requestStart.reset();
    }
    (*log)(fmt::format("{} {} {} {} {}", FormatTime(std::chrono::system_clock::now()),
                       LogSafe(req.method), LogSafe(req.path), res.status, took));
  });

  // Every request goes to Api::Serve, which matches the path itself; httplib's own routing
  // only reads the body first (and refuses one too large).
  httplib::Server::Handler serve = [api](const httplib::Request& req, httplib::Response& res) {
    api->Serve(req, res);
  };
  http.Get(".*", serve);
  http.Post(".*", serve);
  http.Put(".*", serve);
  http.Patch(".*", serve);
  http.Delete(".*", serve);

  RegisterRoutes(*api);
  return s;
}

base::Result<int> Server::Bind(const std::string& host, int port) {
  int bound = port;
  if (port == 0) {
    bound = http_->bind_to_any_port(host);
    if (bound < 0) {
      return base::Error(fmt::format("cannot listen on {}: no free port", host));
    }
  } else if (!http_->bind_to_port(host, port)) {
    return base::Error(fmt::format(
        "cannot listen on {}:{}: the address is in use, not local, or not allowed", host, port));
  }
  bound_ = true;
  return bound;
}

base::Status Server::Run() {
  if (!bound_) {
    return base::Error("server: Run before Bind");
  }
  // running_ and stopping_ are set and read in opposite orders by Run and Stop (both
  // sequentially consistent), so at least one of them sees the other: either Run never starts
  // listening, or Stop waits until it has and then stops it.
  running_ = true;
  bool ok = true;
  if (!stopping_) {
    ok = http_->listen_after_bind();
  }
  running_ = false;
  if (!ok && !stopping_) {
    return base::Error("server: listening failed");
  }
  return base::Ok();
}

void Server::Stop() {
  stopping_ = true;
  // httplib's stop waits for the running handlers; a feed fetch among them ends at once.
  api_->CancelCalls();
  // httplib ignores stop() until its accept loop has begun; Run is then moments from it.
  while (running_ && !http_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  http_->stop();
}

}  // namespace kivod
