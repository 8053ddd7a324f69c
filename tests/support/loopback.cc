#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

LoopbackPort::LoopbackPort(bool listen) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    throw std::runtime_error("socket");
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port zero lets the kernel pick, and getsockname reads the pick back. No destructor runs after
  // a throw, so the socket is closed here.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      (listen && ::listen(fd_, 8) != 0) ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind a loopback port");
  }
  port_ = ntohs(addr.sin_port);
}

LoopbackPort::~LoopbackPort() {
  ::close(fd_);
}

}  // namespace testsupport
