#include "pager/pager.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/env.h"
#include "base/term.h"

extern char** environ;

namespace pager {

namespace {

constexpr std::string_view kDefaultCommand = "less -R -F -X -i";
constexpr std::string_view kLessVar = "LESS=";
constexpr char kLessValue[] = "LESS=RFXi";

std::atomic<bool> pagerDisabled{false};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) {
      ++i;
    }
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) {
      ++i;
    }
    if (i > start) {
      words.emplace_back(s.substr(start, i - start));
    }
  }
  return words;
}

bool isExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A word with a slash is a path; a bare name is looked up in PATH, where an empty entry
// stands for the current directory.
std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return isExecutable(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return std::nullopt;
  }
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (isExecutable(candidate)) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(colon + 1);
  }
}

struct Command {
  std::string path;  // where the program was found
  std::vector<std::string> words;
};

std::optional<Command> resolveCommand() {
  std::vector<std::string> words = splitWords(base::Getenv("PAGER"));
  if (words.empty()) {
    words = splitWords(kDefaultCommand);
  }
  // A PAGER naming a missing program means no pager, not the default one.
  auto path = lookPath(words[0]);
  if (!path) {
    return std::nullopt;
  }
  return Command{std::move(*path), std::move(words)};
}

// C stdio may hold output meant for the descriptor about to be swapped. (iostreams synchronised
// with stdio, the default, write through it; <iostream> itself is left out, as its stream set-up
// at start costs every run more than the rest of kivo's own start.)
void flushAll() {
  std::fflush(nullptr);
}

bool redirect(int from, int to) {
  while (::dup2(from, to) < 0) {
    if (errno != EINTR && errno != EBUSY) {
      return false;
    }
  }
  return true;
}

void waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies from into to until from ends, then closes to. A pager that quits early makes the
// writes fail; the rest is still read and dropped so that writers to the pipe never block.
void copyToPager(int from, int to) {
  // A write to a pipe without reader raises SIGPIPE on the writing thread; blocked here, it
  // turns into EPIPE instead of ending the program.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

  char buf[32 * 1024];
  bool broken = false;
  while (true) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    if (!broken && !writeAll(to, buf, static_cast<size_t>(n))) {
      broken = true;
    }
  }
  ::close(to);
}

// Starts the pager reading from input; -1 on failure. The child gets an empty signal mask and
// default dispositions: the program blocks SIGINT and SIGTERM for its own watcher, and a
// pager inheriting that could not be interrupted.
pid_t spawnPager(const Command& cmd, int input) {
  std::vector<char*> argv;
  for (const auto& w : cmd.words) {
    argv.push_back(const_cast<char*>(w.c_str()));
  }
  argv.push_back(nullptr);

  // getenv returns the first match, so a user's LESS has to go rather than be outvoted.
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, kLessVar.size()) != kLessVar) {
      envp.push_back(*e);
    }
  }
  std::string less = kLessValue;
  envp.push_back(less.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return -1;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  bool ready = posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
               posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
               posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  if (!ready ||
      posix_spawn(&pid, cmd.path.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Everything the stop function needs to undo Start.
struct Paging {
  pid_t pid = -1;
  int saved_stdout = -1;
  int read_end = -1;   // read by the copier
  int write_end = -1;  // also duplicated onto standard output
  std::thread copier;
  std::atomic<bool> done{false};

  ~Paging() {
    // A stop function dropped without being called leaves the pager to the process's exit.
    if (copier.joinable()) {
      copier.detach();
    }
  }

  void Stop() {
    if (done.exchange(true)) {
      return;
    }
    flushAll();
    // Standard output holds a duplicate of the write end: the copier sees the end of its
    // input only once both are closed.
    redirect(saved_stdout, 1);
    ::close(write_end);
    copier.join();
    ::close(read_end);
    waitChild(pid);
    ::close(saved_stdout);
  }
};

}  // namespace

void Disable() {
  pagerDisabled = true;
}

std::optional<std::vector<std::string>> pagerCommand() {
  auto cmd = resolveCommand();
  if (!cmd) {
    return std::nullopt;
  }
  return std::move(cmd->words);
}

StopFunc Start() {
  StopFunc noop = [] {};
  if (pagerDisabled || base::EnvSet("KIVO_NO_PAGER") || !base::IsTerminal(STDOUT_FILENO)) {
    return noop;
  }
  auto cmd = resolveCommand();
  if (!cmd) {
    return noop;
  }

  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    return noop;
  }
  pid_t pid = spawnPager(*cmd, input[0]);
  ::close(input[0]);
  if (pid < 0) {
    ::close(input[1]);
    return noop;
  }
  auto abandonPager = [&] {
    ::close(input[1]);
    waitChild(pid);
  };

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    abandonPager();
    return noop;
  }
  auto paging = std::make_shared<Paging>();
  paging->pid = pid;
  paging->read_end = pipe_fds[0];
  paging->write_end = pipe_fds[1];

  flushAll();
  paging->saved_stdout = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
  if (paging->saved_stdout < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    abandonPager();
    return noop;
  }
  try {
    paging->copier = std::thread(copyToPager, pipe_fds[0], input[1]);
  } catch (const std::system_error&) {
    ::close(paging->saved_stdout);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    abandonPager();
    return noop;
  }
  // From here the copier owns the pager's input and closes it at the end of the pipe.
  if (!redirect(pipe_fds[1], 1)) {
    ::close(pipe_fds[1]);
    paging->copier.join();
    ::close(pipe_fds[0]);
    waitChild(pid);
    ::close(paging->saved_stdout);
    return noop;
  }
  return [paging] { paging->Stop(); };
}

}  // namespace pager
