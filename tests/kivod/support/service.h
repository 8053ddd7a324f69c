#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kivod/auth/auth.h"
#include "kivod/http/server.h"
#include "kivod/store/clock.h"
#include "kivod/store/store.h"
#include "support/tempdir.h"

namespace kivodtest {

// A clock that moves only when told; starts at 2026-12-16T07:29:27Z.
class ManualClock {
 public:
  kivod::Clock AsClock() {
    return [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
  }
  void Advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  kivod::Time Now() {
    std::lock_guard lock(mu_);
    return now_;
  }

 private:
  std::mutex mu_;
  kivod::Time now_ = kivod::FromUnixMillis(1'797'406'167'000);
};

struct ServiceOptions {
  ServiceOptions(std::string cert = "", std::string key = "",
                 std::shared_ptr<kivod::feeds::Fetcher> feed_fetcher = nullptr)
      : tls_cert(std::move(cert)), tls_key(std::move(key)), fetcher(std::move(feed_fetcher)) {}

  std::string tls_cert;  // with tls_key: serve HTTPS
  std::string tls_key;
  std::shared_ptr<kivod::feeds::Fetcher> fetcher = nullptr;  // null: every fetch fails
  kivod::ServerLimits limits;
  std::shared_ptr<kivod::LanguageModel> model;  // null: the offline model
  // Generous, so that tests of wrong passwords are not throttled unless they ask.
  kivod::LoginLimits login_limits = {1000, std::chrono::seconds(1), 1000, std::chrono::seconds(1),
                                     2};
};

// kivod's HTTP server in this process on 127.0.0.1 and a free port, over a fresh database,
// with a manual clock, cheap password hashing and the log kept in memory.
class TestService {
 public:
  explicit TestService(ServiceOptions options = {});
  ~TestService();

  // Adds an account at the clock's time.
  domain::User AddUser(const std::string& name, const std::string& password,
                       std::optional<std::string> email = std::nullopt);

  // A client for the server.
  std::unique_ptr<httplib::Client> Client();

  // POST path with body as JSON.
  httplib::Result Post(const std::string& path, const nlohmann::json& body);
  // GET path, with "Authorization: Bearer <token>" when token is given.
  httplib::Result Get(const std::string& path, std::optional<std::string> token = std::nullopt);
  // POST /v1/auth/login; the answer's JSON, asserting status 200.
  nlohmann::json Login(const std::string& name, const std::string& password);

  // Stops the server and waits for its threads, after which the log is complete.
  void Shutdown();

  std::vector<std::string> LogLines();

  ManualClock& GetClock() { return clock_; }
  kivod::Store& GetStore() { return *store_; }
  kivod::Server& GetServer() { return *server_; }
  int Port() const { return port_; }
  const std::string& DatabasePath() const { return db_path_; }

  static constexpr std::chrono::minutes kAccessTTL{15};
  static constexpr std::chrono::hours kRefreshTTL{720};

 private:
  testsupport::TempDir dir_;
  std::string db_path_;
  ManualClock clock_;
  std::unique_ptr<kivod::Store> store_;
  std::unique_ptr<kivod::Auth> auth_;
  std::unique_ptr<kivod::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

// The JSON body of an answer; null when it is none.
nlohmann::json BodyJSON(const httplib::Result& res);

}  // namespace kivodtest
