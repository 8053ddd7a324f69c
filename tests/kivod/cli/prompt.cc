/*
 * Runs the binary with a pseudo-terminal as its stdin and stderr and a pipe as its stdout, and
 * collects what arrives on each. It types the given input once the prompt text shows up on the
 * terminal side. The parent polls both descriptors until each reports end of data or the deadline
 * passes, then kills the child if it is still running, reaps it and returns its status.
 */
#include "prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/kivod.h"

extern char** environ;

namespace kivodtest {
namespace {

// Loops until every byte is written and retries on EINTR. Any other error, or a write of zero
// bytes, gives up and leaves the rest unwritten.
void writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

testsupport::ProcResult RunTypingAtPrompt(const std::vector<std::string>& args,
                                          const std::string& prompt, const std::string& input) {
  int master = -1;
  int slave = -1;
  int out[2];
  // The pipe is close-on-exec, so only the copy duplicated onto the child's stdout survives the
  // spawn.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("openpty or pipe");
  }
  // The parent keeps only the slave's path and closes its own descriptor. The child reopens the
  // slave by path after setsid, which is what lets the open make it the controlling terminal.
  const char* name = ttyname(slave);
  std::string slave_path = name != nullptr ? name : "";
  close(slave);
  if (slave_path.empty()) {
    close(master);
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("ttyname");
  }
  // Keeps the master out of the child; the child receives only the reopened slave and the pipe's
  // write end.
  fcntl(master, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> words = {testsupport::KivodBinary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  // A new session whose first terminal opened becomes its controlling terminal.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, slave_path.c_str(), O_RDWR, 0);
  // Stderr is a duplicate of the terminal, so a prompt written there lands in result.tty. A
  // descriptor made by dup2 has close-on-exec cleared, so the pipe end survives on stdout.
  posix_spawn_file_actions_adddup2(&fa, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty signal mask and default handling for every signal stop signals that the test runner
  // blocks or ignores from carrying over into the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write end must be closed, or the pipe would never report end of data after the
  // child exits.
  close(out[1]);
  if (rc != 0) {
    close(master);
    close(out[0]);
    throw std::runtime_error("cannot start kivod");
  }

  testsupport::ProcResult result;
  bool typed = false;
  // Not a timed assertion: the deadline only ends a run that hangs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::pair<int, std::string*>> open = {{out[0], &result.out}, {master, &result.tty}};
  while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (auto& [fd, sink] : open) {
      fds.push_back({fd, POLLIN, 0});
    }
    // The 100 ms timeout lets the loop recheck the deadline even when neither descriptor is ready.
    // EINTR simply goes round again.
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
      break;
    }
    // Walking backwards lets erase drop an entry without shifting the indices still to be visited,
    // so fds[i] and open[i] stay paired.
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) {
        continue;
      }
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        open[i].second->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal reports its end as EIO
        close(fds[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // The whole terminal output so far is searched, so a prompt split across two reads is still
    // found. The input is written at most once.
    if (!typed && result.tty.find(prompt) != std::string::npos) {
      writeAll(master, input);
      typed = true;
    }
  }
  for (auto& [fd, sink] : open) {
    close(fd);
  }
  // Descriptors still open here mean the deadline passed. The child is killed first so that
  // waitpid cannot block forever.
  if (!open.empty()) {
    kill(pid, SIGKILL);
    result.timed_out = true;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace kivodtest
