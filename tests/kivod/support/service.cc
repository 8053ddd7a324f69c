/*
 * Builds the test service inside the process. The constructor opens a store in a temp directory
 * and creates Auth over it with the manual clock and the lowest hashing cost. It then creates the
 * server with a log sink that appends to a mutex-guarded vector, binds it to port 0 and runs it on
 * its own thread. Setup failures throw runtime_error through must, so a test sees them as an
 * exception. The destructor stops and joins that thread, and each request helper opens a fresh
 * client to the bound port.
 */
#include "service.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "kivod/auth/crypto.h"

namespace kivodtest {
namespace {

// The value, or a test failure that ends the test by exception.
template <typename T>
T must(base::Result<T> r, const std::string& what) {
  if (!r) {
    // The message holds the step's name and the error; gtest reports an uncaught exception as a
    // test failure.
    throw std::runtime_error(what + ": " + r.error().Message());
  }
  return std::move(*r);
}

}  // namespace

TestService::TestService(ServiceOptions options) : db_path_(dir_.Join("kivod.db")) {
  store_ = must(kivod::Store::Open(db_path_), "open store");
  kivod::AuthOptions auth_options;
  auth_options.access_ttl = kAccessTTL;
  auth_options.refresh_ttl = kRefreshTTL;
  auth_options.clock = clock_.AsClock();
  auth_options.password_cost = kivod::MinimumCost();
  auth_options.login_limits = options.login_limits;
  auth_ = must(kivod::Auth::Create(*store_, auth_options), "create auth");
  kivod::ServerOptions server_options;
  server_options.tls_cert = options.tls_cert;
  server_options.tls_key = options.tls_key;
  server_options.fetcher = options.fetcher;
  server_options.limits = options.limits;
  server_options.model = options.model;
  // TLS is chosen by the certificate path alone; the key path is passed on without a check here.
  tls_ = !options.tls_cert.empty();
  // The server may log from its own threads, hence the lock it shares with LogLines.
  server_options.log = [this](const std::string& line) {
    std::lock_guard lock(log_mu_);
    log_.push_back(line);
  };
  server_ = must(kivod::Server::Create(*auth_, server_options), "create server");
  // Port 0 lets the system pick a free port and Bind returns it, so tests running side by side do
  // not collide.
  port_ = must(server_->Bind("127.0.0.1", 0), "bind");
  thread_ = std::thread([this] {
    // Run blocks until Stop is called; a failed Run is reported from this thread with ADD_FAILURE.
    if (auto st = server_->Run(); !st) {
      ADD_FAILURE() << st.error().Message();
    }
  });
}

TestService::~TestService() {
  Shutdown();
}

void TestService::Shutdown() {
  // The joinable check makes a second call do nothing, so calling Shutdown before the destructor
  // is allowed.
  if (thread_.joinable()) {
    server_->Stop();
    thread_.join();
  }
}

domain::User TestService::AddUser(const std::string& name, const std::string& password,
                                  std::optional<std::string> email) {
  auto hash = must(kivod::HashPassword(password, kivod::MinimumCost()), "hash");
  return must(store_->CreateUser(name, email, hash, clock_.Now()), "create user");
}

std::unique_ptr<httplib::Client> TestService::Client() {
  std::string scheme = tls_ ? "https" : "http";
  auto c = std::make_unique<httplib::Client>(scheme + "://127.0.0.1:" + std::to_string(port_));
  if (tls_) {
    // The test certificate is self-signed, so the client does not verify it.
    c->enable_server_certificate_verification(false);
  }
  return c;
}

httplib::Result TestService::Post(const std::string& path, const nlohmann::json& body) {
  return Client()->Post(path, body.dump(), "application/json");
}

httplib::Result TestService::Get(const std::string& path, std::optional<std::string> token) {
  httplib::Headers headers;
  if (token) {
    headers.emplace("Authorization", "Bearer " + *token);
  }
  return Client()->Get(path, headers);
}

nlohmann::json TestService::Login(const std::string& name, const std::string& password) {
  auto res = Post("/v1/auth/login", {{"username", name}, {"password", password}});
  // A transport failure or any status other than 200 throws; parse also throws on a body that is
  // not JSON.
  if (!res || res->status != 200) {
    throw std::runtime_error("login failed");
  }
  return nlohmann::json::parse(res->body);
}

std::vector<std::string> TestService::LogLines() {
  std::lock_guard lock(log_mu_);
  return log_;
}

nlohmann::json BodyJSON(const httplib::Result& res) {
  if (!res) {
    return nullptr;
  }
  // Parsing without exceptions marks bad input as discarded, which is turned into null.
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

}  // namespace kivodtest
