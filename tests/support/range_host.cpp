/*
 * Answers requests for in-memory blobs with whole contents or byte ranges, and spoils chosen range
 * answers on purpose. start puts answer behind an HttpServer as its handler; put and fault fill
 * the maps that answer looks up by path. answer builds a complete HttpRoute, status included, and
 * the HttpServer only sends it. It holds mu_ throughout, also while calling a fault's `which`, so
 * that function must not call put, fault or bytesSent.
 */
#include "support/range_host.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/format.h"

namespace support {
namespace {

struct Span {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// At most 18 digits, which always fit 64 bits, so stoull cannot overflow; longer numbers count as
// malformed.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 18 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

// "bytes=FIRST-LAST" or "bytes=FIRST-", the last byte held to the content's.
std::optional<Span> askedSpan(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = digits(header.substr(0, dash));
  if (!first) return std::nullopt;
  const std::string_view lastText = header.substr(dash + 1);
  // Avoids the wrap of 0 - 1 for empty content. For 100 bytes, "bytes=90-" and "bytes=90-200" both
  // give 90 to 99, but "bytes=150-" gives 150 to 99, so the caller must check `first` against the
  // size before using the span.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const auto given = digits(lastText);
    if (!given || *given < *first) return std::nullopt;
    last = std::min(last, *given);
  }
  return Span{*first, last};
}

std::string contentRange(Span span, std::size_t size) {
  return base::Sprintf("bytes %d-%d/%d", span.first, span.last, size);
}

}  // namespace

base::Result<std::unique_ptr<RangeHost>> RangeHost::start() {
  std::unique_ptr<RangeHost> host(new RangeHost());
  auto server = HttpServer::start();
  if (!server) return base::fail(server.error());
  host->server_ = std::move(*server);
  host->server_->keepConnections();
  host->server_->handle([raw = host.get()](const HttpRecord& request) { return raw->answer(request); });
  return host;
}

void RangeHost::put(const std::string& path, std::string content) {
  std::lock_guard lock(mu_);
  contents_[path] = std::move(content);
}

// Numbering restarts at 0, so a `which` that accepts only 0 hits the next range request whatever
// came before.
void RangeHost::fault(const std::string& path, RangeFault fault, std::function<bool(int)> which) {
  std::lock_guard lock(mu_);
  faults_[path] = {fault, std::move(which)};
  rangeRequests_[path] = 0;
}

std::int64_t RangeHost::bytesSent() const {
  std::lock_guard lock(mu_);
  return bytesSent_;
}

std::vector<std::string> RangeHost::rangesAsked(const std::string& path) const {
  std::vector<std::string> asked;
  for (const HttpRecord& request : server_->requests()) {
    if (request.path == path) asked.push_back(request.header("Range"));
  }
  return asked;
}

HttpRoute RangeHost::answer(const HttpRecord& request) {
  std::lock_guard lock(mu_);
  const auto found = contents_.find(request.path);
  if (found == contents_.end()) return {.body = "404 page not found\n", .status = 404};
  const std::string& content = found->second;
  const auto span = askedSpan(request.header("Range"), content.size());
  // No Range header and one that askedSpan does not take, such as "bytes=-5" or a list of ranges,
  // both get the whole content. These requests do not advance the numbering.
  if (!span) {
    bytesSent_ += static_cast<std::int64_t>(content.size());
    return {.body = content, .status = 200};
  }
  // Counted with or without a fault, and also when the range turns out to lie beyond the content.
  const int number = rangeRequests_[request.path]++;
  RangeFault fault = RangeFault::None;
  if (const auto scripted = faults_.find(request.path);
      scripted != faults_.end() && (!scripted->second.which || scripted->second.which(number))) {
    fault = scripted->second.fault;
  }
  // Past this point `first` lies inside the content, so slices start in bounds and the body has at
  // least one byte, which WrongBytes and ShortBody rely on.
  if (span->first >= content.size() || fault == RangeFault::Refuse) {
    return {.status = 416, .headers = {{"Content-Range", base::Sprintf("bytes */%d", content.size())}}};
  }
  const auto slice = [&content](Span s) { return content.substr(s.first, s.last - s.first + 1); };
  HttpRoute route{
      .body = slice(*span), .status = 206, .headers = {{"Content-Range", contentRange(*span, content.size())}}};
  switch (fault) {
    case RangeFault::None:
    case RangeFault::Refuse:
      break;
    case RangeFault::IgnoreRanges:
      route = {.body = content, .status = 200};
      break;
    case RangeFault::WrongBytes:
      // Flipping the lowest bit always changes the byte and leaves the length alone, so only a
      // check of the content can notice.
      route.body[route.body.size() / 2] = static_cast<char>(route.body[route.body.size() / 2] ^ 1);
      break;
    case RangeFault::ShortBody:
      // Content-Length is worked out from the shortened body, while Content-Range still names the
      // whole span.
      route.body.pop_back();
      break;
    case RangeFault::OtherBounds: {
      // In 100 bytes, 0-9 becomes 1-10; 90-99 has no room after it and becomes 89-98.
      const Span moved = span->last + 1 < content.size() ? Span{span->first + 1, span->last + 1}
                                                         : Span{span->first - 1, span->last - 1};
      route = {
          .body = slice(moved), .status = 206, .headers = {{"Content-Range", contentRange(moved, content.size())}}};
      break;
    }
    case RangeFault::Multipart:
      route = {.body = "--PARTE\r\nContent-Type: application/octet-stream\r\nContent-Range: " +
                       contentRange(*span, content.size()) + "\r\n\r\n" + slice(*span) + "\r\n--PARTE--\r\n",
               .status = 206,
               .headers = {{"Content-Type", "multipart/byteranges; boundary=PARTE"}}};
      break;
    case RangeFault::CutBody:
      // The body stays whole, so a 10 byte range announces 10 bytes and ends after 5.
      route.cutAfter = route.body.size() / 2;
      break;
    case RangeFault::NotFound:
      route = {.body = "404 page not found\n", .status = 404};
      break;
    case RangeFault::Drip:
      route.drip = kRangeDrip;
      break;
  }
  // Added when the answer is made, before any of it is written, so a client that leaves early does
  // not lower the count.
  bytesSent_ += static_cast<std::int64_t>(route.cutAfter ? *route.cutAfter : route.body.size());
  return route;
}

}  // namespace support
