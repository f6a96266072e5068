/*
 * Answers HTTP/1.1 requests on loopback connections from a table of routes or a handler, and plays
 * scripted faults while doing so. For each connection serve alternates readRequest and respond,
 * carrying surplus bytes from one request to the next, until the client leaves or respond gives
 * false. respond picks the HttpRoute under mu_ and then works on its own copy without the lock, so
 * a slow or stalled answer blocks neither other connections nor changes to the routes. Content
 * gives it the body in pieces, from memory or from a file.
 */
#include "support/http_server.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/format.h"
#include "base/strings.h"

namespace support {

namespace {

// Bounds the bytes held while the end of a head is still being looked for; a body is not measured
// against it.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Clients go by the number, so a status without an entry still gets a usable status line.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads one request: its head up to the empty line, then a body of Content-Length bytes. `data`
// holds what was read beyond the previous request of the connection, and keeps what was read
// beyond this one.
std::optional<HttpRecord> readRequest(sys::TcpConn& conn, std::string& data) {
  char buffer[4096];
  std::size_t headEnd;
  // The search covers all of `data` again after each read, so an empty line split across two reads
  // is found, and a request already left over from the last read needs no read at all.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    auto got = conn.read(buffer);
    if (!got || *got == 0 || data.size() > kMaxHead) return std::nullopt;
    data.append(buffer, *got);
  }
  HttpRecord record;
  std::string_view head(data.data(), headEnd);
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4, which split into path "/a" and query "x=1". Without any space, firstSpace + 1 wraps to 0,
  // the second search finds nothing either, and the request is refused.
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
  record.method = std::string(requestLine.substr(0, firstSpace));
  const std::string_view target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const auto question = target.find('?');
  record.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) record.query = std::string(target.substr(question + 1));
  // `start` stands on the line break before each header line, hence the 2 added to reach its text.
  // With no headers lineEnd is npos and the loop is skipped; a line without a colon is passed
  // over.
  for (std::size_t start = lineEnd; start != std::string_view::npos && start < head.size();) {
    const auto end = head.find("\r\n", start + 2);
    const std::string_view line = head.substr(start + 2, end == std::string_view::npos ? end : end - start - 2);
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      record.headers.emplace_back(base::trimSpace(line.substr(0, colon)), base::trimSpace(line.substr(colon + 1)));
    }
    start = end;
  }
  // A missing header reads as "", which strtoull turns into 0, so such a request has no body.
  // `head` points into `data`, which the appends below may move, so it must not be used after
  // this.
  const std::size_t length = std::strtoull(record.header("Content-Length").c_str(), nullptr, 10);
  while (data.size() < headEnd + 4 + length) {
    auto got = conn.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    data.append(buffer, *got);
  }
  record.body = data.substr(headEnd + 4, length);
  // Drops just this request, its 4 separator bytes included; what a client sent ahead stays for
  // the next call.
  data.erase(0, headEnd + 4 + length);
  return record;
}

// The N of "bytes=N-", when the request asks for that form.
std::optional<std::uint64_t> rangeStart(const HttpRecord& request) {
  const std::string range = request.header("Range");
  // The shortest accepted form is "bytes=5-", 8 characters, of which substr(6, 1) is the digit.
  // "bytes=0-99" does not end in a dash, so the caller serves the whole content for it.
  if (!range.starts_with("bytes=") || !range.ends_with('-') || range.size() < 8) return std::nullopt;
  const std::string digits = range.substr(6, range.size() - 7);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoull(digits);
}

// The bytes [offset, offset + count) of a route's content, handed out chunk by chunk.
class Content {
 public:
  // Keeps a reference, so the route must outlive this object and stay unchanged. A file whose size
  // cannot be read counts as empty, since file_size gives a huge value on error.
  explicit Content(const HttpRoute& route) : route_(route) {
    if (!route.file.empty()) {
      file_.open(route.file, std::ios::binary);
      std::error_code ec;
      size_ = std::filesystem::file_size(route.file, ec);
      if (ec) size_ = 0;
    } else {
      size_ = route.body.size();
    }
  }

  std::uint64_t size() const { return size_; }

  // `offset` must not exceed size(), or substr throws. The result is shorter than `count` at the
  // end of the content, and empty when the file cannot be read, which respond takes as a reason to
  // stop.
  std::string read(std::uint64_t offset, std::size_t count) {
    if (route_.file.empty()) return route_.body.substr(static_cast<std::size_t>(offset), count);
    std::string chunk(count, '\0');
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(chunk.data(), static_cast<std::streamsize>(count));
    chunk.resize(static_cast<std::size_t>(std::max<std::streamsize>(file_.gcount(), 0)));
    return chunk;
  }

