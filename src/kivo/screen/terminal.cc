#include "screen/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace screen {
namespace {

// What a signal handler needs to give the terminal back: plain data written before the
// handlers can run and read with async-signal-safe calls only.
struct CrashRestore {
  std::atomic<bool> active{false};
  int in = -1;
  int out = -1;
  termios saved{};
};
CrashRestore crash;

// Signals that end the process at once: the terminal is given back first.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals that end the process when nobody handles them (the program's entry takes SIGINT
// and SIGTERM through the command context; then these handlers never run). Handled only while
// their action is the default one, so that a caller's own handling is left alone.
constexpr int kEndSignals[] = {SIGHUP, SIGQUIT, SIGINT, SIGTERM};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void restoreFromHandler() {
  if (crash.active.exchange(false)) {
    writeAll(crash.out, kLeaveSequence);
    tcsetattr(crash.in, TCSANOW, &crash.saved);
  }
}

// A crash: give the terminal back, then die of the same signal with its default action
// (SA_RESETHAND restored it; the signal is raised again once the handler returns).
void onCrash(int sig) {
  const int saved = errno;
  restoreFromHandler();
  raise(sig);
  errno = saved;
}

constexpr size_t kCrashCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
constexpr size_t kEndCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);
struct sigaction previousCrash[kCrashCount];
struct sigaction previousEnd[kEndCount];
bool endInstalled[kEndCount];
bool crashInstalled = false;

void installCrashHandlers() {
  if (crashInstalled) {
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = onCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < kCrashCount; ++i) {
    sigaction(kCrashSignals[i], &sa, &previousCrash[i]);
  }
  for (size_t i = 0; i < kEndCount; ++i) {
    endInstalled[i] = sigaction(kEndSignals[i], nullptr, &previousEnd[i]) == 0 &&
                      previousEnd[i].sa_handler == SIG_DFL &&
                      sigaction(kEndSignals[i], &sa, nullptr) == 0;
  }
  crashInstalled = true;
}

// Puts back whatever handled these signals before (a sanitizer's, say).
void removeCrashHandlers() {
  if (!crashInstalled) {
    return;
  }
  for (size_t i = 0; i < kCrashCount; ++i) {
    sigaction(kCrashSignals[i], &previousCrash[i], nullptr);
  }
  for (size_t i = 0; i < kEndCount; ++i) {
    if (endInstalled[i]) {
      sigaction(kEndSignals[i], &previousEnd[i], nullptr);
    }
  }
  crashInstalled = false;
}

std::atomic<int> wakeFd{-1};

void wake(char c) {
  const int fd = wakeFd.load();
  if (fd >= 0) {
    const ssize_t n = ::write(fd, &c, 1);
    (void)n;
  }
}

void onWinch(int) {
  const int saved = errno;
  wake(kWakeResize);
  errno = saved;
}

void onCont(int) {
  const int saved = errno;
  wake(kWakeResume);
  errno = saved;
}

// A stop asked from outside (kill -TSTP): give the terminal back before stopping; the loop
// takes it again when SIGCONT arrives.
void onStop(int) {
  const int saved = errno;
  restoreFromHandler();
  raise(SIGSTOP);
  errno = saved;
}

constexpr int kWatched[] = {SIGWINCH, SIGCONT, SIGTSTP};
struct sigaction previousWatched[3];

}  // namespace

void WatchSignals(int fd) {
  wakeFd = fd;
  void (*handlers[])(int) = {onWinch, onCont, onStop};
  for (size_t i = 0; i < 3; ++i) {
    struct sigaction sa {};
    sa.sa_handler = handlers[i];
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(kWatched[i], &sa, &previousWatched[i]);
  }
}

void UnwatchSignals() {
  for (size_t i = 0; i < 3; ++i) {
    sigaction(kWatched[i], &previousWatched[i], nullptr);
  }
  wakeFd = -1;
}

base::Result<std::unique_ptr<Terminal>> Terminal::Open() {
  int in = STDIN_FILENO;
  bool ownIn = false;
  if (!isatty(in)) {
    in = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
      return base::ErrnoError("open /dev/tty", errno);
    }
    ownIn = true;
  }
  const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : in;
  termios saved{};
  if (tcgetattr(in, &saved) != 0) {
    const int err = errno;
    if (ownIn) {
      ::close(in);
    }
    return base::ErrnoError("read terminal settings", err);
  }
  return std::unique_ptr<Terminal>(new Terminal(in, out, ownIn, saved));
}

Terminal::Terminal(int in, int out, bool ownIn, const termios& saved)
    : in_(in), out_(out), ownIn_(ownIn), saved_(saved) {}

Terminal::~Terminal() {
  Leave();
  if (ownIn_) {
    ::close(in_);
  }
}

base::Status Terminal::Enter() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  crash.in = in_;
  crash.out = out_;
  crash.saved = saved_;
  installCrashHandlers();
  crash.active = true;
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) {
    const int err = errno;
    crash.active = false;
    removeCrashHandlers();
    return base::ErrnoError("set terminal to raw mode", err);
  }
  entered_ = true;
  return Write(kEnterSequence);
}

void Terminal::Leave() {
  if (!entered_) {
    return;
  }
  entered_ = false;
  crash.active = false;
  writeAll(out_, kLeaveSequence);
  tcsetattr(in_, TCSANOW, &saved_);
  removeCrashHandlers();
}

Size Terminal::GetSize() const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0 && ioctl(in_, TIOCGWINSZ, &ws) != 0) {
    return {};
  }
  return {ws.ws_col, ws.ws_row};
}

base::Status Terminal::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return base::ErrnoError("write to terminal", errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace screen
