#include "screen/loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "output/output.h"
#include "screen/frame.h"
#include "screen/style.h"
#include "screen/terminal.h"

namespace screen {
namespace {

using Steady = std::chrono::steady_clock;

// How long a lone ESC waits for the rest of a sequence before it counts as the esc key.
constexpr int kEscWaitMs = 50;
constexpr char kWakeQuit = 'q';
// The longest wait for a terminal's answer about its background. A terminal that answers the
// position request but not the colour costs only the round trip.
constexpr int kBackgroundWaitMs = 100;

// Events the loop keeps to itself.
struct ResumeMsg {};
struct CancelMsg {};
struct InputEndedMsg {
  base::Error error;
};
struct TaskFailedMsg {
  std::exception_ptr error;
};

// The one queue through which keys, sizes and the results of tasks reach the update thread.
// Shared with tasks that may outlive the loop.
class Queue {
 public:
  void Push(Msg m) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      q_.push_back(std::move(m));
    }
    cv_.notify_one();
  }
  // The next event, or nullopt once the deadline has passed.
  std::optional<Msg> Pop(std::optional<Steady::time_point> deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    auto ready = [&] { return !q_.empty(); };
    if (deadline) {
      if (!cv_.wait_until(lock, *deadline, ready)) {
        return std::nullopt;
      }
    } else {
      cv_.wait(lock, ready);
    }
    Msg m = std::move(q_.front());
    q_.pop_front();
    return m;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> q_;
};

// The threads of background commands. Their context ends with the loop's own context or when
// the loop ends; the destructor then waits for them, so that no task outlives the loop and the
// objects it uses.
class Tasks {
 public:
  explicit Tasks(const base::Context& parent)
      : link_(parent.Token(), Stop{&stop_}), ctx_(stop_.get_token()) {}
  ~Tasks() {
    stop_.request_stop();
    for (Running& r : running_) {
      r.thread.join();
    }
  }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void Start(std::function<Msg(const base::Context&)> fn, std::shared_ptr<Queue> queue) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([ctx = ctx_, queue = std::move(queue), fn = std::move(fn), done] {
      try {
        Msg m = fn(ctx);
        if (m.has_value()) {
          queue->Push(std::move(m));
        }
      } catch (...) {
        queue->Push(TaskFailedMsg{std::current_exception()});
      }
      done->store(true);
    });
    running_.push_back({std::move(t), std::move(done)});
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct Stop {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };

  // Joins the threads that have ended, so that a long session does not collect them.
  void reap() {
    std::erase_if(running_, [](Running& r) {
      if (!r.done->load()) {
        return false;
      }
      r.thread.join();
      return true;
    });
  }

  std::stop_source stop_;
  std::stop_callback<Stop> link_;
  base::Context ctx_;
  std::vector<Running> running_;
};

// Reads the terminal on its own thread and turns bytes into key events; also hears the signal
// handlers through the wake pipe.
void readInput(const Terminal& term, int wakeRead, const std::shared_ptr<Queue>& queue,
               const std::string& early) {
  KeyDecoder decoder;
  for (auto& k : decoder.Feed(early)) {
    queue->Push(std::move(k));
  }
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{term.InFd(), POLLIN, 0}, {wakeRead, POLLIN, 0}};
    const int n = poll(fds, 2, decoder.Pending() ? kEscWaitMs : -1);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      queue->Push(InputEndedMsg{base::ErrnoError("wait for terminal input", errno)});
      return;
    }
    if (n == 0) {
      for (auto& k : decoder.Flush()) {
        queue->Push(std::move(k));
      }
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      char wakes[64];
      const ssize_t got = ::read(wakeRead, wakes, sizeof wakes);
      for (ssize_t i = 0; i < got; ++i) {
        if (wakes[i] == kWakeQuit) {
          return;
        }
        if (wakes[i] == kWakeResize) {
          const Size s = term.GetSize();
          if (s.width > 0 && s.height > 0) {
            queue->Push(WindowSizeMsg{s.width, s.height});
          }
        } else if (wakes[i] == kWakeResume) {
          queue->Push(ResumeMsg{});
        }
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::read(term.InFd(), buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (got <= 0) {
        queue->Push(InputEndedMsg{got == 0 ? base::Error("terminal input ended")
                                           : base::ErrnoError("read terminal", errno)});
        return;
      }
      for (auto& k : decoder.Feed(std::string_view(buf, static_cast<size_t>(got)))) {
        queue->Push(std::move(k));
      }
    }
  }
}

