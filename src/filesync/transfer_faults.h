// What went wrong with one file's transfer, as far as the file step can tell, and whether trying
// that file again may help. A fault of the connection or of one answer passes (a reset, a cut
// body, a short, misplaced or overlong answer, a stall, a 5xx); a lasting one does not (a 404, the
// local disk, a certificate, the player quitting).
//
// The file step's own error records come first: the engine finds them in a failure's chain and
// tells the player what to do.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.h"
#include "sys/http.h"

namespace launcher {

// Getting one file failed: "path: err".
struct downloadError {
  std::string path;
  base::Error err;
};
// A finished download did not have the manifest's size and SHA-256.
struct corruptFileError {
  std::string path;
};
// Creating or writing a local file failed (a full disk, a file where a folder should be, ...), so
// the player is told about the disk rather than the internet. Keeps the cause's text.
struct diskError {};

base::Error newDownloadError(std::string path, base::Error err);
base::Error newCorruptFileError(std::string path);
base::Error newDiskError(base::Error err);

// The server's answer does not fit what was asked for.
enum class AnswerFault {
  AnswerShort,      // the body ended before the end of the file
  AnswerLong,       // more bytes than the file has, or than the range asked for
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

// A transfer that moved fewer than `floorBytes` in `window` (transfer_stall.h).
struct stallError {};

base::Error newAnswerError(AnswerFault fault);
// With a text of its own, for a fault of one range.
base::Error newAnswerError(AnswerFault fault, std::string text);
base::Error newHttpStatusError(const sys::HttpResponseHead& head);
base::Error newStallError(std::chrono::milliseconds window, std::int64_t floorBytes);

// Whether a failure of one file's transfer may pass if the file is tried again.
bool isTransientFault(const base::Error& err);

// The wait a failure's server asked for (Retry-After in seconds), if any.
std::optional<std::chrono::seconds> retryAfterOf(const base::Error& err);

}  // namespace launcher
