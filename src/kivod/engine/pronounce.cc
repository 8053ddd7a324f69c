#include "kivod/engine/pronounce.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <utf8proc.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace kivod {
namespace {

using Clock = std::chrono::steady_clock;

bool isLetter(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool isMark(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

// Milliseconds left until deadline, rounded up, at least 0.
int remainingMillis(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 60'000));
}

// Kills the child's process group (and the child itself, should it have left the group) and
// reaps it.
void killAndReap(pid_t pid, int& status) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Owns the spawn attributes and file actions for the length of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Closes a descriptor on destruction unless released.
class FD {
 public:
  explicit FD(int fd = -1) : fd_(fd) {}
  ~FD() { Close(); }
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

}  // namespace

bool IsSpeakableWord(std::string_view word) {
  if (word.empty() || !base::ValidUTF8(word) || base::RuneCount(word) > kMaxSpokenWordLen) {
    return false;
  }
  size_t pos = 0;
  bool first = true;
  while (pos < word.size()) {
    char32_t c = base::DecodeRune(word, pos);
    bool ok = isLetter(c) ||
              (!first && (isMark(c) || c == U'\'' || c == U'\u2019' || c == U'-' || c == U' '));
    if (!ok) {
      return false;
    }
    first = false;
  }
  return true;
}

std::string FindProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string path = (env != nullptr && *env != '\0') ? env : "/usr/local/bin:/usr/bin:/bin";
  for (auto dir : base::Split(path, ":")) {
    if (dir.empty() || dir.front() != '/') {
      continue;  // relative entries would depend on the service's working directory
    }
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

base::Result<ProgramOutput> RunProgram(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout, size_t max_output) {
  if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
    return base::Error("run program: an absolute program path is required");
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    return base::ErrnoError("run " + argv[0] + ": pipe", errno);
  }
  FD readEnd(pipefd[0]);
  FD writeEnd(pipefd[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, writeEnd.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, so that a timeout kills whatever it started too; no signal blocked
  // and the usual ones at their defaults, whatever the service set for itself.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setflags(&setup.attr_,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  for (const char* name : {"PATH", "ESPEAK_DATA_PATH"}) {
    if (const char* v = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + v);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc =
      posix_spawn(&pid, argv[0].c_str(), &setup.actions_, &setup.attr_, args.data(), envp.data());
  writeEnd.Close();
  if (rc != 0) {
    return base::ErrnoError("run " + argv[0], rc);
  }

  ProgramOutput result;
  const auto deadline = Clock::now() + timeout;
  char buf[1024];
  while (true) {
    int left = remainingMillis(deadline);
    if (left == 0) {
      result.timed_out = true;
      break;
    }
    pollfd p{readEnd.Get(), POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready <= 0) {
      continue;
    }
    ssize_t n = read(readEnd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      break;
    }
    if (n == 0) {
      break;  // the program closed its output
    }
    result.out.append(buf, std::min(static_cast<size_t>(n), max_output - result.out.size()));
    if (result.out.size() >= max_output) {
      break;  // enough: closing the pipe ends a program that keeps writing
    }
  }
  readEnd.Close();

  int status = 0;
  if (result.timed_out) {
    killAndReap(pid, status);
    return result;
  }
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      break;
    }
    if (w < 0 && errno != EINTR) {
      return result;  // cannot happen for our own child; nothing left to reap
    }
    if (remainingMillis(deadline) == 0) {
      result.timed_out = true;
      killAndReap(pid, status);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

std::string Pronouncer::Pronounce(std::string_view word) {
  if (program_.empty() || !IsSpeakableWord(word)) {
    return "";
  }
  std::string key(word);
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      return it->second;
    }
  }
  // "--" ends the options, although a word that begins with a letter cannot look like one.
  auto run = RunProgram({program_, "-q", "--ipa", "-v", "en-us", "--", key}, timeout_, kMaxOutput);
  if (!run || !run->exited || run->exit_code != 0) {
    return "";
  }
  std::string ipa;
  for (auto line : base::Split(run->out, "\n")) {
    auto t = base::TrimSpace(line);
    if (!t.empty()) {
      ipa += (ipa.empty() ? "" : " ") + std::string(t);
    }
  }
  ipa = base::ToValidUTF8(ipa);
  if (ipa.empty()) {
    return "";
  }
  std::lock_guard lock(mu_);
  if (cache_.size() >= kMaxCached) {
    cache_.clear();
  }
  cache_.emplace(std::move(key), ipa);
  return ipa;
}

}  // namespace kivod
