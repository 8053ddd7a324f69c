#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/tempdir.h"

namespace kivodtest {
namespace {

int exitStatus(int wstatus) {
  if (WIFEXITED(wstatus)) {
    return WEXITSTATUS(wstatus);
  }
  if (WIFSIGNALED(wstatus)) {
    return 128 + WTERMSIG(wstatus);
  }
  return -1;
}

// argv and environment for execve, built before fork: after fork only async-signal-safe
// calls are allowed, and the test may have threads.
class ExecArgs {
 public:
  ExecArgs(const std::vector<std::string>& args,
           const std::map<std::string, std::optional<std::string>>& env) {
    words_.push_back(KivodBinary());
    words_.insert(words_.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (env.count(name) == 0) {
        vars_.push_back(entry);
      }
    }
    for (const auto& [name, value] : env) {
      if (value) {
        vars_.push_back(name + "=" + *value);
      }
    }
    for (auto& w : words_) {
      argv_.push_back(w.data());
    }
    argv_.push_back(nullptr);
    for (auto& v : vars_) {
      envp_.push_back(v.data());
    }
    envp_.push_back(nullptr);
  }

  [[noreturn]] void Exec() {
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> vars_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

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

RunResult RunKivod(const RunOptions& opts) {
  int in[2] = {-1, -1};
  int out[2];
  int err[2] = {-1, -1};
  int master = -1;
  int slave = -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  if (opts.tty) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
  } else if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  ExecArgs exec(opts.args, opts.env);
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork");
  }
  if (pid == 0) {
    if (opts.tty) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDERR_FILENO);
      close(master);
      close(slave);
    } else {
      dup2(in[0], STDIN_FILENO);
      dup2(err[1], STDERR_FILENO);
    }
    dup2(out[1], STDOUT_FILENO);
    exec.Exec();
  }
  close(out[1]);
  if (opts.tty) {
    close(slave);
  } else {
    close(in[0]);
    close(err[1]);
    writeAll(in[1], opts.input);
    close(in[1]);
  }

  RunResult result;
  bool typed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::pair<int, std::string*>> open = {{out[0], &result.out}};
  if (opts.tty) {
    open.emplace_back(master, &result.tty);
  } else {
    open.emplace_back(err[0], &result.err);
  }
  while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (auto& [fd, sink] : open) {
      fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
      break;
    }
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
        open.erase(open.begin() + static_cast<long>(i));
      }
    }
    if (opts.tty && !typed && result.tty.find("Password: ") != std::string::npos) {
      writeAll(master, opts.input);
      typed = true;
    }
  }
  for (auto& [fd, sink] : open) {
    close(fd);
  }
  if (!open.empty()) {
    kill(pid, SIGKILL);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = exitStatus(wstatus);
  return result;
}

ServeProcess::ServeProcess(const std::vector<std::string>& args, const std::string& log_path) {
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    throw std::runtime_error("open " + log_path);
  }
  std::vector<std::string> words = {"serve"};
  words.insert(words.end(), args.begin(), args.end());
  ExecArgs exec(words, {});
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork");
  }
  if (pid_ == 0) {
    dup2(null, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    exec.Exec();
  }
  close(log);
  close(null);
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    Stop(SIGKILL);
  }
}

int ServeProcess::WaitForPort(const std::string& port_file) {
  // Waiting for the server to come up, not timing it: the deadline only stops a hung test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = testsupport::ReadFile(port_file);
    if (!text.empty()) {
      return std::atoi(text.c_str());
    }
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int ServeProcess::Stop(int sig) {
  if (pid_ <= 0) {
    return -1;
  }
  kill(pid_, sig);
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  pid_ = -1;
  return exitStatus(wstatus);
}

}  // namespace kivodtest
