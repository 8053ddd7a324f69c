#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kivod/auth/crypto.h"
#include "kivod/http/compress.h"
#include "service.h"
#include "support/certificate.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// A raw TCP connection to the service, for requests no HTTP client library would send, from
// 127.0.0.1 or another loopback address.
class RawConn {
 public:
  explicit RawConn(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConn() {
    if (writer_.joinable()) {
      writer_.join();
    }
    ::close(fd_);
  }
  bool Connected() const { return connected_; }

  // Sends all of data; false once the server has closed its side.
  bool Send(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends head, then body pieces made by next until it returns empty or the server stops
  // reading, on a thread of its own, so that the answer can be read meanwhile.
  void SendInBackground(std::string head, std::function<std::string()> next) {
    writer_ = std::thread([this, head = std::move(head), next = std::move(next)] {
      if (!Send(head)) {
        return;
      }
      for (std::string piece = next(); !piece.empty(); piece = next()) {
        if (!Send(piece)) {
          return;
        }
      }
    });
  }

  // Sends data if the socket takes it at once; false when it does not.
  bool SendNow(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(data.size());
  }

  // Whether the server has closed the connection (what it sent before is dropped).
  bool ClosedByPeer() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

  // Everything the server sends until it closes or timeout passes.
  std::string ReadAll(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        continue;
      }
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::thread writer_;
};

// The status of a raw answer's status line; 0 when there is none.
int statusOf(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) {
    return 0;
  }
  return std::stoi(answer.substr(9, 3));
}

// The JSON body of a raw answer sent with Content-Length.
json bodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) {
    return nullptr;
  }
  return json::parse(answer.substr(at + 4), nullptr, false);
}

constexpr const char* kPassword = "s3cret-passw0rd";
constexpr size_t kMB = 1 << 20;

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_.AddUser("alice", kPassword);
    token_ = svc_.Login("alice", kPassword)["access_token"].get<std::string>();
  }

  int entryCount() { return BodyJSON(svc_.Get("/v1/entries", token_))["total"].get<int>(); }

  TestService svc_;
  std::string token_;
};

// A body of total bytes sent in 64 kB chunks ("a"s inside a JSON string).
std::function<std::string()> chunkedBody(size_t total) {
  auto sent = std::make_shared<size_t>(0);
  return [sent, total]() -> std::string {
    if (*sent >= total) {
      return "";
    }
    std::string data;
    if (*sent == 0) {
      data = R"({"kind":"note","title":"big","plain_text":")";
    }
    data.resize(64 << 10, 'a');
    *sent += data.size();
    std::string out = fmt::format("{:x}\r\n", data.size()) + data + "\r\n";
    if (*sent >= total) {
      out += "0\r\n\r\n";  // never a valid JSON end: the limit must refuse it first
    }
    return out;
  };
}

TEST_F(LimitsTest, BodiesOverTheLimitAreRefusedWhileRead) {
  struct Case {
    std::string name;
    std::string path;
    std::string headers;  // besides Host
    size_t total;         // body bytes to offer
  } cases[] = {
      {"chunked entry", "/v1/entries",
       "Authorization: Bearer " + token_ + "\r\nTransfer-Encoding: chunked\r\n", 20 * kMB},
      {"chunked sign-in", "/v1/auth/login", "Transfer-Encoding: chunked\r\n", 100 * kMB},
      {"declared length", "/v1/entries",
       "Authorization: Bearer " + token_ + "\r\nContent-Length: " + std::to_string(50 * kMB) +
           "\r\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(svc_.Port());
    ASSERT_TRUE(conn.Connected());
    std::string head = "POST " + c.path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                       c.headers + "\r\n";
    conn.SendInBackground(
        head, c.total > 0 ? chunkedBody(c.total) : [] { return std::string(); });
    std::string answer = conn.ReadAll();
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_EQ(bodyOf(answer), json({{"message", "request body too large"}}));
  }
  EXPECT_EQ(entryCount(), 0);
}

TEST_F(LimitsTest, GzipBodiesCountAsInflated) {
  auto post = [&](const std::string& text) {
    json entry = {{"kind", "note"}, {"title", "packed"}, {"plain_text", text}};
    auto packed = kivod::Gzip(entry.dump());
    EXPECT_TRUE(packed);
    httplib::Headers headers = {{"Authorization", "Bearer " + token_},
                                {"Content-Encoding", "gzip"}};
    return svc_.Client()->Post("/v1/entries", headers, *packed, "application/json");
  };
  // Some 50 kB on the wire that inflate to 50 MB.
  auto big = post(std::string(50 * kMB, 'a'));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(BodyJSON(big), json({{"message", "request body too large"}}));
  EXPECT_EQ(entryCount(), 0);

  auto small = post("a packed note");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 201) << small->body;
  EXPECT_EQ(entryCount(), 1);
}

