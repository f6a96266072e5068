// What went wrong with one file's transfer, as far as the file step can tell, and whether trying
// that file again may help. A fault of the connection or of one answer passes (a reset, a cut
// body, a short or misplaced answer, a 5xx); a lasting one does not (a 404, a file the server has
// longer than the manifest says, the local disk, a certificate, the player quitting).
#pragma once

#include <chrono>
#include <optional>

#include "base/errors.h"
#include "sys/http.h"

namespace launcher {

// The server's answer does not fit what was asked for.
enum class AnswerFault {
  AnswerShort,      // the body ended before the end of the file
  AnswerLong,       // more bytes than the file has
  AnswerMisplaced,  // a range that does not start where the part file ends, or of a file of another size
};
struct answerError {
  AnswerFault fault = AnswerFault::AnswerShort;
};
// A status the transfer cannot use: "HTTP %d". `retryAfter` is the wait the server asked for.
struct httpStatusError {
  int status = 0;
  std::optional<std::chrono::seconds> retryAfter;
};

base::Error newAnswerError(AnswerFault fault);
base::Error newHttpStatusError(const sys::HttpResponseHead& head);

// The transport's text without the address, which the player's text must not repeat; the whole
// error stays below it, so its kinds and records still tell what kind of fault it was.
base::Error withoutAddress(const base::Error& err);

// Whether a failure of one file's transfer may pass if the file is tried again.
bool isTransientFault(const base::Error& err);

// The wait a failure's server asked for (Retry-After in seconds), if any.
std::optional<std::chrono::seconds> retryAfterOf(const base::Error& err);

}  // namespace launcher
