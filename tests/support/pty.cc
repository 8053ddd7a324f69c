/*
 * Runs a child program on a fresh pseudo-terminal: the constructor forks it as session leader on
 * the slave side, and the test reads and types through the master. All waits share readSome, which
 * appends output to out_ and sets closed_ when the slave side is gone. exited_ and status_ keep a
 * reaped child from being killed or waited for again.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// A safety net against a hung child, not a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);

}  // namespace

size_t Count(const std::string& hay, std::string_view needle) {
  size_t n = 0;
  // Searching again past the whole match keeps counts non-overlapping: "aaaa" with needle "aa"
  // gives 2, not 3.
  for (size_t pos = hay.find(needle); pos != std::string::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

PtyChild::PtyChild(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, unsigned short cols,
                   unsigned short rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << strerror(errno);
    return;
  }
  tcgetattr(master_, &before_);
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // setsid makes a new session with no controlling terminal, so TIOCSCTTY can make the slave its
    // controlling terminal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    close(master_);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    unsetenv("COLORFGBG");
    unsetenv("COLORTERM");
    for (const auto& [name, value] : env) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's slave copy closed, reads on the master fail once the child's side is gone.
  close(slave);
}

PtyChild::~PtyChild() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

bool PtyChild::WaitFor(std::string_view text, size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Count(out_, text) < times) {
    // Gives up past the deadline, or when a read got nothing and the terminal has closed.
    if (std::chrono::steady_clock::now() > deadline || (!readSome(100) && closed_)) {
      return false;
    }
  }
  return true;
}

void PtyChild::Type(std::string_view bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PtyChild::Signal(int sig) {
  kill(pid_, sig);
}

bool PtyChild::WaitStopped() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    // WUNTRACED reports a stop as well as an end; an end is recorded so WaitExit and the
    // destructor do not wait for it again.
    const pid_t got = waitpid(pid_, &st, WUNTRACED | WNOHANG);
    if (got == pid_) {
      if (WIFSTOPPED(st)) {
        return true;
      }
      exited_ = true;
      status_ = st;
      return false;
    }
    // Reading meanwhile keeps the terminal's buffer from filling, which would block the child's
    // writes.
    readSome(20);
  }
  return false;
}

int PtyChild::WaitExit() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      status_ = st;
      break;
    }
    readSome(20);
  }
  // Takes what is left without waiting, until the terminal closes or nothing more is there now.
  while (!closed_ && readSome(0)) {
  }
  // Still -1 when the child did not end before the deadline.
  return status_;
}

termios PtyChild::Now() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtyChild::Resize(unsigned short cols, unsigned short rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtyChild::readSome(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) {
    return false;
  }
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  // Zero or an error, such as EIO once no slave is left, marks the terminal closed.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  out_.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace testsupport
