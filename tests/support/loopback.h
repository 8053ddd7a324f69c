#pragma once

#include <string>

namespace testsupport {

// A TCP socket bound to a free port of 127.0.0.1, closed on destruction. Not listening, it
// refuses every connection while no other program can take its port; listening, it accepts
// connections (up to its backlog) and never answers them.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listen);
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
