#include <malloc.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/flags.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/app/feed_refresh.h"
#include "kivod/auth/auth.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/duration.h"
#include "kivod/cli/flags.h"
#include "kivod/cli/paths.h"
#include "kivod/engine/llm.h"
#include "kivod/engine/llm_remote.h"
#include "kivod/feeds/feeds.h"
#include "kivod/http/server.h"
#include "kivod/store/store.h"

namespace kivod {
namespace {

constexpr const char* kDefaultAddr = "127.0.0.1:8787";

// One setting of serve: a flag, and the environment variable named after it that stands in
// when the flag is not given.
struct Setting {
  const char* name;  // the flag without its dashes
  const char* arg;   // what the value is, for the help; empty for a switch
  std::string def;   // the default as it would be typed; empty for none
  const char* help;
};

std::vector<Setting> settings() {
  const ServerLimits server;
  const LoginLimits login;
  const feeds::FetchOptions fetch;
  return {
      {"addr", "HOST:PORT", kDefaultAddr, "address to listen on; port 0 picks a free one"},
      {"db", "PATH", "",
       "database file (default $XDG_DATA_HOME/kivod/kivod.db, else\n"
       "~/.local/share/kivod/kivod.db); made with its folder when missing"},
      {"tls-cert", "FILE", "", "TLS certificate chain (PEM); with --tls-key serves HTTPS"},
      {"tls-key", "FILE", "", "TLS private key (PEM)"},
      {"access-ttl", "DUR", "15m", "access token lifetime"},
      {"refresh-ttl", "DUR", "720h", "refresh token lifetime: how long a client stays signed in"},
      {"refresh-grace", "DUR", "5s",
       "how long a rotated refresh token still answers with the pair it was\n"
       "rotated into, for clients refreshing at once (0 turns it off)"},
      {"port-file", "FILE", "", "file to write the bound port to, once listening"},
      {"feed-refresh", "DUR", "30m", "period of the refresh of every feed (0 turns it off)"},
      {"allow-private-feeds", "", "", "fetch feeds from loopback and private addresses too"},
      {"feed-max-mb", "N", std::to_string(fetch.max_bytes >> 20),
       "largest feed fetched, in MiB; a larger one fails its fetch"},
      {"feed-items", "N", std::to_string(fetch.max_items),
       "articles kept of one fetch of a feed, the newest"},
      {"threads", "N", std::to_string(server.threads),
       "threads running requests once they have arrived (connections that\n"
       "wait for a client take none)"},
      {"max-connections", "N", std::to_string(server.max_connections),
       "connections open at once; past it a new one takes the place of the one\n"
       "idle longest, or is closed when none is idle"},
      {"max-connections-per-address", "N", std::to_string(server.max_connections_per_address),
       "connections open at once from one client address, likewise"},
      {"request-timeout", "DUR", "30s", "time for a request's head and body to arrive"},
      {"idle-timeout", "DUR", "30s", "time a connection may wait for its next request"},
      {"login-attempts", "N", std::to_string(login.account_burst),
       "failed sign-ins an account name may have in a row from one\n"
       "address (ten times as many over all addresses, which hold back only\n"
       "addresses with failures of their own)"},
      {"login-refill", "DUR", "30s", "how often an account name gets one more try"},
      {"address-attempts", "N", std::to_string(login.address_burst),
       "failed sign-ins a client address may have in a row"},
      {"address-refill", "DUR", "2s", "how often a client address gets one more try"},
      {"hash-limit", "N", std::to_string(login.concurrent_hashes),
       "password hashes computed at once"},
      {"llm-url", "URL", "",
       "OpenAI-compatible server of a language model, such as\n"
       "http://localhost:11434/v1 (\"/chat/completions\" is added unless the URL\n"
       "ends in it); without it the offline model answers, as it does whenever\n"
       "the server fails or answers nonsense"},
      {"llm-model", "NAME", "", "the model the server runs; needed with --llm-url"},
      {"llm-key-file", "FILE", "",
       "file holding the server's API key, sent as a bearer token; without it\n"
       "KIVOD_LLM_API_KEY may hold the key itself (never give it as a flag)"},
      {"llm-timeout", "DUR", "30s", "time a language model's answer may take"},
      {"accent", "NAME", "british", "English of the offline pronunciations: british or american"},
  };
}

// KIVOD_ and the flag's name in upper case with '_' for '-': "access-ttl" is
// KIVOD_ACCESS_TTL.
std::string envName(std::string_view flag) {
  std::string out = "KIVOD_";
  for (char c : flag) {
    out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string serveHelp(const Invocation& in) {
  std::string out = "usage: " + in.synopsis + "\n\n" + std::string(in.form.about) + "\n\n";
  for (const Setting& s : settings()) {
    std::string flag = std::string("--") + s.name + (*s.arg != '\0' ? " " : "") + s.arg;
    out += fmt::format("  {:<26}{}\n", flag, envName(s.name));
    std::string help = s.help;
    if (!s.def.empty()) {
      help += " (default " + s.def + ")";
    } else if (*s.arg == '\0') {
      help += " (" + envName(s.name) + "=1 turns it on)";
    }
    size_t pos = 0;
    while (pos <= help.size()) {
      size_t nl = help.find('\n', pos);
      std::string line = help.substr(pos, nl == std::string::npos ? nl : nl - pos);
      out += fmt::format("      {}\n", line);
      if (nl == std::string::npos) {
        break;
      }
      pos = nl + 1;
    }
  }
  return out;
}

// A setting's value and where it came from, which a complaint about it names.
struct Value {
  std::string text;
  std::string source;  // "--name" or the environment variable's name
  bool from_env = false;
  std::string synopsis;  // what a complaint about a flag shows as the usage
};

// A complaint about v: a usage error when it came from the command line, a plain error naming
// the variable when it came from the environment.
base::Error badValue(const Value& v, const std::string& message) {
  if (v.from_env) {
    return base::Error(message);
  }
  return UsageError(message, v.synopsis);
}

base::Result<std::chrono::milliseconds> durationValue(const Value& v, bool zero_ok = false) {
  auto d = ParseDuration(v.text);
  if (!d) {
    return badValue(v, v.source + ": " + d.error().Message());
  }
  if (!zero_ok && d->count() <= 0) {
    return badValue(v, v.source + " must be longer than zero");
  }
  return *d;
}

// The value of a count setting; fails unless it is a whole number from 1 to a million.
base::Result<int> countValue(const Value& v) {
  constexpr int kMax = 1000000;
  bool digits =
      !v.text.empty() && v.text.size() <= 7 &&
      std::all_of(v.text.begin(), v.text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    return badValue(v, v.source + ": invalid number \"" + v.text + "\"");
  }
  int n = std::stoi(v.text);
  if (n < 1) {
    return badValue(v, v.source + " must be at least 1");
  }
  if (n > kMax) {
    return badValue(v, fmt::format("{} must be at most {}", v.source, kMax));
  }
  return n;
}

base::Result<bool> switchValue(const Value& v) {
  std::string t = v.text;
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* yes : {"1", "true", "yes", "on"}) {
    if (t == yes) {
      return true;
    }
  }
  for (const char* no : {"0", "false", "no", "off"}) {
    if (t == no) {
      return false;
    }
  }
  return badValue(v, v.source + ": invalid switch \"" + v.text +
                         "\" (expected 1, true, yes or on, or 0, false, no or off)");
}

// Fails, as Server::Bind would, when nothing may listen on host:port. Checked before the
// database is made or opened, so that a second server on a busy port leaves nothing behind;
// the socket is closed again at once, as the server binds its own.
base::Status checkCanListen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = fmt::format("cannot listen on {}:{}", host, port);
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    return base::Error(where + ": " + gai_strerror(rc));
  }
  int err = 0;
  bool ok = false;
  for (addrinfo* ai = found; ai != nullptr && !ok; ai = ai->ai_next) {
    int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (sock < 0) {
      err = errno;
      continue;
    }
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ok = bind(sock, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok) {
      err = errno;
    }
    close(sock);
  }
  freeaddrinfo(found);
  if (!ok) {
    return base::Error(where + ": " + std::strerror(err));
  }
  return base::Ok();
}

// The API key in path, without the white space around it; fails when the file cannot be read
// or holds no key.
base::Result<std::string> readKeyFile(const Value& v) {
  auto text = base::ReadFile(v.text);
  if (!text) {
    return base::Error(v.source + ": cannot read the key file: " + text.error().Message());
  }
  std::string key(base::TrimSpace(*text));
  if (key.empty()) {
    return base::Error(v.source + ": the key file " + v.text + " is empty");
  }
  return key;
}

base::Result<Accent> accentValue(const Value& v) {
  if (v.text == "british") {
    return Accent::kBritish;
  }
  if (v.text == "american") {
    return Accent::kAmerican;
  }
  return badValue(v,
                  v.source + ": invalid accent \"" + v.text + "\" (expected british or american)");
}

// The language model the service answers with: the offline one, or the server's when
// --llm-url is set, the offline one answering whenever that fails.
base::Result<std::shared_ptr<LanguageModel>> buildModel(
    const std::function<Value(const std::string&)>& value, const LogSink& log, base::Context stop) {
  KIVO_ASSIGN_OR_RETURN(auto accent, accentValue(value("accent")));
  OfflineModelOptions offline;
  offline.accent = accent;
  std::shared_ptr<LanguageModel> model = NewOfflineModel(offline);
  const Value url = value("llm-url");
  const Value name = value("llm-model");
  KIVO_ASSIGN_OR_RETURN(auto timeout, durationValue(value("llm-timeout")));
  if (url.text.empty()) {
    if (!name.text.empty()) {
      return badValue(name, name.source + " needs --llm-url");
    }
    return model;
  }
  if (name.text.empty()) {
    return badValue(url, url.source + " needs --llm-model (or KIVOD_LLM_MODEL)");
  }
  if (auto endpoint = ChatCompletionsURL(url.text); !endpoint) {
    return badValue(url, url.source + ": " + endpoint.error().Message());
  }
  RemoteModelOptions remote;
  remote.url = url.text;
  remote.model = name.text;
  remote.timeout = timeout;
  remote.accent = accent;
  remote.log = log;
  remote.context = std::move(stop);
  if (const Value key_file = value("llm-key-file"); !key_file.text.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto key, readKeyFile(key_file));
    remote.api_key = std::move(key);
  } else if (const char* key = std::getenv("KIVOD_LLM_API_KEY"); key != nullptr) {
    remote.api_key = std::string(base::TrimSpace(key));
  }
  return NewRemoteModel(std::move(remote), std::move(model));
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

// What serve runs with: every setting read and checked before anything starts.
struct ServeConfig {
  HostPort addr;
  std::string db;
  std::string port_file;
  AuthOptions auth;
  ServerOptions server;  // without its fetcher, model and log
  feeds::FetchOptions fetch;
  std::chrono::milliseconds feed_refresh{0};
  std::string llm_url;
  std::string llm_model;
};

using Values = std::function<Value(const std::string&)>;

// Each count setting's value put in its place.
template <typename T>
base::Status readCounts(const Values& value,
                        std::initializer_list<std::pair<const char*, T*>> settings) {
  for (auto [name, out] : settings) {
    KIVO_ASSIGN_OR_RETURN(auto n, countValue(value(name)));
    *out = static_cast<T>(n);
  }
  return base::Ok();
}

base::Result<ServeConfig> readConfig(const Values& value) {
  ServeConfig c;
  const Value addr_value = value("addr");
  auto addr = ParseHostPort(addr_value.text);
  if (!addr) {
    return badValue(addr_value, addr_value.source + ": " + addr.error().Message());
  }
  c.addr = *addr;
  const Value cert = value("tls-cert");
  const Value key = value("tls-key");
  if (cert.text.empty() != key.text.empty()) {
    if (cert.from_env || key.from_env) {
      return base::Error(
          "--tls-cert and --tls-key go together (KIVOD_TLS_CERT and "
          "KIVOD_TLS_KEY likewise)");
    }
    return UsageError("--tls-cert and --tls-key go together", cert.synopsis);
  }
  c.server.tls_cert = cert.text;
  c.server.tls_key = key.text;
  ServerLimits& limits = c.server.limits;
  LoginLimits& login = c.auth.login_limits;
  KIVO_TRY(readCounts<size_t>(
      value, {{"threads", &limits.threads},
              {"max-connections", &limits.max_connections},
              {"max-connections-per-address", &limits.max_connections_per_address}}));
  KIVO_TRY(readCounts<int>(value, {{"login-attempts", &login.account_burst},
                                   {"address-attempts", &login.address_burst},
                                   {"hash-limit", &login.concurrent_hashes}}));
  for (auto [name, out] :
       {std::pair{"access-ttl", &c.auth.access_ttl}, std::pair{"refresh-ttl", &c.auth.refresh_ttl},
        std::pair{"request-timeout", &limits.request_timeout},
        std::pair{"idle-timeout", &limits.idle_timeout},
        std::pair{"login-refill", &login.account_refill},
        std::pair{"address-refill", &login.address_refill}}) {
    KIVO_ASSIGN_OR_RETURN(*out, durationValue(value(name)));
  }
  KIVO_ASSIGN_OR_RETURN(c.auth.refresh_grace, durationValue(value("refresh-grace"), true));
  KIVO_ASSIGN_OR_RETURN(c.feed_refresh, durationValue(value("feed-refresh"), true));
  KIVO_ASSIGN_OR_RETURN(c.fetch.allow_private, switchValue(value("allow-private-feeds")));
  KIVO_TRY(readCounts<size_t>(
      value, {{"feed-max-mb", &c.fetch.max_bytes}, {"feed-items", &c.fetch.max_items}}));
  c.fetch.max_bytes <<= 20;
  c.port_file = value("port-file").text;
  c.db = value("db").text;
  c.llm_url = value("llm-url").text;
  c.llm_model = value("llm-model").text;
  return c;
}

// Says where the service listens, and warns when passwords would cross a network in the clear.
void announce(const LogSink& log, const ServeConfig& c, int port, const std::string& db_path) {
  const bool tls = !c.server.tls_cert.empty();
  const std::string& h = c.addr.host;
  const std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  log(fmt::format("kivod: listening on {}://{}:{} (database {})", tls ? "https" : "http", host,
                  port, db_path));
  if (!tls && !isLoopback(h)) {
    log("kivod: warning: serving plain HTTP beyond this machine; passwords and tokens travel "
        "unencrypted (use --tls-cert and --tls-key)");
  }
  if (!c.llm_url.empty()) {
    // Without its query, which some services take keys in; a user name or password the
    // model refused at the start.
    log(fmt::format("kivod: language model {} at {}", base::Visible(c.llm_model),
                    base::Visible(c.llm_url.substr(0, c.llm_url.find('?')))));
  }
}

// Runs server until SIGINT or SIGTERM (signals, blocked in every thread, are waited for here),
// with the feed refresher beside it when one is given; stopping ends the model's calls first.
base::Status runUntilSignalled(Server& server, sigset_t signals, std::stop_source& model_stop,
                               std::optional<FeedRefresher>& refresher, const LogSink& log) {
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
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
        model_stop.request_stop();
        server.Stop();
        return;
      }
      // A stray SIGUSR1 from outside: keep serving.
    }
  });
  base::Status result = server.Run();
  if (refresher) {
    refresher->Stop();  // cancels a round in progress
  }
  finished = true;
  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  return result;
}

}  // namespace

