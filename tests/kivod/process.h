#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivodtest {

// The kivod binary under test.
inline std::string KivodBinary() {
  return KIVOD_BINARY;
}

struct RunOptions {
  std::vector<std::string> args;  // the words after the program name
  // Changes to the environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::string input;  // standard input, then end of input
  // Standard input and standard error are a terminal; input is typed once "Password: " shows.
  bool tty = false;
};

struct RunResult {
  int status = -1;  // exit status, 128 + signal when killed
  std::string out;  // standard output
  std::string err;  // standard error (when not a terminal)
  std::string tty;  // what appeared on the terminal
};

// Runs kivod to its end; a run that takes over 20 seconds is killed.
RunResult RunKivod(const RunOptions& opts);

// "kivod serve ..." running in the background, its standard error in a file; killed on
// destruction when still running.
class ServeProcess {
 public:
  ServeProcess(const std::vector<std::string>& args, const std::string& log_path);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The port from port_file once the server has written it; -1 when the server exits first
  // or nothing comes within 10 seconds.
  int WaitForPort(const std::string& port_file);

  // Sends sig and waits for the exit; the exit status (128 + signal when killed).
  int Stop(int sig);

 private:
  pid_t pid_ = -1;
};

}  // namespace kivodtest
