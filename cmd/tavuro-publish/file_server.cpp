#include "file_server.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "request_target.h"
#include "sys/regular_file.h"

namespace publish {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kChunk = 64 * 1024;
// Standard streams, the listener and what the runtime keeps open.
constexpr std::size_t kSpareDescriptors = 8;

struct Request {
  std::string line;  // as received, for the log
  std::string method;
  std::string target;
  std::string range;
};

std::optional<Request> readRequest(sys::TcpConn& conn) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return std::nullopt;
    const auto got = conn.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    data.append(buffer, *got);
  }
  const std::string_view head(data.data(), headEnd);
  const auto lineEnd = std::min(head.find("\r\n"), head.size());
  const std::string_view line = head.substr(0, lineEnd);
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  Request request{std::string(line),
                  std::string(line.substr(0, first)),
                  std::string(line.substr(first + 1, second - first - 1)),
                  {}};
  for (std::size_t start = lineEnd; start < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", start + 2), head.size());
    const std::string_view header = head.substr(start + 2, end - start - 2);
    const auto colon = header.find(':');
    if (colon != std::string_view::npos && base::toLowerAscii(base::trimSpace(header.substr(0, colon))) == "range") {
      request.range = std::string(base::trimSpace(header.substr(colon + 1)));
    }
    start = end;
  }
  return request;
}

// The file's real location when it is inside root (root itself has its links resolved); none
// for a missing file or a link that leads out.
std::optional<fs::path> realInside(const fs::path& root, const std::string& file) {
  std::error_code code;
  const fs::path real = fs::canonical(base::fsPath(file), code);
  if (code) return std::nullopt;
  const fs::path relative = real.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return real;
}

std::string headOf(int status, std::string_view reason, std::uint64_t length, std::string_view extra = {}) {
  return base::Sprintf("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n", status, reason, length,
                       extra);
}

}  // namespace

base::Result<std::unique_ptr<FileServer>> FileServer::start(std::string dir, std::string_view host, std::uint16_t port,
                                                            base::LogFunc logf, ServeLimits limits) {
  std::error_code code;
  fs::path root = fs::canonical(base::fsPath(dir), code);
  if (code || !fs::is_directory(root, code)) return base::fail(base::Errorf("não é uma pasta: %s", dir));
  auto listener = sys::TcpListener::listen(host, port);
  if (!listener) return base::fail(listener.error());
  // A connection holds two descriptors while it sends a file. Past the limit an accept fails and
  // waits for one to come back, so the cap keeps the clients in the listener's queue instead.
  if (const auto descriptors = sys::descriptorLimit()) {
    const std::size_t fits = *descriptors > kSpareDescriptors + 2 ? (*descriptors - kSpareDescriptors) / 2 : 1;
    limits.connections = std::min(limits.connections, fits);
  }
  std::unique_ptr<FileServer> server(
      new FileServer(std::move(root), std::move(*listener), std::move(logf), std::move(limits)));
  server->watchdog_ = std::thread([raw = server.get()] { raw->watchLoop(); });
  server->acceptor_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
  return server;
}

FileServer::FileServer(fs::path root, std::unique_ptr<sys::TcpListener> listener, base::LogFunc logf,
                       ServeLimits limits)
    : root_(std::move(root)), logf_(std::move(logf)), limits_(limits), listener_(std::move(listener)) {}

FileServer::~FileServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (Worker& worker : workers_) {
      if (!worker.done) worker.conn->close();
    }
  }
  slotFreed_.notify_all();
  deadlineNearer_.notify_all();
  listener_->close();
  if (acceptor_.joinable()) acceptor_.join();
  if (watchdog_.joinable()) watchdog_.join();
  // No new worker starts once the acceptor is gone.
  for (Worker& worker : workers_) worker.thread.join();
}

void FileServer::acceptLoop() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      slotFreed_.wait(lock, [this] {
        reapFinishedLocked();
        return stopping_ || workers_.size() < limits_.connections;
      });
      if (stopping_) return;
    }
    auto accepted = sys::acceptNext(
        *listener_, [this](const base::Error& err) { logf_(base::Sprintf("accept: %v; tentando de novo", err)); });
    if (!accepted) return;
    std::shared_ptr<sys::TcpConn> conn = std::move(*accepted);
    // A client that takes nothing of its answer for so long gives its place up to the next.
    conn->setWriteTimeout(limits_.stalled);
    std::string refused;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      Worker& worker = workers_.emplace_back();
      worker.conn = conn;
      worker.deadline = Clock::now() + limits_.head;
      try {
        worker.thread = std::thread([this, &worker] { run(worker); });
      } catch (const std::system_error& e) {
        // Out of threads: this client is turned away, the server goes on.
        workers_.pop_back();
        refused = e.what();
      }
    }
    if (!refused.empty()) {
      conn->close();
      logf_(base::Sprintf("conexão recusada: %s", refused));
      continue;
    }
    deadlineNearer_.notify_one();
  }
}

