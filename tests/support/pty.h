#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A program on a fresh pseudo-terminal that is its controlling terminal, driven as a user
// would: wait for text to appear, then type. The child is killed on destruction when still
// running.
class PtyChild {
 public:
  // args[0] is the program's path. env: variables set for the child; the colour variables are
  // otherwise cleared and TERM is xterm-256color.
  explicit PtyChild(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}, unsigned short cols = 80,
                    unsigned short rows = 24);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Reads until the output holds text count times; false when it never comes (20 s).
  bool WaitFor(std::string_view text, size_t times = 1);
  // Writes bytes to the terminal, as typed.
  void Type(std::string_view bytes);
  void Signal(int sig);
  // Waits until the child stops (true) or ends (false).
  bool WaitStopped();
  // Waits for the child's end, reading all it wrote; the raw wait status.
  int WaitExit();

  // The terminal's settings now, and before the child ran.
  termios Now() const;
  const termios& Before() const { return before_; }
  // Everything the child wrote to the terminal so far.
  const std::string& Out() const { return out_; }
  void Resize(unsigned short cols, unsigned short rows);

 private:
  // Reads what is there within ms; false when nothing came or the terminal is gone.
  bool readSome(int ms);

  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string out_;
  bool exited_ = false;
  bool closed_ = false;  // the child's side of the terminal is gone
  int status_ = -1;
};

// How often needle occurs in hay, not overlapping.
size_t Count(const std::string& hay, std::string_view needle);

// Same input, output, control and local modes, and the same VMIN and VTIME.
bool SameTerminalSettings(const termios& a, const termios& b);

}  // namespace testsupport
