/*
 * Errors form a chain of shared, immutable nodes: Wrap puts a new message in front of a cause, and
 * Is finds a sentinel by node identity rather than by text.
 */
#include "base/error.h"

#include <cstring>

namespace base {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr})) {}

Error::Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, std::move(detail)})) {}

Error Error::Wrap(std::string message, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), cause.node_, nullptr}));
}

// Matching is by identity, not message: an Error with the same text as ErrEOF does not match it,
// while any wrap of ErrEOF does.
bool Error::Is(const Error& sentinel) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n == sentinel.node_.get()) {
      return true;
    }
  }
  return false;
}

Error ErrnoError(const std::string& what, int errnum) {
  return Error(what + ": " + std::strerror(errnum), std::make_shared<SystemError>(errnum));
}

bool IsErrno(const Error& err, int errnum) {
  const auto* sys = err.As<SystemError>();
  return sys != nullptr && sys->Errnum() == errnum;
}

const Error ErrEOF("unexpected end of input");
const Error ErrCanceled("operation canceled");

}  // namespace base
