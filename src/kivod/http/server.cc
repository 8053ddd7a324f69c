#include "kivod/http/server.h"

#include <malloc.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <openssl/ssl.h>

#include "base/strings.h"
#include "kivod/engine/llm.h"
#include "kivod/http/compress.h"
#include "kivod/http/feed_refresh.h"
#include "kivod/http/routes.h"
#include "kivod/store/clock.h"

namespace kivod {
namespace {

// Requests one kept-alive connection may carry before the server closes it.
constexpr size_t kKeepAliveRequests = 1000;

// The TLS 1.2 cipher suites offered: ECDHE or DHE key exchange with AES-GCM or ChaCha20-Poly1305.
constexpr const char* kTLS12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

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

using Clock = std::chrono::steady_clock;

// One connection's reads and writes, plain or TLS. Reads are buffered (httplib reads a head one
// byte at a time) and held to the deadline of the request being read, and the bytes of a head
// to a cap: httplib itself bounds only each read and each header line, so a client trickling
// header lines, or sending endless ones, would keep a thread forever.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(int sock, SSL* ssl, std::chrono::milliseconds write_timeout)
      : sock_(sock), ssl_(ssl), write_timeout_(write_timeout) {}

  // Starts reading a request: its head and body must arrive by deadline, its head within
  // head_bytes.
  void BeginRequest(Clock::time_point deadline, size_t head_bytes) {
    deadline_ = deadline;
    head_left_ = head_bytes;
    in_head_ = true;
    line_seen_ = false;
  }
  // The head has been read: what follows is body, which its reader limits.
  void EndHead() { in_head_ = false; }

  // True when a request's bytes are already here, read ahead or inside TLS.
  bool HasBuffered() const { return pos_ < end_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }

  bool is_readable() const override { return HasBuffered() || waitFor(POLLIN, remaining()); }
  bool is_writable() const override { return waitFor(POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (in_head_) {
      if (head_left_ == 0) {
        // httplib answers a head whose headers go on too long with 400, but drops a request
        // line that does not end without a word.
        if (!line_seen_) {
          static constexpr char kTooLong[] =
              "HTTP/1.1 414 URI Too Long\r\nContent-Type: application/json\r\n"
              "Content-Length: 34\r\nConnection: close\r\n\r\n"
              "{\"message\":\"request URI too long\"}";
          (void)write(kTooLong, sizeof kTooLong - 1);
          line_seen_ = true;
        }
        return -1;
      }
      size = std::min(size, head_left_);
    }
    if (pos_ == end_) {
      ssize_t n = fill();
      if (n <= 0) {
        return n;
      }
    }
    size_t k = std::min(size, end_ - pos_);
    std::memcpy(ptr, buf_ + pos_, k);
    pos_ += k;
    if (in_head_) {
      head_left_ -= k;
      line_seen_ = line_seen_ || std::memchr(ptr, '\n', k) != nullptr;
    }
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) {
      return -1;
    }
    if (ssl_ != nullptr) {
      int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      return n > 0 ? n : -1;
    }
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      numeric(addr, len, ip, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      numeric(addr, len, ip, port);
    }
  }
  socket_t socket() const override { return sock_; }

 private:
  std::chrono::milliseconds remaining() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  }

  bool waitFor(short events, std::chrono::milliseconds timeout) const {
    if (timeout.count() <= 0) {
      return false;
    }
    pollfd p{sock_, events, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(timeout.count(), INT_MAX)));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
  }

  // Reads what has arrived into the buffer, waiting no later than the deadline; a TLS record
  // read in part waits for its rest on the socket's receive timeout, set to the time left.
  ssize_t fill() {
    pos_ = end_ = 0;
    std::chrono::milliseconds left = remaining();
    if (left.count() <= 0) {
      return -1;
    }
    if (ssl_ != nullptr) {
      if (SSL_pending(ssl_) <= 0) {
        timeval tv{static_cast<time_t>(left.count() / 1000),
                   static_cast<suseconds_t>(left.count() % 1000 * 1000)};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      }
      int n = SSL_read(ssl_, buf_, sizeof buf_);
      if (n <= 0) {
        return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
      }
      end_ = static_cast<size_t>(n);
      return n;
    }
    if (!waitFor(POLLIN, left)) {
      return -1;
    }
    ssize_t n;
    do {
      n = ::recv(sock_, buf_, sizeof buf_, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    }
    return n;
  }

  static void numeric(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(serv);
    }
  }

  int sock_;
  SSL* ssl_;
  std::chrono::milliseconds write_timeout_;
  Clock::time_point deadline_ = Clock::now();
  size_t head_left_ = 0;
  bool in_head_ = false;
  bool line_seen_ = false;  // the request line has ended
  char buf_[4096];
  size_t pos_ = 0;
  size_t end_ = 0;
};

