#include "cmd/helpers.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/strings.h"
#include "config/config.h"
#include "output/output.h"
#include "output/progress.h"

namespace cmd {
namespace {

// Waits until standard input can be read, in short polls so that an interrupt, which
// cancels ctx, ends the wait. Fails with base::ErrCanceled or the poll's error.
base::Status waitReadable(const base::Context& ctx) {
  for (;;) {
    if (ctx.Cancelled()) {
      return base::ErrCanceled;
    }
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 100);
    if (ready > 0) {
      return base::Ok();
    }
    if (ready < 0 && errno != EINTR) {
      return base::ErrnoError("read standard input", errno);
    }
  }
}

// Reads standard input up to and including a newline, one byte at a time so that nothing
// after the line is taken from the input.
base::Result<std::string> readLine(const base::Context& ctx) {
  std::string line;
  for (;;) {
    KIVO_TRY(waitReadable(ctx));
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return base::ErrnoError("read standard input", errno);
    }
    if (n == 0) {
      return base::ErrEOF;
    }
    line += c;
    if (c == '\n') {
      return line;
    }
  }
}

// Shows the label of each call on the status line while it waits.
class waitLabels final : public client::CallObserver {
 public:
  std::function<void()> CallStarted(const std::string& label) override {
    return output::Wait(label);
  }
};

}  // namespace

base::Result<std::unique_ptr<client::Client>> newClient(bool showWaits) {
  KIVO_ASSIGN_OR_RETURN(auto cfg, config::Load());
  std::shared_ptr<client::CallObserver> observer;
  if (showWaits) {
    observer = std::make_shared<waitLabels>();
  }
  return std::make_unique<client::Client>(std::move(cfg), nullptr, std::move(observer));
}

base::Result<std::string> prompt(const base::Context& ctx, const std::string& label) {
  output::ErrOut(label);
  KIVO_ASSIGN_OR_RETURN(auto line, readLine(ctx));
  return std::string(base::TrimSpace(line));
}

base::Result<std::string> promptSecret(const base::Context& ctx, const std::string& label) {
  output::ErrOut(label);
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    KIVO_ASSIGN_OR_RETURN(auto line, readLine(ctx));
    return std::string(base::TrimSpace(line));
  }
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  auto line = readLine(ctx);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // The user's newline was not echoed.
  output::ErrOut("\n");
  if (!line) {
    return line.error();
  }
  std::string typed = std::move(*line);
  if (!typed.empty() && typed.back() == '\n') {
    typed.pop_back();
  }
  if (!typed.empty() && typed.back() == '\r') {
    typed.pop_back();
  }
  return typed;
}

base::Error usage(const std::string& command, const std::string& forms) {
  return base::Error("usage: kivo " + command + " " + forms);
}

base::Result<std::vector<std::string>> parseFlags(base::FlagSet& fs,
                                                  const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  std::vector<std::string> rest = words;
  for (;;) {
    KIVO_TRY(fs.Parse(rest));
    const auto& left = fs.Args();
    if (left.empty()) {
      return positional;
    }
    positional.push_back(left[0]);
    rest.assign(left.begin() + 1, left.end());
  }
}

base::Result<std::string> readInput(const base::Context& ctx) {
  std::string data;
  char buf[65536];
  for (;;) {
    KIVO_TRY(waitReadable(ctx));
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return base::ErrnoError("read standard input", errno);
    }
    if (n == 0) {
      return data;
    }
    data.append(buf, static_cast<size_t>(n));
  }
}

std::string itoa(int64_t n) {
  return std::to_string(n);
}

}  // namespace cmd
