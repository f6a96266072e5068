// One HTTP range request for a piece of a client file, and the checks of its answer: a 206 must
// name exactly the bytes asked for (Content-Range, Content-Length) and be no multipart answer,
// and must bring that many bytes, no more, no fewer. A 200 is the server ignoring ranges: its
// body is the whole file, which the caller may take as it is rather than asking again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "filesync/transfer_stall.h"
#include "sys/http.h"

namespace launcher {

// A partial download cannot go on; the file is to be downloaded whole. The text says why.
struct deltaFallbackError {};
base::Error newDeltaFallbackError(std::string text);

// The bytes [offset, offset + length) of a file of fileSize bytes at url.
struct ByteRange {
  std::string url;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t fileSize = 0;
};

// "bytes=FIRST-LAST", the Range header's value.
std::string rangeHeader(std::int64_t offset, std::int64_t length);

// A 206's Content-Range, "bytes FIRST-LAST/SIZE", read by every range request of the file step.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;             // inclusive
  std::optional<std::int64_t> size;  // none for "*", a size the server does not tell
};

// The value's parts, or none when it is not of that form with FIRST <= LAST.
std::optional<ContentRange> parseContentRange(std::string_view value);

// Whether a 206's Content-Range names the range (an unknown SIZE is taken on trust: every byte
// is still checked).
bool contentRangeMatches(std::string_view value, const ByteRange& range);

struct RangeReceiver {
  // The answer is 200: returns whether to take its body as the whole file. When not, the fetch
  // ends with a deltaFallbackError.
  std::function<bool()> takeWhole;
  // The answer is a 206 that passed its checks; called before its first byte.
  std::function<void()> accepted;
  // The body, in order: from the range's offset, or from the file's start when taken whole.
  std::function<base::Error(std::string_view bytes)> onBytes;
};

enum class RangeAnswer { Range, Whole };

// One GET with the Range header, under the stall rule. Failures: the receiver's own errors as they
// are; a transport failure as the HTTP client gives it (with its UrlError); a stallError; an
// httpStatusError ("HTTP %d") for a status other than 200, 206 or 416; an answerError for a body
// longer than the range, which is the connection's fault; a deltaFallbackError for a 416 and for a
// 206 that does not hold what was asked.
base::Result<RangeAnswer> fetchRange(const base::Context& ctx, sys::HttpClient& client, const ByteRange& range,
                                     const StallLimits& stall, const RangeReceiver& receiver);

}  // namespace launcher
