// Pages numbered lines the way the program's entry does: pager_driver [--no-pager] [LINES]
// Writes "stdio-head" through stdio before paging and "stdio-tail" after, both unflushed, and
// "after-stop" to standard error once the stop function has returned.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pager/pager.h"

namespace {

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      std::exit(3);
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The entry blocks these for its signal watcher; SIGQUIT ignored stands for any disposition
  // the pager must not inherit.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  ::signal(SIGQUIT, SIG_IGN);

  int lines = 3;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-pager") {
      pager::Disable();
    } else {
      lines = std::atoi(argv[i]);
    }
  }

  std::fputs("stdio-head ", stdout);
  pager::StopFunc stop = pager::Start();
  for (int i = 1; i <= lines; ++i) {
    writeAll(1, "line " + std::to_string(i) + "\n");
  }
  std::fputs("stdio-tail", stdout);
  stop();
  stop();
  writeAll(2, "after-stop\n");
  return 0;
}
