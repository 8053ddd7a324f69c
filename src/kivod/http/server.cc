#include "kivod/http/server.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <limits>
#include <list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <openssl/ssl.h>

#include "base/memory.h"
#include "base/strings.h"
#include "kivod/engine/llm.h"
#include "kivod/http/exchange.h"
#include "kivod/http/routes.h"

// The server reads and writes on one event thread that holds no connection while it waits:
// connections that are idle, trickle their bytes or shake hands slowly cost a socket and a
// little memory, never a thread. Each connection's head, body, handshake and answer must
// arrive or leave by a deadline for all of it, not for each read. Only a complete request,
// its framing checked, goes to the pool of threads that run the handlers (SQLite blocks); the
// answer comes back to the event thread to be written.
namespace kivod {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Requests one kept-alive connection may carry before the server closes it.
constexpr size_t kKeepAliveRequests = 1000;

// After a refusal that leaves a body unread, how long and how much of the client's side is
// read and dropped before closing, so that a client still sending sees the answer rather than
// a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 16 << 20;

// How long a TLS connection waits for the client's close_notify.
constexpr auto kTLSShutdownTime = std::chrono::seconds(1);

// The TLS 1.2 cipher suites offered: ECDHE or DHE key exchange with AES-GCM or ChaCha20-Poly1305.
constexpr const char* kTLS12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

using TLSStream = beast::ssl_stream<beast::tcp_stream>;

// What the table of open connections knows of one.
class Conn {
 public:
  explicit Conn(std::string address) : address_(std::move(address)) {}
  virtual ~Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Ends the connection at once: what it waits for completes as cancelled.
  virtual void Close() = 0;

  const std::string& Address() const { return address_; }

 private:
  friend class kivod::ServerCore;
  const std::string address_;
  bool registered_ = false;
  bool idle_ = false;
  bool in_handler_ = false;  // a request of its own is with the handlers
  std::list<Conn*>::iterator idle_at_;
};

}  // namespace

// The listener, the table of open connections and the handlers' threads. The table and every
// connection are touched on the event thread only.
class ServerCore {
 public:
  ServerCore(const ServerLimits& l, Api& a, const LogSink& sink)
      : limits(l), api(a), log(sink), workers(std::max<size_t>(l.threads, 1)) {}

  const ServerLimits limits;
  Api& api;
  const LogSink& log;

  // Connections open, by address, and those waiting for a request, longest idle first.
  std::unordered_set<Conn*> open;
  std::unordered_map<std::string, size_t> per_address;
  std::list<Conn*> idle;
  bool stopping = false;

  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_retry{ioc};
  std::optional<asio::ssl::context> tls;
  // Declared after ioc: its threads post to ioc, so they are joined before ioc goes.
  asio::thread_pool workers;

  void Register(Conn* c) {
    open.insert(c);
    ++per_address[c->address_];
    c->registered_ = true;
  }
  // Takes c out of the table; again is harmless.
  void Forget(Conn* c) {
    if (!c->registered_) {
      return;
    }
    c->registered_ = false;
    SetBusy(c);
    open.erase(c);
    if (auto it = per_address.find(c->address_); it != per_address.end() && --it->second == 0) {
      per_address.erase(it);
    }
  }
  void SetIdle(Conn* c) {
    if (!c->idle_ && c->registered_) {
      c->idle_ = true;
      c->idle_at_ = idle.insert(idle.end(), c);
    }
  }
  void SetBusy(Conn* c) {
    if (c->idle_) {
      c->idle_ = false;
      idle.erase(c->idle_at_);
    }
  }
  static void SetInHandler(Conn* c, bool in) { c->in_handler_ = in; }

  // Makes room for a connection from address by closing the one idle longest (of address when
  // that address has its fill); false when there is no room and no connection to close.
  bool MakeRoom(const std::string& address) {
    if (auto it = per_address.find(address);
        it != per_address.end() && it->second >= limits.max_connections_per_address &&
        !evict([&](const Conn* c) { return c->address_ == address; })) {
      return false;
    }
    return open.size() < limits.max_connections || evict([](const Conn*) { return true; });
  }

