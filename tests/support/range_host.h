// A static host for the partial download tests, on the loopback HTTP server: serves byte blobs
// by path, answers "Range: bytes=FIRST-LAST" (and "bytes=FIRST-") with 206 and its
// Content-Range, keeps connections, counts the body bytes it sends, and plays the faults of a
// broken host or CDN on the range requests it is told to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/http_server.h"

namespace support {

enum class RangeFault {
  None,
  IgnoreRanges,  // 200 with the whole content, as a server without range support
  WrongBytes,    // the right head, but a byte of the body flipped
  ShortBody,     // a consistent 206 of one byte fewer than asked
  OtherBounds,   // the bytes of the range one further on, and a Content-Range that says so
  Multipart,     // a multipart/byteranges answer
  Refuse,        // 416
  CutBody,       // the connection closed halfway through the body
  NotFound,      // 404
  Drip,          // the right answer, its body a byte every kRangeDrip
};

inline constexpr std::chrono::milliseconds kRangeDrip{20};

class RangeHost {
 public:
  static base::Result<std::unique_ptr<RangeHost>> start();

  void put(const std::string& path, std::string content);
  // Plays `fault` on the range requests for `path` whose number (from 0, in the order they
  // arrive from now on) `which` accepts; every range request when it is empty.
  void fault(const std::string& path, RangeFault fault, std::function<bool(int)> which = {});

  std::string url(std::string_view path) const { return server_->url(path); }
  std::uint16_t port() const { return server_->port(); }
  // Body bytes sent so far, answers of every kind together.
  std::int64_t bytesSent() const;
  // The Range header of every request for `path` so far ("" for none), in order.
  std::vector<std::string> rangesAsked(const std::string& path) const;

 private:
  RangeHost() = default;
  HttpRoute answer(const HttpRecord& request);

  std::unique_ptr<HttpServer> server_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> contents_;  // guarded by mu_
  struct Scripted {
    RangeFault fault = RangeFault::None;
    std::function<bool(int)> which;
  };
  std::map<std::string, Scripted> faults_;    // guarded by mu_
  std::map<std::string, int> rangeRequests_;  // guarded by mu_
  std::int64_t bytesSent_ = 0;                // guarded by mu_
};

}  // namespace support
