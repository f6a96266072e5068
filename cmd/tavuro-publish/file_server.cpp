#include "file_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/url.h"
#include "launcher/download.h"

namespace publish {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

struct Request {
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
  Request request{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)), {}};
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

// The file a request path names inside dir; none for a path that could leave it or that
// Windows would read as something else (a drive, a device, an alternate stream).
std::optional<std::string> fileFor(const std::string& dir, const std::string& target) {
  const auto url = base::parseRequestUri(target);
  if (!url || !url->path.starts_with('/')) return std::nullopt;
  const std::string& path = url->path;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  const std::string relative = base::cleanSlashPath(path).substr(1);
  if (relative.empty()) return std::nullopt;
  if (launcher::validateManifestPath(relative)) return std::nullopt;
  return launcher::manifestTarget(dir, relative);
}

// N of "bytes=N-"; none for any other form, which is then answered whole.
std::optional<std::uint64_t> rangeStart(std::string_view range) {
  if (!range.starts_with("bytes=") || !range.ends_with('-') || range.size() < 8) return std::nullopt;
  const std::string_view digits = range.substr(6, range.size() - 7);
  if (digits.size() > 18 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(digits));
}

std::string headOf(int status, std::string_view reason, std::uint64_t length, std::string_view extra = {}) {
  return base::Sprintf("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n", status, reason, length,
                       extra);
}

}  // namespace

base::Result<std::unique_ptr<FileServer>> FileServer::start(std::string dir, std::string_view host,
                                                            std::uint16_t port, base::LogFunc logf) {
  std::error_code code;
  if (!fs::is_directory(base::fsPath(dir), code)) return base::fail(base::Errorf("não é uma pasta: %s", dir));
  auto listener = sys::TcpListener::listen(host, port);
  if (!listener) return base::fail(listener.error());
  std::unique_ptr<FileServer> server(new FileServer(std::move(dir), std::move(*listener), std::move(logf)));
  server->acceptor_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
  return server;
}

FileServer::FileServer(std::string dir, std::unique_ptr<sys::TcpListener> listener, base::LogFunc logf)
    : dir_(std::move(dir)), logf_(std::move(logf)), listener_(std::move(listener)) {}

FileServer::~FileServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (Worker& worker : workers_) worker.conn->close();
  }
  listener_->close();
  if (acceptor_.joinable()) acceptor_.join();
  // No new worker starts once the acceptor is gone.
  for (Worker& worker : workers_) worker.thread.join();
}

void FileServer::acceptLoop() {
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;
    std::lock_guard lock(mu_);
    reapFinishedLocked();
    if (stopping_) return;
    std::shared_ptr<sys::TcpConn> conn = std::move(*accepted);
    Worker& worker = workers_.emplace_back();
    worker.conn = conn;
    worker.thread = std::thread([this, conn, &worker] {
      serve(*conn);
      // Ending only our side and draining lets the answer arrive whole instead of cut by a reset.
      (void)conn->closeWrite();
      char sink[512];
      for (auto got = conn->read(sink); got && *got > 0; got = conn->read(sink)) {
      }
      conn->close();
      std::lock_guard done(mu_);
      worker.done = true;
    });
  }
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

void FileServer::serve(sys::TcpConn& conn) {
  const auto request = readRequest(conn);
  if (!request) return;
  const auto answer = [&](int status, std::string_view reason) {
    (void)conn.writeAll(headOf(status, reason, 0));
    logf_(base::Sprintf("%s %s %d", request->method, request->target, status));
  };
  if (request->method != "GET" && request->method != "HEAD") return answer(405, "Method Not Allowed");
  const auto file = fileFor(dir_, request->target);
  if (!file) return answer(400, "Bad Request");
  std::error_code code;
  const fs::path path = base::fsPath(*file);
  const auto size = fs::is_regular_file(path, code) ? fs::file_size(path, code) : 0;
  std::ifstream in(path, std::ios::binary);
  if (code || !fs::is_regular_file(path, code) || !in) return answer(404, "Not Found");

  std::uint64_t offset = 0;
  int status = 200;
  std::string extra;
  if (const auto start = rangeStart(request->range)) {
    if (*start >= size) {
      (void)conn.writeAll(headOf(416, "Range Not Satisfiable", 0, base::Sprintf("Content-Range: bytes */%d\r\n", size)));
      return logf_(base::Sprintf("%s %s 416", request->method, request->target));
    }
    offset = *start;
    status = 206;
    extra = base::Sprintf("Content-Range: bytes %d-%d/%d\r\n", offset, size - 1, size);
  }
  logf_(base::Sprintf("%s %s %d", request->method, request->target, status));
  if (conn.writeAll(headOf(status, status == 206 ? "Partial Content" : "OK", size - offset, extra))) return;
  if (request->method == "HEAD") return;
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> buffer(kChunk);
  for (std::uint64_t left = size - offset; left > 0;) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || conn.writeAll(std::string_view(buffer.data(), got))) return;
    left -= got;
  }
}

}  // namespace publish