  // Stops accepting and ends every connection but those whose requests are with the handlers,
  // which end once answered.
  void Shutdown() {
    stopping = true;
    error_code ec;
    acceptor.close(ec);
    accept_retry.cancel();
    const std::vector<Conn*> all(open.begin(), open.end());
    for (Conn* c : all) {
      if (!c->in_handler_) {
        Forget(c);
        c->Close();
      }
    }
  }

  void Accept();

 private:
  template <typename Pred>
  bool evict(Pred pred) {
    for (Conn* c : idle) {
      if (pred(c)) {
        Forget(c);
        c->Close();
        return true;
      }
    }
    return false;
  }

  void admit(tcp::socket sock);
};

namespace {

// The HTTP error category's code for e, to tell its errors from the transport's.
const boost::system::error_category& httpCategory() {
  return make_error_code(bhttp::error::bad_method).category();
}

// One connection, plain or TLS, from its handshake to its close. It holds a reference to
// itself in every operation it waits for, and ends when none is left.
template <typename Stream>
class HTTPConnection final : public Conn,
                             public std::enable_shared_from_this<HTTPConnection<Stream>> {
 public:
  static constexpr bool kTLS = std::is_same_v<Stream, TLSStream>;

  HTTPConnection(ServerCore& core, Stream stream, std::string address, int port)
      : Conn(std::move(address)),
        core_(core),
        stream_(std::move(stream)),
        buffer_(core.limits.max_head_bytes + (64 << 10)),
        port_(port) {}
  ~HTTPConnection() override { core_.Forget(this); }

  void Start() {
    if constexpr (kTLS) {
      lowest().expires_after(core_.limits.handshake_timeout);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = self()](error_code ec) {
        if (!ec) {
          self->await();
        }
      });
    } else {
      await();
    }
  }

  void Close() override { lowest().close(); }

 private:
  std::shared_ptr<HTTPConnection> self() { return this->shared_from_this(); }
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  // Waits for the next request: idle until its first byte, then held to the request deadline.
  void await() {
    if (core_.stopping) {
      return finish();
    }
    if (buffer_.size() > 0) {
      return readHead();  // sent before the last answer went out
    }
    core_.SetIdle(this);
    lowest().expires_after(core_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = self()](error_code ec, size_t n) {
      self->core_.SetBusy(self.get());
      if (ec) {
        return;  // closed, idle too long, or made room for another
      }
      self->buffer_.commit(n);
      self->readHead();
    });
  }

  void readHead() {
    started_ = Clock::now();
    deadline_ = started_ + core_.limits.request_timeout;
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(
        std::min<size_t>(core_.limits.max_head_bytes, std::numeric_limits<uint32_t>::max())));
    parser_->body_limit(core_.limits.max_body_bytes);
    lowest().expires_at(deadline_);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = self()](error_code ec, size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    if (ec == bhttp::error::header_limit) {
      // A request line that has not ended is a URI too long.
      const auto data = buffer_.cdata();
      const std::string_view seen(static_cast<const char*>(data.data()), data.size());
      return seen.find('\n') == std::string_view::npos ? refuse(414, StatusMessage(414))
                                                       : refuse(400, "request head too large");
    }
    if (ec == bhttp::error::body_limit) {
      return refuse(413, StatusMessage(413));
    }
    if (ec) {
      return failed(ec);
    }
    const auto& msg = parser_->get();
    if (msg.version() != 10 && msg.version() != 11) {
      return refuse(400, "HTTP/1.0 and HTTP/1.1 only");
    }
    std::vector<std::string_view> codings;
    std::vector<std::string_view> lengths;
    for (const auto& field : msg) {
      if (field.name() == bhttp::field::transfer_encoding) {
        codings.push_back(field.value());
      } else if (field.name() == bhttp::field::content_length) {
        lengths.push_back(field.value());
      }
    }
    const Framing framing = FramingOf(codings, lengths);
    if (framing.status != 0) {
      return refuse(framing.status, framing.message);
    }
    if (framing.length > core_.limits.max_body_bytes) {
      return refuse(413, StatusMessage(413));
    }
    const bool body = framing.chunked || framing.length > 0;
    if (body && msg.version() == 11 &&
        beast::iequals(msg[bhttp::field::expect], std::string_view("100-continue"))) {
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = self()](error_code e, size_t) {
                          if (!e) {
                            self->readBody();
                          }
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) {
      return dispatch();
    }
    lowest().expires_at(deadline_);
    bhttp::async_read(stream_, buffer_, *parser_, [self = self()](error_code ec, size_t) {
      if (ec == bhttp::error::body_limit) {
        return self->refuse(413, StatusMessage(413));
      }
      if (ec) {
        return self->failed(ec);
      }
      self->dispatch();
    });
  }

  // A read failed: a message the parser refuses is answered, anything else (the client gone
  // or too slow, the server stopping) only ends the connection.
  void failed(error_code ec) {
    if (ec.category() == httpCategory() && ec != bhttp::error::end_of_stream &&
        ec != bhttp::error::partial_message) {
      refuse(400, StatusMessage(400));
    }
  }

  // Hands the request to the handlers; their answer comes back to the event thread.
  void dispatch() {
    auto msg = parser_->release();
    parser_.reset();
    WireRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.version = static_cast<int>(msg.version());
    // The last request a connection may carry is answered with "Connection: close".
    req.keep_alive = msg.keep_alive() && served_ + 1 < kKeepAliveRequests;
    req.headers.reserve(16);
    for (const auto& field : msg) {
      req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(msg.body());
    req.remote_addr = Address();
    req.remote_port = port_;
    ++served_;
    ServerCore::SetInHandler(this, true);
    lowest().expires_never();
    asio::post(core_.workers, [self = self(), req = std::move(req), start = started_,
                               guard = asio::make_work_guard(core_.ioc)]() mutable {
      ServerCore& core = self->core_;
      WireAnswer answer =
          Exchange(core.api, core.log, core.limits.max_body_bytes, std::move(req), start);
      size_t sent = 0;
      if constexpr (!kTLS) {
        // The event thread leaves the connection alone until this is posted back, so its
        // socket is this thread's: most answers fit its send buffer at once, and the client
        // need not wait for the event thread to wake.
        sent = self->sendNow(answer);
      }
      asio::post(core.ioc, [self = std::move(self), answer = std::move(answer), sent]() mutable {
        ServerCore::SetInHandler(self.get(), false);
        self->write(std::move(answer), sent);
      });
    });
  }

  // Answers status with {"message": message} and closes: what is left of the request on the
  // connection cannot be read as another.
  void refuse(int status, const std::string& message) {
    linger_ = true;
    std::string method = "-";
    std::string path = "-";
    if (parser_ && parser_->is_header_done()) {
      method = LogSafe(parser_->get().method_string());
      const std::string_view target = parser_->get().target();
      path = LogSafe(target.substr(0, target.find('?')));
    }
    core_.log(fmt::format("{} {} {} - -", method, path, status));
    parser_.reset();
    write(RefusalAnswer(status, message));
  }

  // Writes what is left of answer after its first sent bytes.
  void write(WireAnswer answer, size_t sent = 0) {
    answer_ = std::move(answer);
    const size_t head = answer_.head.size();
    if (sent == head + answer_.body.size()) {
      return written({});
    }
    lowest().expires_after(core_.limits.write_timeout);
    const std::array<asio::const_buffer, 2> bufs{
        asio::buffer(answer_.head) + std::min(sent, head),
        asio::buffer(answer_.body) + (sent > head ? sent - head : 0)};
    asio::async_write(stream_, bufs, [self = self()](error_code ec, size_t) { self->written(ec); });
  }

  void written(error_code ec) {
    if (answer_.left_freed_memory) {
      // What a large answer or a feed left in the page caches and the allocator is handed
      // back, or a server that once served one would stay large while idle; the client does
      // not wait for this.
      asio::post(core_.workers, [&store = core_.api.GetStore()] {
        store.ReleaseMemory();
        base::ReturnFreedMemory();
      });
    }
    const bool close = answer_.close;
    answer_ = {};
    if (ec) {
      return;
    }
    if (close) {
      return finish();
    }
    await();
  }

  // Sends as much of answer as the socket takes without waiting; the bytes sent.
  size_t sendNow(const WireAnswer& answer) {
    const int fd = lowest().socket().native_handle();
    const size_t head = answer.head.size();
    const size_t total = head + answer.body.size();
    size_t sent = 0;
    while (sent < total) {
      std::array<iovec, 2> iov{};
      size_t parts = 0;
      if (sent < head) {
        iov[parts++] = {const_cast<char*>(answer.head.data()) + sent, head - sent};
        iov[parts++] = {const_cast<char*>(answer.body.data()), answer.body.size()};
      } else {
        iov[parts++] = {const_cast<char*>(answer.body.data()) + (sent - head), total - sent};
      }
      msghdr msg{};
      msg.msg_iov = iov.data();
      msg.msg_iovlen = parts;
      const ssize_t n = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;  // the event thread writes the rest, or finds the connection broken
      }
      sent += static_cast<size_t>(n);
    }
    return sent;
  }

  // Ends the connection in order: TLS says so to the client; after a refusal the client's
  // side is drained for a moment.
  void finish() {
    core_.Forget(this);
    if constexpr (kTLS) {
      lowest().expires_after(kTLSShutdownTime);
      stream_.async_shutdown([self = self()](error_code) { self->lowest().close(); });
    } else {
      error_code ec;
      lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
      if (linger_ && !core_.stopping) {
        lowest().expires_after(kLingerTime);
        buffer_.clear();
        drain();
      }
    }
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(16384), [self = self()](error_code ec, size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kLingerBytes) {
        self->drain();
      }
    });
  }

  ServerCore& core_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  WireAnswer answer_;
  const int port_;
  size_t served_ = 0;
  Clock::time_point started_;
  Clock::time_point deadline_;
  bool linger_ = false;
  size_t drained_ = 0;
};

}  // namespace

