#include "output/progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/term.h"
#include "base/utf8.h"
#include "output/output.h"

namespace output {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};
constexpr uint64_t kFrameCount = sizeof(kSpinnerFrames) / sizeof(kSpinnerFrames[0]);
constexpr milliseconds kTick{90};
constexpr milliseconds kWaitDelay{180};
constexpr milliseconds kElapsedThreshold{700};

}  // namespace

std::string shortDur(std::chrono::nanoseconds d) {
  if (d < std::chrono::seconds(1)) {
    return fmt::format("{}ms", std::chrono::duration_cast<milliseconds>(d).count());
  }
  // printf's rounding of the exact binary value, so 1.25s prints as printf would print it.
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.1fs", std::chrono::duration<double>(d).count());
  return buf;
}

size_t visibleLen(std::string_view s) {
  size_t n = 0;
  bool inEscape = false;
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = base::DecodeRune(s, pos);
    if (inEscape) {
      inEscape = c != 'm';
    } else if (c == 0x1b) {
      inEscape = true;
    } else {
      ++n;
    }
  }
  return n;
}

Progress::Progress(bool live, ProgressHooks hooks) : live_(live), hooks_(std::move(hooks)) {
  if (!hooks_.now) {
    hooks_.now = [] { return Clock::now(); };
  }
  if (!hooks_.write) {
    // Every write is built here from Styled pieces and the status line's own carriage returns.
    hooks_.write = [](std::string_view bytes) { ErrOut(Styled::Control(bytes)); };
  }
  if (!hooks_.pause) {
    hooks_.pause = [this](milliseconds d) {
      std::unique_lock<std::mutex> lock(stopMu_);
      return stopCv_.wait_for(lock, d, [this] { return stop_; });
    };
  }
}

Progress::~Progress() {
  // An owner unwinding past its indicator must still end the task, or the thread would
  // outlive the object, and must give the line up so later wait labels can draw.
  Fail();
}

void Progress::Stage(const std::string& label) {
  // One hold of mu_ for the whole change: the task must not draw the new label between the
  // blanking and the completed line, or a remnant of it would stay on that line.
  std::lock_guard<std::mutex> lock(mu_);
  if (over_) {
    return;
  }
  std::string prev = std::exchange(label_, label);
  const auto prevStep = std::exchange(step_, hooks_.now());
  if (!prev.empty()) {
    finishLocked(prev, step_ - prevStep);
  }
  if (live_) {
    drawLocked();
  } else {
    hooks_.write((Styled(label) + "…\n").Bytes());
  }
}

void Progress::Stop() {
  std::call_once(ended_, [this] {
    std::string label;
    Clock::time_point step;
    {
      std::lock_guard<std::mutex> lock(mu_);
      label = std::exchange(label_, std::string());
      step = step_;
      over_ = true;
    }
    shutDown();
    if (!label.empty()) {
      std::lock_guard<std::mutex> lock(mu_);
      finishLocked(label, hooks_.now() - step);
    }
  });
}

void Progress::Fail() {
  std::call_once(ended_, [this] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      label_.clear();
      over_ = true;
    }
    shutDown();
  });
}

void Progress::stopWait() {
  // The label stays: a task already past its delay keeps drawing it until it sees stop.
  std::call_once(ended_, [this] { shutDown(); });
}

void Progress::tick() {
  std::lock_guard<std::mutex> lock(mu_);
  ++frame_;
  drawLocked();
}

std::unique_ptr<Progress> NewProgress() {
  const bool live = base::IsTerminal(STDERR_FILENO) && ColorOn && claimLine();
  auto p = std::make_unique<Progress>(live);
  if (live) {
    p->ownsLine_ = true;
    p->start(milliseconds(0));
  }
  return p;
}

std::function<void()> Wait(const std::string& label) {
  if (!base::IsTerminal(STDERR_FILENO) || !ColorOn || !claimLine()) {
    return [] {};
  }
  return Progress::launchWait(label, {}, true);
}

std::function<void()> startWait(const std::string& label, ProgressHooks hooks) {
  return Progress::launchWait(label, std::move(hooks), false);
}

std::function<void()> Progress::launchWait(const std::string& label, ProgressHooks hooks,
                                           bool ownsLine) {
  auto p = std::make_shared<Progress>(true, std::move(hooks));
  p->ownsLine_ = ownsLine;
  p->label_ = label;
  p->step_ = p->hooks_.now();
  p->start(kWaitDelay);
  // Copies of the function share the indicator; the once flag in it makes later calls no-ops.
  return [p] { p->stopWait(); };
}

void Progress::start(milliseconds delay) {
  task_ = std::thread([this, delay] { spin(delay); });
}

void Progress::spin(milliseconds delay) {
  if (delay > milliseconds(0)) {
    if (hooks_.pause(delay)) {
      return;
    }
    draw();
  }
  while (!hooks_.pause(kTick)) {
    tick();
  }
}

void Progress::halt() {
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    stop_ = true;
  }
  stopCv_.notify_all();
  if (task_.joinable()) {
    task_.join();
  }
}

void Progress::shutDown() {
  if (!live_) {
    return;
  }
  // The task is gone before the blanking, so no draw can land after it.
  halt();
  {
    std::lock_guard<std::mutex> lock(mu_);
    clearLocked();
  }
  if (ownsLine_) {
    releaseLine();
  }
}

void Progress::draw() {
  std::lock_guard<std::mutex> lock(mu_);
  drawLocked();
}

void Progress::drawLocked() {
  if (!live_ || label_.empty()) {
    return;
  }
  // A label may name the user's tags: it is made visible like any other text.
  Styled line = Cyan(kSpinnerFrames[frame_ % kFrameCount]) + " " + label_;
  const auto elapsed = hooks_.now() - step_;
  if (elapsed > kElapsedThreshold) {
    line += " " + Dim(shortDur(elapsed));
  }
  const size_t len = visibleLen(line.Bytes());
  // Spaces over whatever a longer earlier line left behind.
  const size_t filler = width_ > len ? width_ - len : 0;
  hooks_.write("\r" + line.Bytes() + std::string(filler, ' '));
  width_ = len;
}

void Progress::clearLocked() {
  const size_t width = std::exchange(width_, 0);
  if (width > 0) {
    hooks_.write("\r" + std::string(width, ' ') + "\r");
  } else {
    hooks_.write("\r");
  }
}

void Progress::finishLocked(const std::string& label, std::chrono::nanoseconds d) {
  if (live_) {
    clearLocked();
  }
  hooks_.write(Format("{} {} {}\n", Green("✓"), label, Dim(shortDur(d))).Bytes());
}

}  // namespace output
