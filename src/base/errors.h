// Errors are values: an empty Error means success, otherwise it carries a message and may wrap
// the error that caused it. Typed records (the engine's small error structs) ride along in the
// chain and are found with errors::as<T>; sentinel kinds are found with errors::is.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace base {

// Kinds that callers test for anywhere in a chain. The platform layer sets the network ones.
enum class ErrorKind {
  None,
  Canceled,           // the context was cancelled
  DeadlineExceeded,   // the context's deadline passed
  Timeout,            // a network operation timed out
  AddressInUse,       // listening failed because the port is taken
  ConnectionRefused,  // the peer refused the connection
  Closed,             // the socket or pipe was closed by our side, typically to unblock a wait
  ConnectionReset,    // the peer reset the connection
  UnexpectedEof,      // the peer closed the connection before its whole answer
  BadResponse,        // the peer's answer breaks the protocol (an HTTP status line, head or length)
};

class Error {
 public:
  Error() = default;  // success
  explicit Error(std::string message, Error cause = {}, ErrorKind kind = ErrorKind::None);

  // True when this is a failure.
  explicit operator bool() const noexcept { return node_ != nullptr; }

  // The full text; empty on success.
  const std::string& message() const noexcept;
  // The wrapped error; empty when there is none.
  const Error& cause() const noexcept;
  ErrorKind kind() const noexcept;

  // An error that carries a typed record, found later with errors::as<T>.
  template <class T>
  static Error withRecord(T record, std::string message, Error cause = {}) {
    Error err(std::move(message), std::move(cause));
    err.setRecord(std::make_shared<const T>(std::move(record)), typeid(T));
    return err;
  }

  // The record of this link of the chain, when it is of type T.
  template <class T>
  const T* record() const noexcept {
    return hasRecordOf(typeid(T)) ? static_cast<const T*>(recordPtr()) : nullptr;
  }

  // Identity: the same error value, not merely the same text.
  bool sameAs(const Error& other) const noexcept { return node_ == other.node_; }

 private:
  struct Node;
  void setRecord(std::shared_ptr<const void> record, const std::type_info& type);
  bool hasRecordOf(const std::type_info& type) const noexcept;
  const void* recordPtr() const noexcept;

  std::shared_ptr<Node> node_;
};

// A value or the error that prevented it.
template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure from a function that gives a Result.
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

namespace errors {

// A new error with a fixed text.
Error New(std::string message);

// Wraps cause under a new text; the cause's kind and records stay findable.
Error Wrap(std::string message, Error cause);

// The sentinels of cancellation, shared by every context.
const Error& Canceled();          // "context canceled"
const Error& DeadlineExceeded();  // "context deadline exceeded"

// Is any link of the chain of the given kind?
bool is(const Error& err, ErrorKind kind) noexcept;
// Is any link of the chain this very error value?
bool is(const Error& err, const Error& target) noexcept;

// The first record of type T found along the chain, or null.
template <class T>
const T* as(const Error& err) noexcept {
  for (const Error* link = &err; *link; link = &link->cause()) {
    if (const T* found = link->template record<T>()) return found;
  }
  return nullptr;
}

}  // namespace errors
}  // namespace base
