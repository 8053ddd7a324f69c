#pragma once

#include <stop_token>

namespace base {

// The command context: handed down every call chain so that long operations (network
// requests, prompts, background tasks) can notice that the run was interrupted.
class Context {
 public:
  Context() = default;  // a context that is never cancelled
  explicit Context(std::stop_token token) : token_(std::move(token)) {}

  bool Cancelled() const { return token_.stop_requested(); }
  const std::stop_token& Token() const { return token_; }

 private:
  std::stop_token token_;
};

}  // namespace base