// The connection a pool thread is serving, for the hooks that httplib calls on that thread.
struct Connection {
  ConnStream* stream = nullptr;
  bool close = false;  // a refused body was left unread: the connection cannot go on
};
thread_local Connection* currentConnection = nullptr;

// Set while the accepting thread turns away a connection past the limit.
thread_local bool shedding = false;

// A fixed pool of threads for the connections, with a bound on the connections open at once.
// Past the bound a connection is closed by the accepting thread at once, rather than queued
// behind the others without end.
class ConnectionQueue final : public httplib::TaskQueue {
 public:
  ConnectionQueue(size_t threads, size_t max_open) : pool_(threads), max_open_(max_open) {}

  void enqueue(std::function<void()> fn) override {
    if (open_.load() >= max_open_) {
      shedding = true;
      fn();
      shedding = false;
      return;
    }
    ++open_;
    pool_.enqueue([this, fn = std::move(fn)] {
      fn();
      --open_;
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  const size_t max_open_;
  std::atomic<size_t> open_{0};
};

// httplib's server (plain or TLS) serving each connection through a ConnStream: a request's
// head and body must arrive within the request timeout of its first byte, and its head within
// the head cap. httplib offers no hook into its own read path, so the keep-alive loop and the
// TLS handshake are done here and each request is handed to httplib's process_request.
template <typename Base>
class GuardedServer final : public Base {
 public:
  template <typename... Args>
  explicit GuardedServer(const ServerLimits& limits, Args&&... args)
      : Base(std::forward<Args>(args)...), limits_(limits) {
    const size_t threads = std::max<size_t>(limits.threads, 1);
    const size_t max_open = std::max(limits.max_connections, threads);
    this->new_task_queue = [threads, max_open] { return new ConnectionQueue(threads, max_open); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // A write to a peer that has gone fails rather than ending the process (TLS writes cannot
    // pass MSG_NOSIGNAL).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (shedding) {
      if constexpr (!std::is_same_v<Base, httplib::SSLServer>) {
        static constexpr char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
            "Content-Length: 39\r\nConnection: close\r\n\r\n"
            "{\"message\":\"too many open connections\"}";
        (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return false;
    }
    SSL* ssl = nullptr;
    bool ok = true;
    if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
      ssl = SSL_new(this->ssl_context());
      ok = ssl != nullptr && SSL_set_fd(ssl, sock) == 1;
      if (ok) {
        // Each read of the handshake waits at most the request timeout.
        auto ms = limits_.request_timeout.count();
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ok = SSL_accept(ssl) == 1;
      }
    }
    bool ret = false;
    if (ok) {
      ConnStream stream(sock, ssl, std::chrono::seconds(this->write_timeout_sec_));
      Connection conn{&stream, false};
      currentConnection = &conn;
      for (size_t left = this->keep_alive_max_count_; left > 0 && waitForRequest(stream); --left) {
        stream.BeginRequest(Clock::now() + limits_.request_timeout, limits_.max_head_bytes);
        bool closed = false;
        ret = this->process_request(stream, left == 1, closed, nullptr);
        if (!ret || closed || conn.close) {
          break;
        }
      }
      currentConnection = nullptr;
      if (ssl != nullptr) {
        SSL_shutdown(ssl);
      }
      if (conn.close) {
        lingerClose(sock);
      }
    }
    if (ssl != nullptr) {
      SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
  }

  // After an answer to a body left unread: closing at once would reset the connection, and a
  // client still sending would lose the answer. Its side is read and dropped for a moment,
  // bounded in time and bytes, as it sees the answer and stops.
  static void lingerClose(int sock) {
    ::shutdown(sock, SHUT_WR);
    constexpr size_t kMaxDrop = 16 << 20;
    const auto until = Clock::now() + std::chrono::seconds(2);
    char buf[16384];
    size_t dropped = 0;
    while (dropped < kMaxDrop && Clock::now() < until) {
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        continue;
      }
      ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n <= 0) {
        break;
      }
      dropped += static_cast<size_t>(n);
    }
  }

  // Waits for the next request for the keep-alive timeout; false when none comes or the
  // server stops.
  bool waitForRequest(ConnStream& stream) const {
    const auto until = Clock::now() + std::chrono::seconds(this->keep_alive_timeout_sec_);
    while (this->svr_sock_ != INVALID_SOCKET) {
      if (stream.HasBuffered()) {
        return true;
      }
      pollfd p{stream.socket(), POLLIN, 0};
      // Short waits, so that a stopping server is not kept waiting for idle connections.
      if (::poll(&p, 1, 50) > 0) {
        return true;
      }
      if (Clock::now() >= until) {
        return false;
      }
    }
    return false;
  }

  const ServerLimits limits_;
};

// Answers status and message with the connection closed after it: what is left of the request
// on it cannot be read as another.
void refuseAndClose(httplib::Response& res, int status, const std::string& message) {
  if (currentConnection != nullptr) {
    currentConnection->close = true;
  }
  res.set_header("Connection", "close");
  SendError(res, status, message);
}

// How a request says where its body ends, when it says so soundly.
struct Framing {
  int status = 0;  // 0 when sound, else the answer's status (and the connection is closed)
  std::string message;
  bool chunked = false;
  uint64_t length = 0;  // with Content-Length
};

// The request's framing as RFC 9112 (section 6) reads it, refusing what a proxy in front of
// the server could read another way, so that no request can hide inside another: a
// Transfer-Encoding other than one final "chunked" (501 when it names codings before it),
// Transfer-Encoding beside Content-Length, and any Content-Length but one of plain digits.
Framing framingOf(const httplib::Request& req) {
  Framing f;
  auto refuse = [&](int status, std::string message) {
    f.status = status;
    f.message = std::move(message);
    return f;
  };
  const size_t lengths = req.get_header_value_count("Content-Length");
  if (const size_t codings = req.get_header_value_count("Transfer-Encoding"); codings > 0) {
    if (lengths > 0) {
      return refuse(400, "Transfer-Encoding and Content-Length may not come together");
    }
    std::vector<std::string> list;
    for (size_t i = 0; i < codings; ++i) {
      const std::string value = req.get_header_value("Transfer-Encoding", i);
      for (std::string_view c : base::Split(value, ",")) {
        list.push_back(base::ASCIILower(base::TrimSpace(c)));
      }
    }
    if (list.back() != "chunked" ||
        std::count(list.begin(), list.end(), std::string("chunked")) != 1) {
      return refuse(400, "Transfer-Encoding must end in chunked, once");
    }
    if (list.size() > 1) {
      return refuse(501, "transfer codings other than chunked are not supported");
    }
    f.chunked = true;
    return f;
  }
  if (lengths > 1) {
    return refuse(400, "a request may carry one Content-Length");
  }
  if (lengths == 1) {
    const std::string v = req.get_header_value("Content-Length");
    if (v.empty() || v.size() > 18 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400, "Content-Length must be a number of digits alone");
    }
    f.length = std::stoull(v);
  }
  return f;
}

// Whether httplib reads the body of a request with this method itself.
bool bodyRead(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
         method == "PRI";
}

// Whether a request left much freed memory behind: a large body either way, or a feed fetched
// (subscribe, refresh, enrich). glibc keeps freed memory in its arenas until asked to give it
// back, so a server that served one of these would stay large while idle.
bool leftFreedMemory(const httplib::Request& req, const httplib::Response& res) {
  constexpr size_t kLarge = 1 << 20;
  return req.body.size() >= kLarge || res.body.size() >= kLarge ||
         (req.method == "POST" && req.path.starts_with("/v1/feeds"));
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
  s->log_ = Timestamped(std::move(options.log));
  if (!options.tls_cert.empty() || !options.tls_key.empty()) {
    auto tls = std::make_unique<GuardedServer<httplib::SSLServer>>(
        options.limits, options.tls_cert.c_str(), options.tls_key.c_str());
    if (!tls->is_valid()) {
      return base::Error("cannot load TLS certificate " + options.tls_cert + " and key " +
                         options.tls_key +
                         " (PEM files expected, the key matching the certificate)");
    }
    // TLS 1.2 with forward secrecy and authenticated encryption only (TLS 1.3's suites all
    // are): no CBC with SHA-1, no static RSA key exchange.
    SSL_CTX* ctx = tls->ssl_context();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(ctx, kTLS12Ciphers) != 1) {
      return base::Error("cannot set the TLS protocol versions and cipher suites");
    }
    s->http_ = std::move(tls);
  } else {
    s->http_ = std::make_unique<GuardedServer<httplib::Server>>(options.limits);
  }
  httplib::Server& http = *s->http_;
  std::shared_ptr<feeds::Fetcher> fetcher = std::move(options.fetcher);
  if (!fetcher) {
    fetcher = NoFetcher();
  }
  auto model = options.model ? std::move(options.model) : NewOfflineModel();
  s->api_ = std::make_unique<Api>(auth, std::move(model), std::move(fetcher), s->log_);
  Api* api = s->api_.get();
  api->SetFetchLimits(std::max<size_t>(options.limits.fetches_per_user, 1),
                      std::max<size_t>(options.limits.fetches_total, 1));
  const LogSink* log = &s->log_;

  const ServerLimits limits = options.limits;
  http.set_payload_max_length(limits.max_body_bytes);
  // httplib writes an answer's head and body apart: without TCP_NODELAY every answer after the
  // first on a kept-alive connection waits out the client's delayed ACK (about 40 ms).
  http.set_tcp_nodelay(true);
  // Clients that reuse one connection for a run of calls (a backfill) keep it far beyond
  // httplib's default of 5 requests.
  http.set_keep_alive_max_count(kKeepAliveRequests);
  // httplib's default adds SO_REUSEPORT, with which a second kivod on the same port would
  // start without complaint and take half the connections.
  s->listen_sock_ = std::make_shared<std::atomic<int>>(-1);
  http.set_socket_options([listen_sock = s->listen_sock_](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listen_sock = sock;
  });

  http.set_pre_routing_handler([limits](const httplib::Request& req, httplib::Response& res) {
    requestStart = std::chrono::steady_clock::now();
    ClearRequestUser();
    // httplib hands handlers a const request but owns a mutable one.
    HideAcceptEncoding(const_cast<httplib::Request&>(req));
    if (currentConnection != nullptr) {
      currentConnection->stream->EndHead();
    }
    auto refuse = [&](int status, const std::string& message) {
      refuseAndClose(res, status, message);
      return httplib::Server::HandlerResponse::Handled;
    };
    const Framing framing = framingOf(req);
    if (framing.status != 0) {
      return refuse(framing.status, framing.message);
    }
    // httplib leaves the body of a GET (and the like) unread, where it would be taken for the
    // next request: it is read here and dropped.
    if (!bodyRead(req.method) && (framing.chunked || framing.length > 0)) {
      if (framing.chunked) {
        return refuse(400, "a chunked body is read only with POST, PUT, PATCH and DELETE");
      }
      if (framing.length > limits.max_body_bytes || currentConnection == nullptr) {
        return refuse(413, statusMessage(413));
      }
      char buf[4096];
      for (uint64_t left = framing.length; left > 0;) {
        const ssize_t n = currentConnection->stream->read(
            buf, static_cast<size_t>(std::min<uint64_t>(left, sizeof buf)));
        if (n <= 0) {
          return refuse(400, "cannot read the request body");
        }
        left -= static_cast<uint64_t>(n);
      }
    }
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

  // Only the method, the path without its query, the status, the time taken and the user id:
  // bodies and headers carry passwords and tokens.
  http.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    std::string took = "-";
    if (requestStart) {
      std::chrono::duration<double, std::milli> d =
          std::chrono::steady_clock::now() - *requestStart;
      took = fmt::format("{:.1f}ms", d.count());
      requestStart.reset();
    }
    // Cleared for the next request on this thread, which may be refused before routing.
    const std::optional<int64_t> user = RequestUser();
    ClearRequestUser();
    (*log)(fmt::format("{} {} {} {} {}", LogSafe(req.method), LogSafe(req.path), res.status, took,
                       user ? fmt::format("user={}", *user) : "-"));
    // The answer has been sent: the client does not wait for this.
    if (leftFreedMemory(req, res)) {
      malloc_trim(0);
    }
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

  // Requests with a body come here instead: httplib checks its payload limit against
  // Content-Length only, so a chunked body or a gzip one that inflates would be read whole.
  // The body is counted as it is read, after any Content-Encoding is undone, and reading stops
  // at the limit; the rest is left unread and the connection closed after the answer.
  httplib::Server::HandlerWithContentReader serve_body =
      [api, limits](const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& read) {
        auto refuse = [&](int status, const std::string& message) {
          refuseAndClose(res, status, message);
        };
        if (req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
                limits.max_body_bytes) {
          return refuse(413, statusMessage(413));
        }
        if (req.is_multipart_form_data()) {
          return refuse(400, "request body must be JSON (Content-Type: application/json)");
        }
        std::string body;
        bool over = false;
        const bool ok = read([&](const char* data, size_t length) {
          if (length > limits.max_body_bytes - body.size()) {
            over = true;
            return false;
          }
          body.append(data, length);
          return true;
        });
        if (over) {
          return refuse(413, statusMessage(413));
        }
        if (!ok) {
          return refuse(400, "cannot read the request body");
        }
        // httplib hands handlers a const request but owns a mutable one; the body belongs in
        // it as if httplib had read it.
        const_cast<httplib::Request&>(req).body = std::move(body);
        api->Serve(req, res);
      };
  http.Post(".*", serve_body);
  http.Put(".*", serve_body);
  http.Patch(".*", serve_body);
  http.Delete(".*", serve_body);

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
  // httplib listens with a backlog of 5, which drops connections from a burst of clients
  // before they are accepted; listening again sets the system's maximum.
  if (int sock = *listen_sock_; sock >= 0) {
    ::listen(sock, SOMAXCONN);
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