// Asks the terminal whether its background is dark, unless the environment said so, and sets
// what it answers. Returns the bytes read that were no answer (keys typed meanwhile).
std::string queryBackground(const Terminal& term) {
  if (CurrentProfile() == Profile::None || BackgroundDecided()) {
    return {};
  }
  if (!term.Write(kBackgroundQuery)) {
    return {};
  }
  std::string got;
  BackgroundReply reply;
  const auto deadline = Steady::now() + std::chrono::milliseconds(kBackgroundWaitMs);
  while (!reply.done) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) {
      break;
    }
    pollfd p{term.InFd(), POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    char buf[256];
    const ssize_t r = ::read(term.InFd(), buf, sizeof buf);
    if (r <= 0) {
      break;
    }
    got.append(buf, static_cast<size_t>(r));
    reply = ParseBackgroundReply(got);
  }
  reply = ParseBackgroundReply(got);
  if (reply.dark) {
    SetDarkBackground(*reply.dark);
  }
  return reply.rest;
}

// Everything Run sets up, torn down in reverse on every way out of it, exceptions included.
class Session {
 public:
  Session(std::unique_ptr<Terminal> term, std::function<void()> releaseScreen)
      : term_(std::move(term)), releaseScreen_(std::move(releaseScreen)) {}
  ~Session() {
    if (reader_.joinable()) {
      const char q = kWakeQuit;
      const ssize_t n = ::write(wake_[1], &q, 1);
      (void)n;
      reader_.join();
    }
    UnwatchSignals();
    term_->Leave();
    for (int fd : wake_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    releaseScreen_();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  base::Status Start(const std::shared_ptr<Queue>& queue) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      return base::ErrnoError("make wake pipe", errno);
    }
    KIVO_TRY(term_->Enter());
    WatchSignals(wake_[1]);
    reader_ = std::thread(readInput, std::cref(*term_), wake_[0], queue, queryBackground(*term_));
    return base::Ok();
  }

  Terminal& Term() { return *term_; }

 private:
  std::unique_ptr<Terminal> term_;
  std::function<void()> releaseScreen_;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

class Loop {
 public:
  Loop(Model& model, Terminal& term, std::shared_ptr<Queue> queue, Tasks& tasks)
      : model_(model), term_(term), queue_(std::move(queue)), tasks_(tasks) {}

  base::Status Run() {
    const Size s = term_.GetSize();
    if (s.width > 0 && s.height > 0) {
      size_ = s;
    }
    exec(model_.Init());
    if (s.width > 0 && s.height > 0) {
      exec(model_.Update(WindowSizeMsg{s.width, s.height}));
    }
    KIVO_TRY(draw());
    while (!quit_) {
      std::optional<Steady::time_point> deadline;
      if (!timers_.empty()) {
        deadline = timers_.begin()->first;
      }
      std::optional<Msg> msg = queue_->Pop(deadline);
      if (!msg) {
        fireTimers();
      } else {
        KIVO_TRY(handle(*msg));
      }
      if (!quit_) {
        KIVO_TRY(draw());
      }
    }
    return result_;
  }

