#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "screen/keys.h"

// The full-screen application loop: one update thread feeds events to a model, draws what it
// shows and runs the commands it returns. An application's own events are plain structs:
//
//   struct pageMsg { Page page; int offset; };
//   Cmd fetch(...) { return Task([=] { return Msg(pageMsg{...}); }); }
//   Cmd Update(const Msg& msg) { if (const auto* p = As<pageMsg>(msg)) { ... } }
namespace screen {

// An event for Update: a screen::Key, a WindowSizeMsg, or any copyable type an application
// defines for its own commands' results. Match with As<T>(msg).
using Msg = std::any;

// The event's value when it holds a T, else null.
template <typename T>
const T* As(const Msg& msg) {
  return std::any_cast<T>(&msg);
}

// The terminal's size, sent at start and whenever the window changes.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// What the loop does after an update. A default Cmd does nothing.
struct Cmd {
  enum class Kind { None, Task, Tick, Batch, Quit };
  Kind kind = Kind::None;
  std::function<Msg(const base::Context&)> task;
  std::chrono::milliseconds delay{0};
  std::function<Msg(std::chrono::system_clock::time_point)> tick;
  std::vector<Cmd> batch;

  explicit operator bool() const { return kind != Kind::None; }
};

// Runs fn on a background thread; its one event comes back to Update. An empty event (a
// default Msg) is dropped. An exception out of fn ends the loop as if Update had thrown it.
// The context fn is given is cancelled when the loop ends, for whatever reason, and the loop
// waits for its tasks before it returns: none is left running behind it.
Cmd Task(std::function<Msg(const base::Context&)> fn);
Cmd Task(std::function<Msg()> fn);
// After delay, the event fn makes from the time is given to Update.
Cmd Tick(std::chrono::milliseconds delay,
         std::function<Msg(std::chrono::system_clock::time_point)> fn);
// Runs all the commands (empty ones are skipped).
Cmd Batch(std::vector<Cmd> cmds);
// Ends the loop once the current update is drawn.
Cmd Quit();

// An application of the loop. All three run on the loop's update thread, one at a time.
class Model {
 public:
  virtual ~Model() = default;
  // The command to run at start.
  virtual Cmd Init() = 0;
  // Takes one event; returns the command to run next.
  virtual Cmd Update(const Msg& msg) = 0;
  // The screen as text, one line per terminal line.
  virtual std::string View() = 0;
};

// Runs model on the terminal until a Quit command, the cancellation of ctx (SIGINT and SIGTERM
// reach it through the context) or a failure of the terminal. ctrl+z stops the process and
// takes the screen again when it is continued. The terminal is given back on every way out:
// also when Update, View or a task throws (the exception then goes on to the caller) and when
// a crash signal ends the process. Fails with base::ErrCanceled when ctx was cancelled, or
// with the terminal's error.
base::Status Run(const base::Context& ctx, Model& model);

}  // namespace screen
