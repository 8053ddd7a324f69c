#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How to run a child process for an end-to-end test.
struct ProcOptions {
  std::vector<std::string> args;  // args[0] is the program's path
  // Changes to the test's own environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::string input;         // written to standard input, which is then closed (unless stdin_tty)
  bool stdin_tty = false;    // standard input is the pseudo-terminal; input is typed into it
  bool stdout_tty = false;   // standard output is the pseudo-terminal
  bool stderr_tty = false;   // standard error is the pseudo-terminal
  unsigned short cols = 80;  // size of the pseudo-terminal
  unsigned short rows = 24;
  std::chrono::milliseconds timeout{20000};  // the child is killed after this
};

struct ProcResult {
  int status = -1;  // exit status; 128 + the signal's number when killed by a signal
  bool timed_out = false;
  std::string out;  // standard output, when it was a pipe
  std::string err;  // standard error, when it was a pipe
  std::string tty;  // everything written to the pseudo-terminal, when one was used
};

// Runs the child to its end (or the timeout) and collects what it wrote.
ProcResult Run(const ProcOptions& opts);

// The kivo binary under test.
std::string KivoBinary();

}  // namespace testsupport