 private:
  void exec(Cmd cmd) {
    switch (cmd.kind) {
      case Cmd::Kind::None:
        return;
      case Cmd::Kind::Quit:
        quit_ = true;
        return;
      case Cmd::Kind::Batch:
        for (auto& c : cmd.batch) {
          exec(std::move(c));
        }
        return;
      case Cmd::Kind::Tick:
        timers_.emplace(Steady::now() + cmd.delay, std::move(cmd.tick));
        return;
      case Cmd::Kind::Task:
        tasks_.Start(std::move(cmd.task), queue_);
        return;
    }
  }

  void fireTimers() {
    const auto now = Steady::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      auto fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      Msg m = fn(std::chrono::system_clock::now());
      if (m.has_value()) {
        exec(model_.Update(m));
      }
    }
  }

  base::Status handle(const Msg& msg) {
    if (As<CancelMsg>(msg) != nullptr) {
      quit_ = true;
      result_ = base::ErrCanceled;
      return base::Ok();
    }
    if (const auto* ended = As<InputEndedMsg>(msg)) {
      quit_ = true;
      result_ = ended->error;
      return base::Ok();
    }
    if (const auto* failed = As<TaskFailedMsg>(msg)) {
      std::rethrow_exception(failed->error);
    }
    if (As<ResumeMsg>(msg) != nullptr) {
      KIVO_TRY(term_.Enter());
      frame_ = Frame{};
      return base::Ok();
    }
    if (const auto* key = As<Key>(msg);
        key != nullptr && key->type == KeyType::Ctrl && key->text == "z" && !key->alt) {
      suspend();
      return base::Ok();
    }
    if (const auto* ws = As<WindowSizeMsg>(msg)) {
      size_ = Size{ws->width, ws->height};
    }
    exec(model_.Update(msg));
    return base::Ok();
  }

  // ctrl+z: give the terminal back and stop; SIGCONT brings a ResumeMsg that takes it again.
  void suspend() {
    term_.Leave();
    kill(getpid(), SIGSTOP);
  }

  base::Status draw() {
    const FrameUpdate up = RenderFrame(frame_, model_.View(), size_.width, size_.height);
    frame_ = up.next;
    if (up.bytes.empty()) {
      return base::Ok();
    }
    return term_.Write(up.bytes);
  }

  Model& model_;
  Terminal& term_;
  std::shared_ptr<Queue> queue_;
  Tasks& tasks_;
  Size size_{80, 24};
  Frame frame_;
  std::multimap<Steady::time_point, std::function<Msg(std::chrono::system_clock::time_point)>>
      timers_;
  bool quit_ = false;
  base::Status result_;
};

}  // namespace

Cmd Task(std::function<Msg(const base::Context&)> fn) {
  Cmd c;
  c.kind = Cmd::Kind::Task;
  c.task = std::move(fn);
  return c;
}

Cmd Task(std::function<Msg()> fn) {
  return Task([fn = std::move(fn)](const base::Context&) { return fn(); });
}

Cmd Tick(std::chrono::milliseconds delay,
         std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  Cmd c;
  c.kind = Cmd::Kind::Tick;
  c.delay = delay;
  c.tick = std::move(fn);
  return c;
}

Cmd Batch(std::vector<Cmd> cmds) {
  Cmd c;
  c.kind = Cmd::Kind::Batch;
  for (auto& cmd : cmds) {
    if (cmd) {
      c.batch.push_back(std::move(cmd));
    }
  }
  return c;
}

Cmd Quit() {
  Cmd c;
  c.kind = Cmd::Kind::Quit;
  return c;
}

base::Status Run(const base::Context& ctx, Model& model) {
  KIVO_ASSIGN_OR_RETURN(auto term, Terminal::Open());
  auto queue = std::make_shared<Queue>();
  // Destroyed after the session: the terminal is given back before the tasks still running
  // are cancelled and waited for.
  Tasks tasks(ctx);
  Session session(std::move(term), output::TakeScreen());
  KIVO_TRY(session.Start(queue));
  std::stop_callback onCancel(ctx.Token(), [queue] { queue->Push(CancelMsg{}); });
  Loop loop(model, session.Term(), queue, tasks);
  return loop.Run();
}

}  // namespace screen