void FileServer::watchLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (Worker& worker : workers_) {
      if (worker.done) continue;
      if (worker.deadline <= now) {
        worker.conn->close();  // its blocked read or write returns and the worker ends
      } else {
        next = std::min(next, worker.deadline);
      }
    }
    if (next == Clock::time_point::max()) {
      deadlineNearer_.wait(lock);
    } else {
      deadlineNearer_.wait_until(lock, next);
    }
  }
}

void FileServer::setDeadline(Worker& worker, Clock::time_point when) {
  bool nearer;
  {
    std::lock_guard lock(mu_);
    nearer = when < worker.deadline;
    worker.deadline = when;
  }
  if (nearer) deadlineNearer_.notify_one();
}

void FileServer::run(Worker& worker) {
  sys::TcpConn& conn = *worker.conn;
  if (serve(worker)) {
    // Ending only our side and draining lets the answer arrive whole instead of cut by a reset;
    // a client that does not close is cut when the stall limit passes.
    setDeadline(worker, Clock::now() + limits_.stalled);
    (void)conn.closeWrite();
    char sink[512];
    for (auto got = conn.read(sink); got && *got > 0; got = conn.read(sink)) {
    }
  }
  conn.close();
  std::shared_ptr<sys::TcpConn> finished;
  {
    std::lock_guard lock(mu_);
    worker.done = true;
    finished = std::move(worker.conn);
  }
  // The descriptor goes back now: the acceptor reaps this worker only between accepts, and while
  // it retries an accept that failed for want of descriptors it would wait for this one forever.
  finished.reset();
  slotFreed_.notify_one();
}

void FileServer::reapFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();  // it has set done and only returns now
    it = workers_.erase(it);
  }
}

// Whether an answer went out whole.
bool FileServer::serve(Worker& worker) {
  sys::TcpConn& conn = *worker.conn;
  const auto request = readRequest(conn);
  if (!request) return false;
  // From here the connection's write timeout bounds the wait for the client.
  setDeadline(worker, Clock::time_point::max());
  const auto answer = [&](int status, std::string_view reason, std::string_view extra = {}) {
    const bool sent = !conn.writeAll(headOf(status, reason, 0, extra));
    logf_(base::Sprintf("%q %d", request->line, status));
    return sent;
  };
  if (request->method != "GET" && request->method != "HEAD") return answer(405, "Method Not Allowed");
  const auto file = FileForTarget(base::pathText(root_), request->target);
  if (!file) return answer(400, "Bad Request");
  std::error_code code;
  if (!fs::exists(base::fsPath(*file), code)) return answer(404, "Not Found");
  const auto real = realInside(root_, *file);
  if (!real) return answer(403, "Forbidden");
  auto opened = sys::RegularFile::open(base::pathText(*real));
  if (!opened) return answer(404, "Not Found");
  sys::RegularFile& in = **opened;
  const std::uint64_t size = in.size();

  std::uint64_t offset = 0;
  int status = 200;
  std::string extra;
  if (const auto start = RangeStart(request->range)) {
    if (*start >= size) {
      return answer(416, "Range Not Satisfiable", base::Sprintf("Content-Range: bytes */%d\r\n", size));
    }
    offset = *start;
    status = 206;
    extra = base::Sprintf("Content-Range: bytes %d-%d/%d\r\n", offset, size - 1, size);
  }
  logf_(base::Sprintf("%q %d", request->line, status));
  if (conn.writeAll(headOf(status, status == 206 ? "Partial Content" : "OK", size - offset, extra))) return false;
  if (request->method == "HEAD") return true;
  std::vector<char> buffer(kChunk);
  while (offset < size) {
    const auto got = in.readAt(offset, std::span(buffer).first(std::min<std::uint64_t>(size - offset, buffer.size())));
    if (!got || *got == 0 || conn.writeAll(std::string_view(buffer.data(), *got))) return false;
    offset += *got;
  }
  return true;
}

}  // namespace publish
