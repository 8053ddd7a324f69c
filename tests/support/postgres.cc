#include "support/postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <libpq-fe.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The folder of the newest installed PostgreSQL's programs, "" when none is installed.
std::string findPrograms() {
  std::error_code ec;
  std::vector<std::pair<int, std::string>> found;  // major version, folder
  for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    std::string name = version.path().filename();
    fs::path bin = version.path() / "bin";
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit) &&
        fs::exists(bin / "initdb", ec) && fs::exists(bin / "postgres", ec)) {
      found.emplace_back(std::stoi(name), bin.string());
    }
  }
  if (found.empty()) {
    return "";
  }
  return std::max_element(found.begin(), found.end())->second;
}

// The user the server runs as: nobody under root (PostgreSQL refuses root), else the test's own.
struct Account {
  uid_t uid;
  gid_t gid;
  bool change;
};

Account serverAccount() {
  if (geteuid() != 0) {
    return {geteuid(), getegid(), false};
  }
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? Account{nobody->pw_uid, nobody->pw_gid, true}
                           : Account{65534, 65534, true};
}

// A loopback port that nothing listens on right now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) {
    close(fd);
  }
  return port;
}

// Starts args[0] as account, in folder dir, with standard output and error appended to log;
// -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& args, const Account& account, const std::string& dir,
            const std::string& log) {
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) {
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    // A process group of its own, so that a kill reaches the server's children too.
    if (setsid() < 0 ||
        (account.change &&
         (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out);
  return pid;
}

// Waits for pid to end, at most timeout; its exit status, or -1 when it is still running.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string tail(const std::string& path) {
  std::string text = ReadFile(path);
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

std::unique_ptr<Postgres> Postgres::Start(std::string* why) {
  std::unique_ptr<Postgres> pg(new Postgres());
  pg->bin_ = findPrograms();
  if (pg->bin_.empty()) {
    *why = "PostgreSQL's server programs are not installed (/usr/lib/postgresql/*/bin)";
    return nullptr;
  }
  Account account = serverAccount();
  // The server's user must reach its folders; the test's folder is private otherwise.
  pg->data_ = pg->dir_.Join("data");
  std::string sockets = pg->dir_.Join("sockets");
  if (chmod(pg->dir_.Path().c_str(), 0755) != 0 || mkdir(pg->data_.c_str(), 0700) != 0 ||
      mkdir(sockets.c_str(), 0755) != 0 ||
      (account.change && (chown(pg->data_.c_str(), account.uid, account.gid) != 0 ||
                          chown(sockets.c_str(), account.uid, account.gid) != 0))) {
    *why = "cannot prepare the server's folders in " + pg->dir_.Path();
    return nullptr;
  }
  std::string log = pg->dir_.Join("initdb.log");
  pid_t init = spawn({pg->bin_ + "/initdb", "-D", pg->data_, "-U", "kivo", "-A", "trust",
                      "--no-locale", "-E", "UTF8", "--no-sync", "--no-instructions"},
                     account, pg->dir_.Path(), log);
  if (init < 0 || waitFor(init, std::chrono::seconds(60)) != 0) {
    if (init > 0) {
      kill(init, SIGKILL);
      waitpid(init, nullptr, 0);
    }
    *why = "initdb failed: " + tail(log);
    return nullptr;
  }
  // A port found free may be taken before the server binds it: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    pg->port_ = freePort();
    if (pg->launch(why)) {
      return pg;
    }
  }
  return nullptr;
}

bool Postgres::launch(std::string* why) {
  std::string log = dir_.Join("server.log");
  // No waiting for the disk, which only a crash of the machine would need; a commit is still
  // written out before it is acknowledged, so it outlives a crash of the server (Kill).
  pid_ = spawn(
      {bin_ + "/postgres", "-D", data_, "-p", std::to_string(port_), "-k", dir_.Join("sockets"),
       "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "full_page_writes=off"},
      serverAccount(), dir_.Path(), log);
  if (pid_ < 0) {
    *why = "cannot start postgres";
    return false;
  }
  std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                     " user=kivo dbname=postgres connect_timeout=2";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (PQping(ping.c_str()) == PQPING_OK) {
      return true;
    }
    if (waitFor(pid_, std::chrono::milliseconds(50)) >= 0) {
      pid_ = -1;
      break;  // the server gave up, on a taken port most likely
    }
  }
  stop();
  *why = "postgres did not come up on port " + std::to_string(port_) + ": " + tail(log);
  return false;
}

void Postgres::stop() {
  if (pid_ <= 0) {
    return;
  }
  // A fast shutdown: sessions are ended, nothing is waited for.
  kill(pid_, SIGINT);
  if (waitFor(pid_, std::chrono::seconds(10)) < 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

Postgres::~Postgres() {
  stop();
}

std::string Postgres::Url(const std::string& database) const {
  return "postgresql://kivo@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string Postgres::CreateDatabase(const std::string& name) {
  bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
  EXPECT_TRUE(plain) << "database name: " << name;
  PGconn* conn = PQconnectdb(Url().c_str());
  PGresult* res = PQexec(conn, ("CREATE DATABASE " + name).c_str());
  bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  EXPECT_TRUE(ok) << PQerrorMessage(conn);
  PQclear(res);
  PQfinish(conn);
  return Url(name);
}

void Postgres::Kill() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);  // the server and every session it started
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

bool Postgres::Restart() {
  std::string why;
  stop();
  return launch(&why);
}

}  // namespace testsupport
