/*
 * Implements errors as a linked chain of shared nodes: copying an Error shares its node, and each
 * node holds its cause. An Error without a node is success and also marks the end of a chain,
 * which is where the searches stop.
 */
#include "base/errors.h"

#include <typeindex>

namespace base {

struct Error::Node {
  std::string message;
  Error cause;
  ErrorKind kind = ErrorKind::None;
  std::shared_ptr<const void> record;
  const std::type_info* recordType = nullptr;
};

Error::Error(std::string message, Error cause, ErrorKind kind)
    : node_(std::make_shared<Node>(Node{std::move(message), std::move(cause), kind, nullptr, nullptr})) {}

const std::string& Error::message() const noexcept {
  // Accessors return references, so success needs an object that outlives the call.
  static const std::string empty;
  return node_ ? node_->message : empty;
}

const Error& Error::cause() const noexcept {
  static const Error none;
  return node_ ? node_->cause : none;
}

ErrorKind Error::kind() const noexcept { return node_ ? node_->kind : ErrorKind::None; }

// Needs a node; withRecord calls it on a freshly built error, before any copy shares that node.
void Error::setRecord(std::shared_ptr<const void> record, const std::type_info& type) {
  node_->record = std::move(record);
  node_->recordType = &type;
}

bool Error::hasRecordOf(const std::type_info& type) const noexcept {
  return node_ && node_->recordType && std::type_index(*node_->recordType) == std::type_index(type);
}

const void* Error::recordPtr() const noexcept { return node_ ? node_->record.get() : nullptr; }

namespace errors {

Error New(std::string message) { return Error(std::move(message)); }

Error Wrap(std::string message, Error cause) { return Error(std::move(message), std::move(cause)); }

const Error& Canceled() {
  // Built once, so all copies share one node and sameAs recognizes them.
  static const Error sentinel("context canceled", {}, ErrorKind::Canceled);
  return sentinel;
}

const Error& DeadlineExceeded() {
  static const Error sentinel("context deadline exceeded", {}, ErrorKind::DeadlineExceeded);
  return sentinel;
}

bool is(const Error& err, ErrorKind kind) noexcept {
  for (const Error* link = &err; *link; link = &link->cause()) {
    if (link->kind() == kind) return true;
  }
  return false;
}

// An empty target matches nothing, as the loop ends before comparing an empty link.
bool is(const Error& err, const Error& target) noexcept {
  for (const Error* link = &err; *link; link = &link->cause()) {
    if (link->sameAs(target)) return true;
  }
  return false;
}

}  // namespace errors
}  // namespace base
