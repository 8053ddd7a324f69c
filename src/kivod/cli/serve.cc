#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "base/files.h"
#include "base/flags.h"
#include "kivod/auth/auth.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/duration.h"
#include "kivod/cli/flags.h"
#include "kivod/cli/paths.h"
#include "kivod/feeds/feeds.h"
#include "kivod/http/feed_refresh.h"
#include "kivod/http/server.h"
#include "kivod/store/store.h"

namespace kivod {
namespace {

constexpr const char* kDefaultAddr = "127.0.0.1:8787";

base::Result<std::chrono::milliseconds> ttlFlag(const std::string& name, const std::string& value) {
  auto d = ParseDuration(value);
  if (!d) {
    return UsageError("--" + name + ": " + d.error().Message(), kServeSynopsis);
  }
  if (d->count() <= 0) {
    return UsageError("--" + name + " must be longer than zero", kServeSynopsis);
  }
  return *d;
}

// The value of the count flag --name; fails when it is below one.
base::Result<size_t> countFlag(const std::string& name, int value) {
  if (value < 1) {
    return UsageError("--" + name + " must be at least 1", kServeSynopsis);
  }
  return static_cast<size_t>(value);
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The signals that end the service, plus SIGUSR1, with which the main thread wakes the
// watcher when the server stopped for another reason.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

base::Status ServeCommand(const std::vector<std::string>& words) {
  base::FlagSet fs("serve");
  const std::string* addr_flag = fs.String("addr", kDefaultAddr, "HOST:PORT to listen on");
  const std::string* db_flag = fs.String("db", "", "database file");
  const std::string* tls_cert = fs.String("tls-cert", "", "TLS certificate chain (PEM)");
  const std::string* tls_key = fs.String("tls-key", "", "TLS private key (PEM)");
  const std::string* access_ttl_flag = fs.String("access-ttl", "15m", "access token lifetime");
  const std::string* refresh_ttl_flag = fs.String("refresh-ttl", "720h", "refresh token lifetime");
  const std::string* refresh_grace_flag =
      fs.String("refresh-grace", "5s", "how long a rotated refresh token still answers (0: not)");
  const std::string* port_file = fs.String("port-file", "", "file to write the bound port to");
  const std::string* feed_refresh_flag =
      fs.String("feed-refresh", "30m", "period of the feed refresh (0 turns it off)");
  const bool* allow_private =
      fs.Bool("allow-private-feeds", false, "fetch feeds from loopback and private addresses");
  const ServerLimits server_defaults;
  const LoginLimits login_defaults;
  const int* threads_flag =
      fs.Int("threads", static_cast<int>(server_defaults.threads), "threads serving connections");
  const int* max_conns_flag =
      fs.Int("max-connections", static_cast<int>(server_defaults.max_connections),
             "connections open at once; more are closed at once");
  const std::string* request_timeout_flag =
      fs.String("request-timeout", "30s", "time for a request's head and body to arrive");
  const int* login_attempts_flag = fs.Int("login-attempts", login_defaults.account_burst,
                                          "failed sign-ins an account name may have in a row");
  const std::string* login_refill_flag =
      fs.String("login-refill", "30s", "how often an account name gets one more try");
  const int* address_attempts_flag = fs.Int("address-attempts", login_defaults.address_burst,
                                            "failed sign-ins a client address may have in a row");
  const std::string* address_refill_flag =
      fs.String("address-refill", "2s", "how often a client address gets one more try");
  const int* hash_limit_flag =
      fs.Int("hash-limit", login_defaults.concurrent_hashes, "password hashes computed at once");
  auto args = ParseFlags(fs, words, kServeSynopsis);
  if (!args) {
    return args.error();
  }
  if (args->help) {
    std::printf("usage: %s\n", kServeSynopsis);
    return base::Ok();
  }
  if (!args->positional.empty()) {
    return UsageError("unexpected argument \"" + args->positional[0] + "\"", kServeSynopsis);
  }
  auto addr = ParseHostPort(*addr_flag);
  if (!addr) {
    return UsageError("--addr: " + addr.error().Message(), kServeSynopsis);
  }
  if (fs.IsSet("tls-cert") != fs.IsSet("tls-key")) {
    return UsageError("--tls-cert and --tls-key go together", kServeSynopsis);
  }
  AuthOptions auth_options;
  auto access_ttl = ttlFlag("access-ttl", *access_ttl_flag);
  if (!access_ttl) {
    return access_ttl.error();
  }
  auto refresh_ttl = ttlFlag("refresh-ttl", *refresh_ttl_flag);
  if (!refresh_ttl) {
    return refresh_ttl.error();
  }
  ServerLimits limits;
  LoginLimits& login = auth_options.login_limits;
  for (auto [name, value, out] :
       {std::tuple{"threads", *threads_flag, &limits.threads},
        std::tuple{"max-connections", *max_conns_flag, &limits.max_connections}}) {
    auto n = countFlag(name, value);
    if (!n) {
      return n.error();
    }
    *out = *n;
  }
  for (auto [name, value, out] :
       {std::tuple{"login-attempts", *login_attempts_flag, &login.account_burst},
        std::tuple{"address-attempts", *address_attempts_flag, &login.address_burst},
        std::tuple{"hash-limit", *hash_limit_flag, &login.concurrent_hashes}}) {
    auto n = countFlag(name, value);
    if (!n) {
      return n.error();
    }
    *out = static_cast<int>(*n);
  }
  for (auto [name, value, out] :
       {std::tuple{"request-timeout", request_timeout_flag, &limits.request_timeout},
        std::tuple{"login-refill", login_refill_flag, &login.account_refill},
        std::tuple{"address-refill", address_refill_flag, &login.address_refill}}) {
    auto d = ttlFlag(name, *value);
    if (!d) {
      return d.error();
    }
    *out = *d;
  }
  auth_options.access_ttl = *access_ttl;
  auth_options.refresh_ttl = *refresh_ttl;
  auto refresh_grace = ParseDuration(*refresh_grace_flag);
  if (!refresh_grace) {
    return UsageError("--refresh-grace: " + refresh_grace.error().Message(), kServeSynopsis);
  }
  auth_options.refresh_grace = *refresh_grace;
  auto feed_refresh = ParseDuration(*feed_refresh_flag);
  if (!feed_refresh) {
    return UsageError("--feed-refresh: " + feed_refresh.error().Message(), kServeSynopsis);
  }

  auto db_path = PrepareDatabasePath(*db_flag);
  if (!db_path) {
    return db_path.error();
  }

  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // watcher below ever receives these signals.
  sigset_t signals = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto store = Store::Open(*db_path);
  if (!store) {
    return store.error();
  }
  auto auth = Auth::Create(**store, auth_options);
  if (!auth) {
    return auth.error();
  }
  ServerOptions server_options;
  server_options.tls_cert = *tls_cert;
  server_options.tls_key = *tls_key;
  server_options.limits = limits;
  feeds::FetchOptions fetch_options;
  fetch_options.allow_private = *allow_private;
  std::shared_ptr<feeds::Fetcher> fetcher = feeds::NewFetcher(fetch_options);
  server_options.fetcher = fetcher;
  auto server = Server::Create(**auth, server_options);
  if (!server) {
    return server.error();
  }
  auto port = (*server)->Bind(addr->host, addr->port);
  if (!port) {
    return port.error();
  }
  if (!port_file->empty()) {
    KIVO_TRY(base::WriteFileAtomic(*port_file, std::to_string(*port) + "\n"));
  }

  const bool tls = !server_options.tls_cert.empty();
  std::string host =
      addr->host.find(':') != std::string::npos ? "[" + addr->host + "]" : addr->host;
  LogSink log = Timestamped(StderrLog());
  log(fmt::format("kivod: listening on {}://{}:{} (database {})", tls ? "https" : "http", host,
                  *port, *db_path));
  if (!tls && !isLoopback(addr->host)) {
    log("kivod: warning: serving plain HTTP beyond this machine; passwords and tokens travel "
        "unencrypted (use --tls-cert and --tls-key)");
  }

  std::atomic<bool> finished{false};
  Server* srv = server->get();
  std::thread watcher([&signals, &finished, srv, &log] {
    while (true) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) {
        return;
      }
      if (finished) {
        return;
      }
      if (sig == SIGINT || sig == SIGTERM) {
        log(fmt::format("kivod: {} received, shutting down", sig == SIGINT ? "SIGINT" : "SIGTERM"));
        srv->Stop();
        return;
      }
      // A stray SIGUSR1 from outside: keep serving.
    }
  });
  std::optional<FeedRefresher> refresher;
  if (feed_refresh->count() > 0) {
    refresher.emplace(**store, fetcher, *feed_refresh, SystemClock(), log);
  }
  base::Status result = srv->Run();
  if (refresher) {
    refresher->Stop();  // cancels a round in progress
  }
  finished = true;
  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  if (result) {
    log("kivod: stopped");
  }
  return result;
}

}  // namespace kivod
