/*
 * Runs the HTTP or HTTPS service. It validates the flags, resolves the database path, and blocks
 * SIGINT, SIGTERM and SIGUSR1 before any thread starts. It then builds the store, then auth on
 * that store, then the server on that auth, and binds it. The main thread runs the server while a
 * watcher thread waits for those signals and stops the server on SIGINT or SIGTERM. Once Run
 * returns, the main thread marks the run finished, wakes the watcher with SIGUSR1 and joins it.
 */
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "kivod/auth.h"
#include "kivod/commands.h"
#include "kivod/duration.h"
#include "kivod/flags.h"
#include "kivod/paths.h"
#include "kivod/server.h"
#include "kivod/store.h"

namespace kivod {
namespace {

constexpr const char* kDefaultAddr = "127.0.0.1:8787";

// Reads a duration flag, using fallback when it is absent; an unparsable value or one of zero or
// less, such as "0s", becomes a usage error.
base::Result<std::chrono::milliseconds> ttlFlag(const ParsedArgs& args, const std::string& name,
                                                const std::string& fallback) {
  auto d = ParseDuration(args.Get(name, fallback));
  if (!d) {
    return UsageError("--" + name + ": " + d.error().Message(), kServeSynopsis);
  }
  if (d->count() <= 0) {
    return UsageError("--" + name + " must be longer than zero", kServeSynopsis);
  }
  return *d;
}

// Decides from the host text alone and only chooses whether to warn about plain HTTP.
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
  auto args = ParseFlags(
      words, {"addr", "db", "tls-cert", "tls-key", "access-ttl", "refresh-ttl", "port-file"},
      kServeSynopsis);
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
  auto addr = ParseHostPort(args->Get("addr", kDefaultAddr));
  if (!addr) {
    return UsageError("--addr: " + addr.error().Message(), kServeSynopsis);
  }
  // The two flags come as a pair: both given, or neither.
  if (args->Has("tls-cert") != args->Has("tls-key")) {
    return UsageError("--tls-cert and --tls-key go together", kServeSynopsis);
  }
  AuthOptions auth_options;
  auto access_ttl = ttlFlag(*args, "access-ttl", "15m");
  if (!access_ttl) {
    return access_ttl.error();
  }
  auto refresh_ttl = ttlFlag(*args, "refresh-ttl", "720h");
  if (!refresh_ttl) {
    return refresh_ttl.error();
  }
  auth_options.access_ttl = *access_ttl;
  auth_options.refresh_ttl = *refresh_ttl;

  std::string db_path = args->Get("db");
  if (db_path.empty()) {
    auto def = DefaultDatabasePath();
    if (!def) {
      return def.error();
    }
    db_path = *def;
  }
  KIVO_TRY(MakeParentDirectory(db_path));

  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // watcher below ever receives these signals.
  sigset_t signals = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto store = Store::Open(db_path);
  if (!store) {
    return store.error();
  }
  auto auth = Auth::Create(**store, auth_options);
  if (!auth) {
    return auth.error();
  }
  ServerOptions server_options;
  server_options.tls_cert = args->Get("tls-cert");
  server_options.tls_key = args->Get("tls-key");
  auto server = Server::Create(**auth, server_options);
  if (!server) {
    return server.error();
  }
  // The port logged and written to --port-file is the one Bind returns.
  auto port = (*server)->Bind(addr->host, addr->port);
  if (!port) {
    return port.error();
  }
  if (std::string port_file = args->Get("port-file"); !port_file.empty()) {
    KIVO_TRY(WriteFileAtomic(port_file, std::to_string(*port) + "\n"));
  }

  const bool tls = !server_options.tls_cert.empty();
  // An IPv6 host gets brackets, so "::1" with port 8787 logs as "[::1]:8787".
  std::string host =
      addr->host.find(':') != std::string::npos ? "[" + addr->host + "]" : addr->host;
  LogSink log = StderrLog();
  log(fmt::format("kivod: listening on {}://{}:{} (database {})", tls ? "https" : "http", host,
                  *port, db_path));
  if (!tls && !isLoopback(addr->host)) {
    log("kivod: warning: serving plain HTTP beyond this machine; passwords and tokens travel "
        "unencrypted (use --tls-cert and --tls-key)");
  }

  // Tells the watcher that a SIGUSR1 came from this thread after Run returned, so it exits rather
  // than waiting again.
  std::atomic<bool> finished{false};
  Server* srv = server->get();
  std::thread watcher([&signals, &finished, srv, &log] {
    while (true) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) {
        return;
      }
      // Once Run has returned there is nothing left to stop, whatever signal arrived.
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
  base::Status result = srv->Run();
  finished = true;
  // Without this wake-up, sigwait would block forever and join would never return when the server
  // stopped for another reason.
  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  // Logs "stopped" only when Run succeeded; a failure goes back to the caller.
  if (result) {
    log("kivod: stopped");
  }
  return result;
}

}  // namespace kivod