TEST_F(LimitsTest, EndlessHeadersAreRefused) {
  RawConn conn(svc_.Port());
  ASSERT_TRUE(conn.Connected());
  auto lines = std::make_shared<int>(0);
  conn.SendInBackground("GET /v1/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n", [lines] {
    // 400,000 lines (some 16 MB) unless refused earlier.
    if (++*lines > 400) {
      return std::string();
    }
    std::string block;
    for (int i = 0; i < 1000; ++i) {
      block += "X-Filler: " + std::string(30, 'x') + "\r\n";
    }
    return block;
  });
  std::string answer = conn.ReadAll();
  EXPECT_EQ(statusOf(answer), 400) << answer.substr(0, 200);
}

TEST_F(LimitsTest, NoRequestHidesInsideAnother) {
  // Each case frames its body so that a proxy in front might read it another way; the body is
  // a second request creating a tag, which must never be carried out.
  const std::string hidden = fmt::format(
      "POST /v1/tags HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {}\r\n"
      "Content-Type: application/json\r\nContent-Length: 20\r\n\r\n{{\"name\":\"smuggled\"}}",
      token_);
  const std::string n = std::to_string(hidden.size());
  const std::string chunked = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", hidden.size(), hidden);
  const std::string post = "POST /v1/tags HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ +
                           "\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      // A GET's body is its own, read and dropped, however it is framed.
      {"GET with a body",
       "GET /v1/auth/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ +
           "\r\nContent-Length: " + n + "\r\n\r\n" + hidden,
       200},
      {"GET with a chunked body",
       "GET /v1/auth/me HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 401},
      {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked, 501},
      {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked, 400},
      {"xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n" + chunked, 400},
      {"two Transfer-Encodings",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" + chunked, 400},
      {"Transfer-Encoding and Content-Length",
       post + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
      {"differing Content-Lengths",
       post + "Content-Length: 0\r\nContent-Length: " + n + "\r\n\r\n" + hidden, 400},
      {"equal Content-Lengths",
       post + "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + hidden, 400},
      {"signed Content-Length", post + "Content-Length: +" + n + "\r\n\r\n" + hidden, 400},
      {"hex Content-Length", post + "Content-Length: 0x16\r\n\r\n" + hidden, 400},
      {"Content-Length list", post + "Content-Length: 0, " + n + "\r\n\r\n" + hidden, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(svc_.Port());
    ASSERT_TRUE(conn.Send(c.request));
    const std::string answer = conn.ReadAll(std::chrono::seconds(5));
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    // One answer only, and the connection closed after a refusal.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    // Every POST here is refused, and its connection closed; the GETs are answered.
    if (c.request.starts_with("POST")) {
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(BodyJSON(svc_.Get("/v1/tags", token_)), json::array());

  // A request line past the head limit is answered too.
  RawConn conn(svc_.Port());
  conn.SendInBackground("GET /" + std::string(100 << 10, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
                        [] { return std::string(); });
  const std::string answer = conn.ReadAll(std::chrono::seconds(5));
  EXPECT_EQ(statusOf(answer), 414) << answer.substr(0, 200);
}

TEST_F(LimitsTest, AFullDiskRefusesWritesWithItsOwnAnswerAndReadsGoOn) {
  // The database may grow no further, as on a full disk: SQLite fails the same way.
  ASSERT_TRUE(svc_.GetStore().WithDatabase(
      [](kivod::Database& db) { return db.Exec("PRAGMA max_page_count = 1"); }));
  auto client = svc_.Client();
  const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
  const json note = {{"kind", "note"}, {"title", "t"}, {"plain_text", std::string(200000, 'a')}};
  for (const auto& [path, body] :
       {std::pair<std::string, json>{"/v1/entries", note},
        {"/v1/tags", {{"name", "full"}, {"instructions", std::string(200000, 'i')}}}}) {
    SCOPED_TRACE(path);
    auto res = client->Post(path, auth, body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 507);
    EXPECT_EQ(BodyJSON(res), json({{"message", "the server's storage is full"}}));
  }
  EXPECT_EQ(svc_.Get("/v1/auth/me", token_)->status, 200);
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(svc_.Post("/v1/auth/login", {{"username", "alice"}, {"password", "wrong"}})->status,
            401);
}

TEST(SlowClientsTest, OthersAreServedWhileSlowClientsTimeOut) {
  ServiceOptions options;
  options.limits.threads = 16;
  options.limits.request_timeout = std::chrono::seconds(1);
  TestService svc(options);
  // More trickling clients than httplib's own pool of 8 threads, each sending a header line
  // every 300 ms, well within any per-read timeout.
  std::vector<std::unique_ptr<RawConn>> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(std::make_unique<RawConn>(svc.Port()));
    ASSERT_TRUE(slow.back()->Connected());
    auto lines = std::make_shared<int>(0);
    slow.back()->SendInBackground("GET /v1/auth/me HTTP/1.1\r\n", [lines] {
      if (++*lines > 30) {
        return std::string();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return std::string("X-Slow: 1\r\n");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto client = svc.Client();
  client->set_connection_timeout(std::chrono::seconds(5));
  client->set_read_timeout(std::chrono::seconds(5));
  auto res = client->Get("/v1/auth/me");
  ASSERT_TRUE(res) << "no answer while slow clients hold connections: "
                   << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 401);
  for (auto& conn : slow) {
    conn->ReadAll(std::chrono::seconds(5));
  }
}

// Sockets from as many loopback addresses as asked (so that the limit per address is not what
// holds them off), each sending the next byte of bytes every interval until the server closes
// it or the swarm ends.
class Swarm {
 public:
  Swarm(int port, int count, int addresses, std::string bytes,
        std::chrono::milliseconds interval = std::chrono::milliseconds(250))
      : bytes_(std::move(bytes)) {
    for (int i = 0; i < count; ++i) {
      const int a = i % addresses;
      const std::string from = fmt::format("127.1.{}.{}", a / 250, a % 250 + 1);
      conns_.push_back(std::make_unique<RawConn>(port, from.c_str()));
      connected_ += conns_.back()->Connected() ? 1 : 0;
    }
    if (!bytes_.empty()) {
      trickler_ = std::thread([this, interval] {
        for (size_t next = 0; !stop_; next = (next + 1) % bytes_.size()) {
          for (auto& c : conns_) {
            (void)c->SendNow(bytes_.substr(next, 1));
          }
          std::this_thread::sleep_for(interval);
        }
      });
    }
  }
  ~Swarm() {
    stop_ = true;
    if (trickler_.joinable()) {
      trickler_.join();
    }
  }
  int Connected() const { return connected_; }
  // How many the server has closed.
  int Closed() {
    int closed = 0;
    for (auto& c : conns_) {
      closed += c->ClosedByPeer() ? 1 : 0;
    }
    return closed;
  }

 private:
  std::string bytes_;
  std::vector<std::unique_ptr<RawConn>> conns_;
  int connected_ = 0;
  std::atomic<bool> stop_{false};
  std::thread trickler_;
};

// Raises the limit of open files far enough for count sockets at each end, or says why not.
bool allowSockets(int count) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
    return false;
  }
  const rlim_t need = static_cast<rlim_t>(count) * 2 + 256;
  if (lim.rlim_cur < need) {
    lim.rlim_cur = std::min(need, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  return lim.rlim_cur >= need;
}

// Ten requests of a normal client, each answered within seconds, while others hold sockets.
void expectServed(TestService& svc) {
  auto client = svc.Client();
  client->set_connection_timeout(std::chrono::seconds(5));
  client->set_read_timeout(std::chrono::seconds(5));
  for (int i = 0; i < 10; ++i) {
    auto res = client->Get("/v1/auth/me");
    ASSERT_TRUE(res) << "request " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 401);
  }
}

TEST(SlowClientsTest, TricklingHeadsHoldNoThread) {
  ASSERT_TRUE(allowSockets(200)) << "too few open files allowed";
  TestService svc;
  // 200 heads, a byte every 250 ms: each stays within the request timeout of 30 s, and
  // together they are far more than the threads that run handlers.
  Swarm slow(svc.Port(), 200, 200, "GET /v1/auth/me HTTP/1.1\r\nX-Slow: " + std::string(1000, 'a'));
  ASSERT_EQ(slow.Connected(), 200);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  expectServed(svc);
  EXPECT_EQ(slow.Closed(), 0);
}

TEST(SlowClientsTest, SlowTLSHandshakesHoldNoThread) {
  ASSERT_TRUE(allowSockets(200)) << "too few open files allowed";
  testsupport::TempDir dir;
  testsupport::WriteSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem"));
  TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
  // The header of a 512-byte handshake record, then its body a byte at a time.
  Swarm slow(svc.Port(), 200, 200, std::string("\x16\x03\x01\x02\x00", 5) + std::string(507, 'a'));
  ASSERT_EQ(slow.Connected(), 200);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  expectServed(svc);
}

TEST(SlowClientsTest, AHandshakeHasADeadlineForAllOfIt) {
  ServiceOptions options;
  testsupport::TempDir dir;
  testsupport::WriteSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem"));
  options.tls_cert = dir.Join("cert.pem");
  options.tls_key = dir.Join("key.pem");
  options.limits.handshake_timeout = std::chrono::seconds(1);
  TestService svc(options);
  Swarm slow(svc.Port(), 1, 1, std::string("\x16\x03\x01\x02\x00", 5) + std::string(507, 'a'),
             std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(slow.Closed(), 1);
}

TEST(IdleClientsTest, TheLongestIdleMakeRoomForNewConnections) {
  ASSERT_TRUE(allowSockets(600)) << "too few open files allowed";
  TestService svc;
  // 600 connections that send nothing, from 300 addresses: past the 512 the server keeps
  // open, each new one closes the one idle longest.
  Swarm idle(svc.Port(), 600, 300, "");
  ASSERT_EQ(idle.Connected(), 600);
  expectServed(svc);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(idle.Closed(), 600 + 1 - 512);
}

TEST(IdleClientsTest, OneAddressMayHoldOnlyItsShare) {
  ServiceOptions options;
  options.limits.max_connections_per_address = 8;
  TestService svc(options);
  Swarm idle(svc.Port(), 20, 1, "");
  // A request from the same address is still served, in place of one of its idle ones.
  auto conn = std::make_unique<RawConn>(svc.Port(), "127.1.0.1");
  ASSERT_TRUE(conn->Send("GET /v1/auth/me HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(statusOf(conn->ReadAll(std::chrono::seconds(2))), 401);
  EXPECT_GE(idle.Closed(), 20 + 1 - 8);
}

TEST(BacklogTest, ABurstOfClientsIsQueuedUntilAccepted) {
  TestService svc;
  kivod::AuthOptions auth_options;
  auth_options.password_cost = kivod::MinimumCost();
  auto auth = kivod::Auth::Create(svc.GetStore(), auth_options);
  ASSERT_TRUE(auth);
  auto server = kivod::Server::Create(**auth, {});
  ASSERT_TRUE(server);
  auto port = (*server)->Bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  // Not accepting yet: every connection of the burst must wait in the listen queue rather
  // than have its handshake dropped.
  constexpr int kClients = 64;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(*port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back(fd);
  }
  int connected = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, 2000) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
        err == 0) {
      ++connected;
    }
    ::close(fd);
  }
  EXPECT_EQ(connected, kClients);
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  void start(int account_burst, int address_burst) {
    ServiceOptions o;
    o.login_limits = {account_burst, std::chrono::seconds(30), address_burst,
                      std::chrono::seconds(60), 2};
    svc_ = std::make_unique<TestService>(o);
    svc_->AddUser("alice", kPassword);
    svc_->AddUser("bob", kPassword);
  }
  httplib::Result login(const std::string& name, const std::string& password) {
    return svc_->Post("/v1/auth/login", {{"username", name}, {"password", password}});
  }
  // The status of a sign-in sent from the loopback address from.
  int loginFrom(const char* from, const std::string& name, const std::string& password) {
    RawConn conn(svc_->Port(), from);
    const std::string body = json{{"username", name}, {"password", password}}.dump();
    EXPECT_TRUE(
        conn.Send(fmt::format("POST /v1/auth/login HTTP/1.1\r\nHost: x\r\n"
                              "Content-Type: application/json\r\nContent-Length: {}\r\n"
                              "Connection: close\r\n\r\n{}",
                              body.size(), body)));
    return statusOf(conn.ReadAll());
  }
  std::unique_ptr<TestService> svc_;
};

TEST_F(LoginThrottleTest, GuessingAtANameNeverLocksItsOwnerOut) {
  start(10, 30);
  // One address guesses at alice every half second for two minutes: it is held back, and
  // alice signs in from her own address every time.
  int refused = 0;
  for (int i = 0; i < 240; ++i) {
    const int guess = loginFrom("127.0.0.2", "alice", "wrong");
    EXPECT_TRUE(guess == 401 || guess == 429) << guess;
    refused += guess == 429;
    if (i % 20 == 0) {
      EXPECT_EQ(loginFrom("127.0.0.3", "alice", kPassword), 200) << i;
    }
    svc_->GetClock().Advance(std::chrono::milliseconds(500));
  }
  EXPECT_GT(refused, 200);
  // From the guessing address the right password waits too.
  (void)loginFrom("127.0.0.2", "alice", "wrong");
  EXPECT_EQ(loginFrom("127.0.0.2", "alice", kPassword), 429);

  // Many addresses guessing once each use up the name's own limit: an address that failed
  // lately is then held back for alice, one with no failures is not.
  for (int i = 10; i < 10 + 10 * kivod::kNameFactor; ++i) {
    const std::string from = "127.0.1." + std::to_string(i);
    EXPECT_EQ(loginFrom(from.c_str(), "alice", "wrong"), 401) << from;
  }
  EXPECT_EQ(loginFrom("127.0.1.10", "alice", kPassword), 429);
  EXPECT_EQ(loginFrom("127.0.1.10", "bob", kPassword), 200);
  EXPECT_EQ(loginFrom("127.0.0.4", "alice", kPassword), 200);
}

TEST_F(LoginThrottleTest, FailedSignInsOfOneNameAreLimited) {
  start(3, 1000);
  // Known and unknown names alike, in any case.
  for (const std::string name : {"alice", "ALICE", "alice", "carol", "carol", "Carol"}) {
    EXPECT_EQ(login(name, "wrong")->status, 401) << name;
  }
  for (const auto& [name, password] :
       {std::pair{"alice", "wrong"}, std::pair{"alice", kPassword}, std::pair{"carol", "wrong"}}) {
    SCOPED_TRACE(std::string(name) + " " + password);
    auto res = login(name, password);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->get_header_value("Retry-After"), "30");
    EXPECT_EQ(BodyJSON(res)["message"], "too many failed sign-ins; try again in 30 seconds");
  }
  EXPECT_EQ(login("bob", kPassword)->status, 200);
  svc_->GetClock().Advance(std::chrono::seconds(30));
  EXPECT_EQ(login("alice", kPassword)->status, 200);
}

TEST_F(LoginThrottleTest, FailedSignInsOfOneAddressAreLimited) {
  start(1000, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(login("user" + std::to_string(i), "wrong")->status, 401);
  }
  auto res = login("alice", kPassword);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  EXPECT_EQ(res->get_header_value("Retry-After"), "60");
  svc_->GetClock().Advance(std::chrono::seconds(60));
  EXPECT_EQ(login("alice", kPassword)->status, 200);
}

}  // namespace
}  // namespace kivodtest
