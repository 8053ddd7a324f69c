/*
 * Starts and stops a real kivod server process for tests and runs its other commands. The
 * constructor spawns "serve" on a system-chosen port with its output in a log file, then polls the
 * port file that the server writes. Stop and the destructor end the process and reap it. AddUser
 * and RunKivod go through Run for one-shot commands.
 */
#include "support/kivod.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/proc.h"
#include "support/tempdir.h"

extern char** environ;

namespace testsupport {
namespace {

int exitStatus(int wstatus) {
  // A process killed by SIGKILL (9) gives 137, the same as shells report.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

Kivod::Kivod(const std::string& dir, const std::vector<std::string>& extra)
    : dir_(dir), db_(dir + "/kivod.db"), log_(dir + "/kivod.log") {
  const std::string portFile = dir + "/kivod.port";
  // Port 0 lets the system pick a free port, which is learnt only through the port file.
  std::vector<std::string> args = {KivodBinary(), "serve", "--addr",      "127.0.0.1:0",
                                   "--db",        db_,     "--port-file", portFile};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) {
    // argv points into args, which stays alive until the spawn returns.
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The dup comes after stdout is opened on the log, so stderr goes to the same file.
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The child starts with no blocked signals and every handler at its default, whatever the test
  // process had set.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw std::runtime_error("cannot start kivod");
  }
  // Waiting for the server to come up, not timing it: the deadline only stops a hung test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    // A non-empty port file means the server is listening, and its number is read with atoi.
    if (const std::string text = ReadFile(portFile); !text.empty()) {
      port_ = std::atoi(text.c_str());
      return;
    }
    int wstatus = 0;
    // If the server exits early, pid_ is cleared so the destructor sends nothing, and the throw
    // below carries the log.
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("kivod did not come up: " + Log());
}

Kivod::~Kivod() {
  if (pid_ > 0) {
    Stop(SIGKILL);
  }
}

std::string Kivod::Log() const {
  return ReadFile(log_);
}

void Kivod::AddUser(const std::string& name, const std::string& password,
                    const std::string& email) const {
  ProcOptions opts;
  opts.args = {KivodBinary(), "user", "add", name, "--db", db_};
  if (!email.empty()) {
    opts.args.insert(opts.args.end(), {"--email", email});
  }
  // The password goes on standard input, ended by a newline.
  opts.input = password + "\n";
  const ProcResult r = Run(opts);
  if (r.status != 0) {
    throw std::runtime_error("kivod user add failed: " + r.err);
  }
}

int Kivod::Stop(int sig) {
  if (pid_ <= 0) {
    return -1;
  }
  kill(pid_, sig);
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  // pid_ is cleared so that a second Stop returns -1 and the destructor skips the kill.
  pid_ = -1;
  return exitStatus(wstatus);
}

// The build tree's path is compiled into this file only, so that the tests that include the
// header compile the same in every clone of the sources.
std::string KivodBinary() {
  return KIVOD_BINARY;
}

ProcResult RunKivod(const std::vector<std::string>& args,
                    std::map<std::string, std::optional<std::string>> env,
                    const std::string& input) {
  ProcOptions opts;
  opts.args = {KivodBinary()};
  // The args follow the binary path in argv.
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.env = std::move(env);
  opts.input = input;
  return Run(opts);
}

}  // namespace testsupport
