/*
 * Asks for one byte range and vets the answer in stages, so that a receiver is not handed bytes
 * from a wrong place. The head callback settles status and headers before the body starts, the
 * body callback counts bytes as it passes them on, and a last check after the transfer catches a
 * short body. Both callbacks share the answer kind and the running count. Answers that do not fit
 * the range mostly become a deltaFallbackError, which tells the caller to stop using ranges for
 * the file.
 */
#include "filesync/range_fetch.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "filesync/transfer_faults.h"

namespace launcher {
namespace {

// A decimal number of at most 18 digits, nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
  // Eighteen digits stay below 10^18, which fits in 64 signed bits, so the conversion below cannot
  // overflow and its result needs no check. Signs and inner spaces are refused here.
  if (text.empty() || text.size() > 18 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

base::Error newDeltaFallbackError(std::string text) {
  return base::Error::withRecord(deltaFallbackError{}, std::move(text));
}

// Both ends are inclusive: offset 100 and length 50 give "bytes=100-149". The length must be at
// least 1, or the last byte would come before the first.
std::string rangeHeader(std::int64_t offset, std::int64_t length) {
  return base::Sprintf("bytes=%d-%d", offset, offset + length - 1);
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
  value = base::trimSpace(value);
  if (value.size() < 6 || base::toLowerAscii(value.substr(0, 6)) != "bytes ") return std::nullopt;
  value = base::trimSpace(value.substr(6));
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = decimal(value.substr(0, dash));
  const auto last = decimal(value.substr(dash + 1, slash - dash - 1));
  const std::string_view size = value.substr(slash + 1);
  const auto known = decimal(size);
  // An absent number means either "*" or garbage; only the text itself tells them apart.
  if (!first || !last || *first > *last || (!known && size != "*")) return std::nullopt;
  return ContentRange{*first, *last, known};
}

bool contentRangeMatches(std::string_view value, const ByteRange& range) {
  const auto named = parseContentRange(value);
  return named && named->first == range.offset && named->last == range.offset + range.length - 1 &&
         named->size.value_or(range.fileSize) == range.fileSize;
}

base::Result<RangeAnswer> fetchRange(const base::Context& ctx, sys::HttpClient& client, const ByteRange& range,
                                     const StallLimits& stall, const RangeReceiver& receiver) {
  const std::string asked = rangeHeader(range.offset, range.length);
  sys::HttpRequest request{.url = range.url};
  request.headers.emplace_back("Range", asked);
  RangeAnswer answer = RangeAnswer::Range;
  std::int64_t received = 0;
  const auto onHead = [&](const sys::HttpResponseHead& head) -> base::Error {
    if (head.status == 200) {
      if (!receiver.takeWhole()) {
        return newDeltaFallbackError("o servidor respondeu a um pedido de intervalo com o arquivo inteiro (HTTP 200)");
      }
      answer = RangeAnswer::Whole;
      return {};
    }
    if (head.status == 416) {
      return newDeltaFallbackError(base::Sprintf("o servidor recusou o intervalo %s (HTTP 416)", asked));
    }
    if (head.status != 206) return newHttpStatusError(head);
    if (base::toLowerAscii(base::trimSpace(head.header("Content-Type"))).starts_with("multipart/")) {
      return newDeltaFallbackError("o servidor respondeu em várias partes (multipart/byteranges) a um só intervalo");
    }
    const std::string contentRange = head.header("Content-Range");
    if (!contentRangeMatches(contentRange, range)) {
      return newDeltaFallbackError(
          base::Sprintf("o servidor mandou o intervalo %q quando pedimos %s", contentRange, asked));
    }
    const std::string contentLength = head.header("Content-Length");
    // The header may be absent. One that is not a plain number compares as an empty optional,
    // unequal to any length, and is refused too.
    if (!contentLength.empty() && decimal(base::trimSpace(contentLength)) != range.length) {
      return newDeltaFallbackError(
          base::Sprintf("o servidor anunciou %q bytes para um intervalo de %d", contentLength, range.length));
    }
    receiver.accepted();
    return {};
  };
  const auto onBody = [&](std::string_view bytes) -> base::Error {
    // Checked before the bytes are passed on: with 90 of 100 received, a piece of 11 is refused
    // whole. A whole-file answer has no such bound here.
    if (answer == RangeAnswer::Range && static_cast<std::int64_t>(bytes.size()) > range.length - received) {
      return newAnswerError(AnswerFault::AnswerLong,
                            base::Sprintf("o servidor mandou mais bytes que o intervalo %s", asked));
    }
    received += static_cast<std::int64_t>(bytes.size());
    return receiver.onBytes(bytes);
  };
  if (base::Error err = fetchUnlessStalled(ctx, client, request, stall, onHead, onBody)) return base::fail(err);
  // A transfer can end without an error and still be short, for instance when no Content-Length
  // was sent.
  if (answer == RangeAnswer::Range && received < range.length) {
    return base::fail(newDeltaFallbackError(
        base::Sprintf("o intervalo %s veio curto: %d de %d bytes", asked, received, range.length)));
  }
  return answer;
}

}  // namespace launcher
