// An in-process HTTP/1.1 server on 127.0.0.1 for tests: serves registered byte blobs and files
// (or what a handler works out for any other path), answers "Range: bytes=N-" with 206, and plays
// scripted faults per path (a fixed status, range ignored, stalls, a body cut short or dripped).
// Every answer ends its connection unless the server is told to keep connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "support/tcp_services.h"
#include "sys/net.h"

namespace support {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRoute {
  // InBody: hold after the first `cutAfter` bytes of the body.
  enum class Stall { None, BeforeHead, AfterHead, InBody };

  std::string body{};          // the content, unless `file` is set
  std::filesystem::path file{};  // read at each request, in chunks
  int status = 0;              // 0: 200, or 206/416 for a range; anything else is sent as it is
  bool ignoreRange = false;    // answer a range request with 200 and the whole content
  Stall stall = Stall::None;   // hold the answer until the client leaves or the server stops
  std::optional<std::size_t> cutAfter{};  // close the connection after this many body bytes
  std::chrono::milliseconds drip{0};      // a body sent a byte at a time, this long before each
  Headers headers{};                      // extra response headers (Location, ETag, ...)
};

struct HttpRecord {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", without it
  Headers headers;
  std::string body;

  // The first value of a header (any letter case), "" when missing.
  std::string header(std::string_view name) const;
};

// Works out the answer to a request that no fixed route serves.
using HttpHandler = std::function<HttpRoute(const HttpRecord& request)>;

class HttpServer {
 public:
  // Listens on a port the system picks.
  static base::Result<std::unique_ptr<HttpServer>> start();
  // Stops listening and closes every connection, which ends stalled answers; joins every thread.
  ~HttpServer() = default;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return service_->port(); }
  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;

  void route(const std::string& path, HttpRoute route);
  void serveBlob(const std::string& path, std::string content) { route(path, {.body = std::move(content)}); }
  void serveFile(const std::string& path, std::filesystem::path file) { route(path, {.file = std::move(file)}); }
  // Answers every path without a route; it may run on several connections at once. Without one
  // such paths get 404.
  void handle(HttpHandler handler);

  // Keeps a connection open for the next request after every answer that is not a scripted fault
  // and was not asked to close, as a keep-alive server does.
  void keepConnections();
  // How many connections clients have opened so far.
  int connectionCount() const { return service_->acceptedCount(); }

  // Every request received so far, in order.
  std::vector<HttpRecord> requests() const;

 private:
  HttpServer() = default;
  void serve(sys::TcpConn& conn);
  // Gives whether the connection stays open for another request.
  bool respond(sys::TcpConn& conn, const HttpRecord& request);

  mutable std::mutex mu_;
  std::map<std::string, HttpRoute> routes_;  // guarded by mu_
  HttpHandler handler_;                      // guarded by mu_
  std::vector<HttpRecord> requests_;         // guarded by mu_
  bool keepConnections_ = false;             // guarded by mu_
  std::unique_ptr<TcpService> service_;      // last: stopped first, while the routes still exist
};

}  // namespace support