void ServerCore::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket sock) {
    if (stopping || !acceptor.is_open()) {
      return;
    }
    if (ec) {
      // Out of descriptors, say: tried again shortly rather than in a busy loop.
      accept_retry.expires_after(
          std::chrono::milliseconds(ec == asio::error::connection_aborted ? 0 : 100));
      accept_retry.async_wait([this](error_code e) {
        if (!e) {
          Accept();
        }
      });
      return;
    }
    admit(std::move(sock));
    Accept();
  });
}

void ServerCore::admit(tcp::socket sock) {
  error_code ec;
  const tcp::endpoint peer = sock.remote_endpoint(ec);
  if (ec) {
    return;
  }
  std::string address = peer.address().to_string();
  if (!MakeRoom(address)) {
    if (!tls) {
      const WireAnswer busy = RefusalAnswer(503, "too many open connections");
      const std::string bytes = busy.head + busy.body;
      (void)::send(sock.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    sock.shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  sock.set_option(tcp::no_delay(true), ec);
  if (tls) {
    auto s = std::make_shared<HTTPConnection<TLSStream>>(
        *this, TLSStream(beast::tcp_stream(std::move(sock)), *tls), std::move(address),
        peer.port());
    Register(s.get());
    s->Start();
  } else {
    auto s = std::make_shared<HTTPConnection<beast::tcp_stream>>(
        *this, beast::tcp_stream(std::move(sock)), std::move(address), peer.port());
    Register(s.get());
    s->Start();
  }
}

namespace {

// Sets ctx up to serve the PEM certificate chain cert with its key: TLS 1.2 or newer, 1.2
// with AEAD suites only.
base::Status loadTLS(asio::ssl::context& ctx, const std::string& cert, const std::string& key) {
  error_code ec;
  ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression |
                      asio::ssl::context::single_dh_use,
                  ec);
  ctx.use_certificate_chain_file(cert, ec);
  if (!ec) {
    ctx.use_private_key_file(key, asio::ssl::context::pem, ec);
  }
  if (ec || SSL_CTX_check_private_key(ctx.native_handle()) != 1) {
    return base::Error("cannot load TLS certificate " + cert + " and key " + key +
                       " (PEM files expected, the key matching the certificate)");
  }
  // TLS 1.2 with forward secrecy and authenticated encryption only (TLS 1.3's suites all
  // are): no CBC with SHA-1, no static RSA key exchange.
  if (SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx.native_handle(), kTLS12Ciphers) != 1) {
    return base::Error("cannot set the TLS protocol versions and cipher suites");
  }
  return base::Ok();
}

}  // namespace

Server::Server() = default;
Server::~Server() = default;

base::Result<std::unique_ptr<Server>> Server::Create(Auth& auth, ServerOptions options) {
  std::unique_ptr<Server> s(new Server());
  s->log_ = Timestamped(std::move(options.log));
  auto model = options.model ? std::move(options.model) : NewOfflineModel();
  auto jobs = std::make_unique<Jobs>(
      auth.GetStore(), [&auth] { return auth.Now(); }, std::move(model), std::move(options.fetcher),
      options.limits.jobs);
  s->api_ = std::make_unique<Api>(auth, std::move(jobs), s->log_);
  ServerLimits limits = options.limits;
  limits.max_connections = std::max<size_t>(limits.max_connections, 1);
  limits.max_connections_per_address = std::max<size_t>(limits.max_connections_per_address, 1);
  s->core_ = std::make_unique<ServerCore>(limits, *s->api_, s->log_);

  if (!options.tls_cert.empty() || !options.tls_key.empty()) {
    KIVO_TRY(loadTLS(s->core_->tls.emplace(asio::ssl::context::tls_server), options.tls_cert,
                     options.tls_key));
  }
  RegisterRoutes(*s->api_);
  return s;
}

base::Result<int> Server::Bind(const std::string& host, int port) {
  auto fail = [&] {
    return base::Error(
        port == 0 ? fmt::format("cannot listen on {}: no free port", host)
                  : fmt::format("cannot listen on {}:{}: the address is in use, not local, or "
                                "not allowed",
                                host, port));
  };
  tcp::resolver resolver(core_->ioc);
  error_code ec;
  const auto found = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) {
    return fail();
  }
  tcp::acceptor& acceptor = core_->acceptor;
  for (const auto& entry : found) {
    error_code e;
    acceptor.open(entry.endpoint().protocol(), e);
    if (e) {
      continue;
    }
    // Not SO_REUSEPORT, with which a second kivod on the same port would start without
    // complaint and take half the connections.
    acceptor.set_option(tcp::acceptor::reuse_address(true), e);
    acceptor.bind(entry.endpoint(), e);
    if (!e) {
      acceptor.listen(asio::socket_base::max_listen_connections, e);
    }
    if (!e) {
      bound_ = true;
      return static_cast<int>(acceptor.local_endpoint().port());
    }
    acceptor.close(e);
  }
  return fail();
}

base::Status Server::Run() {
  if (!bound_) {
    return base::Error("server: Run before Bind");
  }
  // running_ and stopping_ are set and read in opposite orders by Run and Stop (both
  // sequentially consistent), so at least one of them sees the other: either Run never starts
  // serving, or Stop's shutdown reaches the event loop.
  running_ = true;
  if (!stopping_) {
    core_->Accept();
    core_->ioc.run();
  }
  running_ = false;
  return base::Ok();
}

void Server::Stop() {
  if (stopping_.exchange(true)) {
    return;
  }
  // Running handlers are waited for; a feed fetch among them ends at once.
  api_->GetJobs().Cancel();
  asio::post(core_->ioc, [core = core_.get()] { core->Shutdown(); });
}

}  // namespace kivod
