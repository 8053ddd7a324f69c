#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace output {

// Receives the name of each stage a long operation enters.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // Announces that the previous stage (if any) is complete and the named one begins.
  virtual void Stage(const std::string& label) = 0;
};

// What an indicator uses of the world outside it; an empty member takes the real one.
struct ProgressHooks {
  // The clock stages are timed with; steady_clock::now by default.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Receives every write meant for standard error, once per draw, blanking or line; ErrOut by
  // default.
  std::function<void(std::string_view)> write;
  // Blocks the animation task for up to d and says whether the task must end; by default a
  // timed wait that the owner's stop cuts short.
  std::function<bool(std::chrono::milliseconds d)> pause;
};

// A status line on standard error naming the running stage of an operation, with a spinner
// when live and plain lines otherwise; each completed stage leaves a line with its duration.
class Progress : public Reporter {
 public:
  // An indicator that draws in place when live and writes plain lines otherwise. It neither
  // claims the status line nor starts an animation task; tests drive it with tick().
  explicit Progress(bool live, ProgressHooks hooks = {});
  // Ends a task still running and blanks the line, as Fail does; never writes a stage line.
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Completes the running stage with its line and begins the named one. Ignored after Stop or
  // Fail.
  void Stage(const std::string& label) override;
  // Ends the indicator after success: the running stage gets its completed line. Only the
  // first of Stop and Fail acts.
  void Stop();
  // Ends the indicator after failure: the line is blanked and nothing else is written.
  void Fail();

  // One animation step: advances the spinner and redraws. The animation task calls it every
  // tick; nothing is drawn unless live with a stage running.
  void tick();
  // Whether the indicator draws in place rather than writing plain lines.
  bool live() const { return live_; }

 private:
  friend std::unique_ptr<Progress> NewProgress();
  friend std::function<void()> Wait(const std::string& label);
  friend std::function<void()> startWait(const std::string& label, ProgressHooks hooks);

  // A live indicator already showing label, whose task draws only after delay.
  static std::function<void()> launchWait(const std::string& label, ProgressHooks hooks,
                                          bool ownsLine);
  // Starts the animation task; its first draw comes after delay, or after one tick when zero.
  void start(std::chrono::milliseconds delay);
  void spin(std::chrono::milliseconds delay);
  // Closes stop and waits for the task to end; a no-op without a task.
  void halt();
  // Ends the task, blanks the line and gives it up; the shared part of every ending.
  void shutDown();
  // The stop function of a wait label: shutDown once, leaving the label as it is.
  void stopWait();
  void draw();
  void drawLocked();
  void clearLocked();
  void finishLocked(const std::string& label, std::chrono::nanoseconds d);

  const bool live_;
  ProgressHooks hooks_;
  bool ownsLine_ = false;  // the status line was claimed for this indicator

  std::mutex mu_;  // guards the fields below it and is held across every write
  std::string label_;
  std::chrono::steady_clock::time_point step_;
  uint64_t frame_ = 0;
  size_t width_ = 0;
  bool over_ = false;  // Stop or Fail has begun

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stop_ = false;
  std::thread task_;
  std::once_flag ended_;
};

// A new indicator, live when standard error is a terminal, colour is on and the status line
// could be claimed; a live one starts its animation task at once.
std::unique_ptr<Progress> NewProgress();

// Shows label on the status line while a request runs longer than a moment; returns the stop
// function, which blanks the line and releases it. Only its first call acts. A no-op when
// standard error is not a terminal, colour is off or the line is taken.
std::function<void()> Wait(const std::string& label);
// A wait label that draws through hooks regardless of the terminal, without claiming the line.
std::function<void()> startWait(const std::string& label, ProgressHooks hooks);

// The duration as "999ms" below one second (truncated) and "1.3s" (one decimal) from then on.
std::string shortDur(std::chrono::nanoseconds d);
// Number of code points outside colour escapes (ESC through the next "m"); invalid bytes count
// one each.
size_t visibleLen(std::string_view s);

}  // namespace output
