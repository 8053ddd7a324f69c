#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// Extra data an error can carry (an HTTP status, say); recovered with Error::As.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// An error value: a message, an identity, and optionally a wrapped cause and a detail.
// Copies share the identity, so a sentinel defined once is recognised by Is() wherever
// it travels, also when another error wraps it.
class Error {
 public:
  explicit Error(std::string message);
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail);

  // An error whose message already holds the cause's text, and which remembers the cause.
  static Error Wrap(std::string message, const Error& cause);

  const std::string& Message() const { return node_->message; }

  // True when this error or any error it wraps is the very same value as sentinel.
  bool Is(const Error& sentinel) const;

  // The first detail of type T along the chain of wrapped errors, or null.
  template <typename T>
  const T* As() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (auto* d = dynamic_cast<const T*>(n->detail.get())) {
        return d;
      }
    }
    return nullptr;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const ErrorDetail> detail;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

// An error from a failed system call: "<what>: <strerror(errnum)>"; keeps errnum.
class SystemError : public ErrorDetail {
 public:
  explicit SystemError(int errnum) : errnum_(errnum) {}
  int Errnum() const { return errnum_; }

 private:
  int errnum_;
};

// Makes "<what>: <strerror(errnum)>" with a SystemError detail.
Error ErrnoError(const std::string& what, int errnum);

// True when err carries the system error number errnum (ENOENT, say).
bool IsErrno(const Error& err, int errnum);

// Input ended before what was asked for could be read.
extern const Error ErrEOF;

// The command context was cancelled (an interrupt, or the command ended).
extern const Error ErrCanceled;

// A value of type T, or the Error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  explicit operator bool() const { return v_.index() == 0; }
  bool ok() const { return v_.index() == 0; }

  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Nothing, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)) {}  // NOLINT: implicit by design

  explicit operator bool() const { return !err_.has_value(); }
  bool ok() const { return !err_.has_value(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status Ok() {
  return {};
}

}  // namespace base

// Returns the error of a failed Result from the enclosing function.
#define KIVO_TRY(expr)                       \
  do {                                       \
    if (auto kivo_try_ = (expr); !kivo_try_) \
      return kivo_try_.error();              \
  } while (0)

// Returns the error of a failed Result from the enclosing function, else declares (or assigns)
// lhs with its value: KIVO_ASSIGN_OR_RETURN(auto user, FindUser(db, id)); user is the record.
#define KIVO_ASSIGN_OR_RETURN(lhs, expr) \
  KIVO_ASSIGN_OR_RETURN_IMPL_(KIVO_CONCAT_(kivo_result_, __LINE__), lhs, expr)
#define KIVO_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr) \
  auto result = (expr);                                \
  if (!result) {                                       \
    return result.error();                             \
  }                                                    \
  lhs = std::move(*result)
#define KIVO_CONCAT_(a, b) KIVO_CONCAT_INNER_(a, b)
#define KIVO_CONCAT_INNER_(a, b) a##b
