#pragma once

#include <termios.h>

#include <memory>
#include <string_view>

#include "base/error.h"

// The terminal device in full-screen mode.
namespace screen {

// The terminal's size in columns and lines.
struct Size {
  int width = 0;
  int height = 0;
};

// The terminal the program runs on: standard input when it is a terminal (else /dev/tty) for
// keys, standard output when it is a terminal (else the same device) for frames. Enter puts it
// in raw mode on the alternate screen with the cursor hidden and bracketed paste on; Leave, the
// destructor, a crash signal and a stop signal put it back as it was.
class Terminal {
 public:
  // Finds the terminal and keeps its settings. Fails when there is no terminal to use.
  static base::Result<std::unique_ptr<Terminal>> Open();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the screen (again, after a stop); fails when the settings cannot be changed.
  base::Status Enter();
  // Gives the screen back; does nothing when it is not taken.
  void Leave();

  int InFd() const { return in_; }
  int OutFd() const { return out_; }
  // The current size; nullopt-like {0, 0} when the device does not say.
  Size GetSize() const;
  // Writes all of bytes; fails on a write error.
  base::Status Write(std::string_view bytes) const;

 private:
  Terminal(int in, int out, bool ownIn, const termios& saved);

  int in_;
  int out_;
  bool ownIn_;
  termios saved_;
  bool entered_ = false;
};

// Bytes the signal handlers write to the descriptor given to WatchSignals.
inline constexpr char kWakeResize = 'w';  // SIGWINCH: the window size changed
inline constexpr char kWakeResume = 'c';  // SIGCONT: the process goes on after a stop

// Handles SIGWINCH and SIGCONT by writing one byte to fd, and SIGTSTP by giving the terminal
// back before the process stops. UnwatchSignals puts the former handlers back.
void WatchSignals(int fd);
void UnwatchSignals();

// The bytes that take the screen and give it back.
inline constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
inline constexpr std::string_view kLeaveSequence = "\x1b[?2004l\x1b[?25h\x1b[?1049l";

}  // namespace screen
