#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/proc.h"

namespace testsupport {

// A real "kivod serve" on a free loopback port, with its database and log in dir. Killed on
// destruction when still running.
class Kivod {
 public:
  // Starts the server with extra serve flags (such as "--access-ttl", "1s") and waits until
  // it listens; aborts the test's process with a message when it does not come up.
  explicit Kivod(const std::string& dir, const std::vector<std::string>& extra = {});
  ~Kivod();
  Kivod(const Kivod&) = delete;
  Kivod& operator=(const Kivod&) = delete;

  // "http://127.0.0.1:PORT".
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& DB() const { return db_; }
  std::string Log() const;

  // Creates an account through "kivod user add"; aborts when that fails.
  void AddUser(const std::string& name, const std::string& password,
               const std::string& email = "") const;

  // Sends sig and waits for the exit; the exit status (128 + signal when killed).
  int Stop(int sig);

 private:
  std::string dir_;
  std::string db_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = -1;
};

// The kivod binary under test.
std::string KivodBinary();

// Runs the kivod binary with args, the environment changed by env, and input as its standard
// input.
ProcResult RunKivod(const std::vector<std::string>& args,
                    std::map<std::string, std::optional<std::string>> env = {},
                    const std::string& input = "");

}  // namespace testsupport
