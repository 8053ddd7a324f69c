// Runs a small full-screen application the way the browser runs: screen_driver
// Keys: q or ctrl+c quits, t throws out of Update, v throws out of View, x raises SIGSEGV,
// a throws out of a background task, w starts a task that waits until its context is
// cancelled and then writes "task cancelled". The screen shows "ready", the last key and the size;
// whether the background is dark; "result: <ok or the error>" is written once the loop has ended.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/context.h"
#include "screen/loop.h"
#include "screen/style.h"

namespace {

struct TickMsg {};
struct ShownMsg {
  std::string text;
};

class App : public screen::Model {
 public:
  screen::Cmd Init() override {
    return screen::Batch(
        {screen::Tick(std::chrono::milliseconds(90), [](auto) { return screen::Msg(TickMsg{}); }),
         screen::Task([] { return screen::Msg(ShownMsg{"task done"}); })});
  }

  screen::Cmd Update(const screen::Msg& msg) override {
    if (screen::As<TickMsg>(msg) != nullptr) {
      ++ticks_;
      return screen::Tick(std::chrono::milliseconds(90),
                          [](auto) { return screen::Msg(TickMsg{}); });
    }
    if (const auto* shown = screen::As<ShownMsg>(msg)) {
      task_ = shown->text;
      return {};
    }
    if (const auto* ws = screen::As<screen::WindowSizeMsg>(msg)) {
      width_ = ws->width;
      height_ = ws->height;
      return {};
    }
    if (const auto* key = screen::As<screen::Key>(msg)) {
      last_ = key->Name();
      if (last_ == "q" || last_ == "ctrl+c") {
        return screen::Quit();
      }
      if (last_ == "t") {
        throw std::runtime_error("boom in update");
      }
      if (last_ == "v") {
        throwInView_ = true;
      }
      if (last_ == "x") {
        raise(SIGSEGV);
      }
      if (last_ == "w") {
        return screen::Task([](const base::Context& ctx) -> screen::Msg {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, ctx.Token(), [] { return false; });
          std::fputs("task cancelled\n", stderr);
          return {};
        });
      }
      if (last_ == "a") {
        return screen::Task([]() -> screen::Msg { throw std::runtime_error("boom in task"); });
      }
    }
    return {};
  }

  std::string View() override {
    if (throwInView_) {
      throw std::runtime_error("boom in view");
    }
    return fmt::format("ready {}x{}\nkey [{}]\n{}\nticking{}\n{} background", width_, height_,
                       last_, task_, ticks_ % 2 == 0 ? "" : ".",
                       screen::DarkBackground() ? "dark" : "light");
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int ticks_ = 0;
  bool throwInView_ = false;
  std::string last_;
  std::string task_;
};

void watchInterrupts(std::stop_source cancel) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([cancel, set]() mutable {
    int sig = 0;
    for (;;) {
      if (sigwait(&set, &sig) == 0) {
        cancel.request_stop();
      }
    }
  }).detach();
}

}  // namespace

int main() {
  // As the program's entry does: SIGINT and SIGTERM blocked everywhere, one watcher cancels;
  // with SCREEN_DRIVER_UNWIRED set, they keep their default action instead.
  std::stop_source cancel;
  if (std::getenv("SCREEN_DRIVER_UNWIRED") == nullptr) {
    watchInterrupts(cancel);
  }
  App app;
  try {
    const base::Status st = screen::Run(base::Context(cancel.get_token()), app);
    std::fprintf(stderr, "result: %s\n", st ? "ok" : st.error().Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "caught: %s\n", e.what());
    return 3;
  }
  return 0;
}