const base::FlagSetDecl& ServeFlags() {
  static const base::FlagSetDecl decl = [] {
    base::FlagSetDecl out{"serve", {}};
    for (const Setting& s : settings()) {
      if (*s.arg == '\0') {
        out.flags.push_back({s.name, false, s.help});
      } else {
        out.flags.push_back({s.name, s.def, s.help});
      }
    }
    return out;
  }();
  return decl;
}

base::Status ServeCommand(const Invocation& in) {
  // glibc gives every thread that allocates an arena of its own (up to eight per core) and
  // keeps what is freed in it: large requests on many threads would leave the server holding
  // hundreds of megabytes while idle. Two arenas, set before any thread starts, and freed
  // memory given back after large requests (server.cc) keep it small.
  mallopt(M_ARENA_MAX, 2);
  if (in.help) {
    std::fputs(serveHelp(in).c_str(), stdout);
    return base::Ok();
  }
  if (!in.positional.empty()) {
    return UsageError("unexpected argument \"" + in.positional[0] + "\"", in.synopsis);
  }
  // The flag when given, else its variable when set and not empty, else the default.
  const Values value = [&](const std::string& name) {
    Value v;
    v.source = "--" + name;
    v.synopsis = in.synopsis;
    const auto& flags = ServeFlags().flags;
    const bool is_switch = std::any_of(flags.begin(), flags.end(), [&](const base::FlagDecl& f) {
      return f.name == name && std::holds_alternative<bool>(f.def);
    });
    const auto text = [&] {
      return is_switch ? std::string(*in.flags.Var<bool>(name) ? "1" : "0")
                       : *in.flags.Var<std::string>(name);
    };
    if (in.flags.IsSet(name)) {
      v.text = text();
      return v;
    }
    std::string env = envName(name);
    const char* e = std::getenv(env.c_str());
    if (e != nullptr && *e != '\0') {
      return Value{e, env, true, ""};
    }
    v.text = text();
    return v;
  };
  KIVO_ASSIGN_OR_RETURN(auto config, readConfig(value));
  // Lines before the server's own log exists go to the same place, stamped alike.
  LogSink log = Timestamped(StderrLog());
  // Stopped before the server, so that language-model calls in flight end at once.
  std::stop_source model_stop;
  KIVO_ASSIGN_OR_RETURN(auto model, buildModel(value, log, base::Context(model_stop.get_token())));

  KIVO_TRY(checkCanListen(config.addr.host, config.addr.port));
  KIVO_ASSIGN_OR_RETURN(auto db_path, PrepareDatabasePath(config.db));

  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // watcher in runUntilSignalled ever receives these signals.
  sigset_t signals = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  KIVO_ASSIGN_OR_RETURN(auto store, Store::Open(db_path));
  KIVO_ASSIGN_OR_RETURN(auto auth, Auth::Create(*store, config.auth));
  std::shared_ptr<feeds::Fetcher> fetcher = feeds::NewFetcher(config.fetch);
  ServerOptions server_options = config.server;
  server_options.fetcher = fetcher;
  server_options.model = model;
  KIVO_ASSIGN_OR_RETURN(auto server, Server::Create(*auth, server_options));
  KIVO_ASSIGN_OR_RETURN(auto port, server->Bind(config.addr.host, config.addr.port));
  if (!config.port_file.empty()) {
    KIVO_TRY(base::WriteFileAtomic(config.port_file, std::to_string(port) + "\n"));
  }
  announce(log, config, port, db_path);

  std::optional<FeedRefresher> refresher;
  if (config.feed_refresh.count() > 0) {
    refresher.emplace(*store, fetcher, config.feed_refresh, SystemClock(), log);
  }
  base::Status result = runUntilSignalled(*server, signals, model_stop, refresher, log);
  if (result) {
    log("kivod: stopped");
  }
  return result;
}

}  // namespace kivod
