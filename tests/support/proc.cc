#include "support/proc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// How long to keep reading after the kill for what the killed processes left behind.
constexpr auto kDrainGrace = std::chrono::seconds(2);

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Close-on-exec and non-blocking, for the test's own ends.
void setFlags(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::vector<std::string> childEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string name(entry.substr(0, entry.find('=')));
    if (changes.count(name) == 0) {
      env.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child, so only async-signal-safe calls. Never returns.
[[noreturn]] void execChild(char* const* argv, char* const* envp, int in, int out, int err,
                            int tty) {
  ::setsid();
  if (tty >= 0) {
    ::ioctl(tty, TIOCSCTTY, 0);
  }
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Whatever else the test process holds open is none of the child's business.
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 65536; ++fd) {
      ::close(fd);
    }
  }
  // Dispositions first, so that no handler of the test process runs once the mask opens.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, envp);
  constexpr char kMsg[] = "proc: cannot execute ";
  ssize_t ignored = ::write(2, kMsg, sizeof kMsg - 1);
  ignored = ::write(2, argv[0], ::strlen(argv[0]));
  ignored = ::write(2, "\n", 1);
  (void)ignored;
  ::_exit(127);
}

// Reads what fd has now into out; false when the stream has ended (EIO is how a pseudo-
// terminal's master says that no slave is left).
bool drain(int fd, std::string& out) {
  char buf[16384];
  int late_reads = 0;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The kernel hands a pseudo-terminal's output to the master from a work queue, so the
    // last lines the slave wrote before it closed can arrive just after the first EIO: look
    // again a few times before taking the stream as ended.
    if (n < 0 && errno == EIO && late_reads < 5) {
      ++late_reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    return n < 0 && errno == EAGAIN;
  }
}

// Writes as much of pending as fd takes now; false when fd no longer takes anything.
bool feed(int fd, std::string_view& pending) {
  while (!pending.empty()) {
    ssize_t n = ::write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && errno == EAGAIN;
  }
  return true;
}

int exitStatus(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// Blocks SIGPIPE on this thread while alive, so that a child that stops reading its input
// shows as EPIPE; a SIGPIPE raised meanwhile is consumed before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    timespec zero{};
    while (::sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
};

}  // namespace

ProcResult Run(const ProcOptions& opts) {
  ProcResult res;
  if (opts.args.empty()) {
    res.err = "proc: no program given\n";
    return res;
  }
  std::vector<std::string> args = opts.args;
  std::vector<std::string> env = childEnvironment(opts.env);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  int master = -1;
  int slave = -1;
  if (opts.stdin_tty || opts.stdout_tty || opts.stderr_tty) {
    winsize size{};
    size.ws_col = opts.cols;
    size.ws_row = opts.rows;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      res.err = std::string("proc: openpty: ") + ::strerror(errno) + "\n";
      return res;
    }
    setFlags(master);
    // Only close-on-exec: non-blocking would be shared with the child's side of the terminal.
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  // [0] is the child's end, [1] the test's.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  bool ok = true;
  if (opts.stdin_tty) {
    in[0] = slave;
  } else if (int p[2]; ::pipe2(p, O_CLOEXEC) == 0) {
    in[0] = p[0];
    in[1] = p[1];
  } else {
    ok = false;
  }
  for (auto [tty, fds] : {std::pair{opts.stdout_tty, out}, std::pair{opts.stderr_tty, err}}) {
    if (tty) {
      fds[0] = slave;
    } else if (int p[2]; ::pipe2(p, O_CLOEXEC) == 0) {
      fds[0] = p[1];
      fds[1] = p[0];
    } else {
      ok = false;
    }
  }

  pid_t pid = ok ? ::fork() : -1;
  int start_errno = errno;
  if (pid == 0) {
    execChild(argv.data(), envp.data(), in[0], out[0], err[0], slave);
  }
  for (int* fds : {in, out, err}) {
    if (fds[0] != slave) {
      closeFd(fds[0]);
    }
  }
  closeFd(slave);
  if (pid < 0) {
    for (int* fds : {in, out, err}) {
      closeFd(fds[1]);
    }
    closeFd(master);
    res.err = std::string("proc: cannot start the child: ") + ::strerror(start_errno) + "\n";
    return res;
  }
  for (int fd : {in[1], out[1], err[1]}) {
    if (fd >= 0) {
      setFlags(fd);
    }
  }

  SigpipeBlock sigpipe;
  std::string_view pending = opts.input;
  if (pending.empty()) {
    closeFd(in[1]);
  }
  const auto deadline = Clock::now() + opts.timeout;
  auto stop_at = deadline;
  bool killed = false;
  auto kill = [&] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it has not made its own group yet
    killed = true;
    res.timed_out = true;
  };

  struct Stream {
    int* fd;
    std::string* sink;
  };
  const Stream streams[] = {{&master, &res.tty}, {&out[1], &res.out}, {&err[1], &res.err}};
  auto open = [&] {
    return std::any_of(std::begin(streams), std::end(streams), [](auto& s) { return *s.fd >= 0; });
  };
  while (open()) {
    auto now = Clock::now();
    if (now >= stop_at) {
      if (killed) {
        break;  // something outside the child's group still holds an end open
      }
      kill();
      stop_at = now + kDrainGrace;
    }
    bool typing = opts.stdin_tty && !pending.empty();
    std::vector<pollfd> fds;
    for (const Stream& s : streams) {
      if (*s.fd >= 0) {
        short events = POLLIN;
        if (s.fd == &master && typing) {
          events |= POLLOUT;
        }
        fds.push_back({*s.fd, events, 0});
      }
    }
    if (in[1] >= 0) {
      fds.push_back({in[1], POLLOUT, 0});
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(stop_at - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) {
      continue;  // interrupted or timed out: the top of the loop decides
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) {
        continue;
      }
      if (p.fd == in[1]) {
        if (!feed(in[1], pending)) {
          pending = {};  // the child closed its input
        }
        if (pending.empty()) {
          closeFd(in[1]);
        }
        continue;
      }
      if (p.fd == master && (p.revents & POLLOUT) != 0) {
        feed(master, pending);
      }
      if ((p.revents & ~POLLOUT) == 0) {
        continue;
      }
      for (const Stream& s : streams) {
        if (*s.fd == p.fd && !drain(*s.fd, *s.sink)) {
          closeFd(*s.fd);
        }
      }
    }
  }
  for (int* fd : {&master, &in[1], &out[1], &err[1]}) {
    closeFd(*fd);
  }

  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      break;
    }
    // The child closed its outputs but runs on: poll its end until the deadline.
    if (r == 0) {
      if (Clock::now() >= deadline) {
        kill();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  res.status = exitStatus(status);
  return res;
}

// The build tree's path is compiled into this file only, so that the tests that include the
// header compile the same in every clone of the sources.
std::string KivoBinary() {
  return KIVO_BINARY;
}

}  // namespace testsupport