 private:
  const HttpRoute& route_;
  std::ifstream file_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::string HttpRecord::header(std::string_view name) const {
  const std::string wanted = base::toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (base::toLowerAscii(key) == wanted) return value;
  }
  return {};
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::start() {
  std::unique_ptr<HttpServer> server(new HttpServer());
  // The raw pointer stays good when the unique_ptr is handed to the caller, because the server
  // itself does not move. serve does not use service_, so it does not matter that this is set
  // afterwards.
  auto service = TcpService::start([raw = server.get()](sys::TcpConn& conn) { raw->serve(conn); });
  if (!service) return base::fail(service.error());
  server->service_ = std::move(*service);
  return server;
}

std::string HttpServer::url(std::string_view path) const { return base::Sprintf("http://127.0.0.1:%d%s", port(), path); }

// Replaces an earlier route for the path; an answer already under way keeps the copy it took.
void HttpServer::route(const std::string& path, HttpRoute route) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(route);
}

void HttpServer::handle(HttpHandler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<HttpRecord> HttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HttpServer::keepConnections() {
  std::lock_guard lock(mu_);
  keepConnections_ = true;
}

void HttpServer::serve(sys::TcpConn& conn) {
  std::string pending;
  for (;;) {
    auto request = readRequest(conn, pending);
    if (!request) return;
    {
      std::lock_guard lock(mu_);
      // Recorded before answering, so a client that has its answer can count on finding the
      // request in requests().
      requests_.push_back(*request);
    }
    if (!respond(conn, *request)) break;
  }
  // Ending only our side and draining lets the answer arrive whole instead of being cut by a
  // reset; a stalled answer waits here until the client leaves or the server stops.
  conn.closeWrite();
  drain(conn);
}

// Settles the route first, then the range, then sends head and body. It gives false after a fault,
// a failed write or when the connection is not to be kept.
bool HttpServer::respond(sys::TcpConn& conn, const HttpRecord& request) {
  HttpRoute route;
  HttpHandler handler;
  bool keep = false;
  {
    std::lock_guard lock(mu_);
    keep = keepConnections_ && base::toLowerAscii(request.header("Connection")) != "close";
    // The match is on the exact path without the query, and a fixed route wins over the handler.
    const auto found = routes_.find(request.path);
    if (found != routes_.end()) {
      route = found->second;
    } else if (handler_) {
      handler = handler_;
    } else {
      route = HttpRoute{.body = "404 page not found\n", .status = 404};
    }
  }
  // Outside the lock, so a slow handler holds up no other connection.
  if (handler) route = handler(request);
  // A scripted fault ends its connection, as a broken server would.
  keep = keep && route.stall == HttpRoute::Stall::None && !route.cutAfter && route.drip.count() == 0;
  if (route.stall == HttpRoute::Stall::BeforeHead) {
    drain(conn);
    return false;
  }

  Content content(route);
  std::uint64_t offset = 0;
  std::uint64_t length = content.size();
  int status = route.status != 0 ? route.status : 200;
  Headers headers = route.headers;
  // Only a route with status 0 has its ranges worked out here. A route with a status of its own,
  // such as those RangeHost makes, goes out unaltered.
  const auto start = route.status == 0 && !route.ignoreRange ? rangeStart(request) : std::nullopt;
  if (start && *start >= content.size()) {
    status = 416;
    length = 0;
    headers.emplace_back("Content-Range", base::Sprintf("bytes */%d", content.size()));
  } else if (start) {
    status = 206;
    offset = *start;
    length = content.size() - offset;
    headers.emplace_back("Content-Range", base::Sprintf("bytes %d-%d/%d", offset, content.size() - 1, content.size()));
  }
  if (status == 304 || request.method == "HEAD") length = 0;

  std::string head = base::Sprintf("HTTP/1.1 %d %s\r\nContent-Length: %d\r\n%s", status, reason(status),
                                   status == 304 ? 0 : length, keep ? "" : "Connection: close\r\n");
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (conn.writeAll(head)) return false;
  if (route.stall == HttpRoute::Stall::AfterHead) {
    drain(conn);
    return false;
  }

  // The head has already announced the full length, so the client can tell a cut: with 1000 bytes
  // and cutAfter 500 it is promised 1000 and gets 500. The min keeps a cutAfter beyond the end
  // from asking for more than there is.
  const std::uint64_t toSend = route.cutAfter ? std::min<std::uint64_t>(*route.cutAfter, length) : length;
  const std::uint64_t piece = route.drip.count() > 0 ? 1 : kChunk;
  // A dripped body goes one byte per round with the wait before each, so 10 bytes at 20 ms take at
  // least 200 ms.
  for (std::uint64_t sent = 0; sent < toSend;) {
    if (route.drip.count() > 0) std::this_thread::sleep_for(route.drip);
    const std::string chunk =
        content.read(offset + sent, static_cast<std::size_t>(std::min<std::uint64_t>(piece, toSend - sent)));
    if (chunk.empty() || conn.writeAll(chunk)) return false;
    sent += chunk.size();
  }
  if (route.stall == HttpRoute::Stall::InBody) {
    drain(conn);
    return false;
  }
  return keep;
}

}  // namespace support
