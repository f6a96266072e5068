#include "filesync/transfer_faults.h"

#include <charconv>
#include <string>

#include "base/duration.h"
#include "base/format.h"
#include "base/strings.h"

namespace launcher {

base::Error newDownloadError(std::string path, base::Error err) {
  std::string text = base::Sprintf("%s: %v", path, err);
  return base::Error::withRecord(downloadError{std::move(path), err}, std::move(text), err);
}

base::Error newCorruptFileError(std::string path) {
  std::string text = base::Sprintf("arquivo corrompido após o download: %s", path);
  return base::Error::withRecord(corruptFileError{std::move(path)}, std::move(text));
}

base::Error newDiskError(base::Error err) {
  std::string text = err.message();
  return base::Error::withRecord(diskError{}, std::move(text), err);
}

namespace {

const char* answerText(AnswerFault fault) {
  switch (fault) {
    case AnswerFault::AnswerShort:
      return "a resposta do servidor terminou antes do fim do arquivo";
    case AnswerFault::AnswerLong:
      return "o servidor mandou mais bytes do que o arquivo tem";
    case AnswerFault::AnswerMisplaced:
      break;
  }
  return "o servidor mandou um trecho diferente do pedido";
}

// Retry-After in delay-seconds; the date form is rare enough to be passed over.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value) {
  value = base::trimSpace(value);
  long long seconds = 0;
  const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (code != std::errc() || end != value.data() + value.size() || seconds < 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

// 408 and 429 ask the client to come back later, as an overloaded server's 5xx do. A status
// outside the three digits is no HTTP answer at all: a head garbled on the way.
bool statusMayPass(int status) { return status >= 500 || status == 408 || status == 429 || status < 100; }

}  // namespace

base::Error newAnswerError(AnswerFault fault) { return base::Error::withRecord(answerError{fault}, answerText(fault)); }

base::Error newAnswerError(AnswerFault fault, std::string text) {
  return base::Error::withRecord(answerError{fault}, std::move(text));
}

base::Error newHttpStatusError(const sys::HttpResponseHead& head) {
  httpStatusError record{head.status, parseRetryAfter(head.header("Retry-After"))};
  return base::Error::withRecord(record, base::Sprintf("HTTP %d", head.status));
}

base::Error newStallError(std::chrono::milliseconds window, std::int64_t floorBytes) {
  return base::Error::withRecord(stallError{}, base::Sprintf("a transferência quase parou: menos de %d bytes em %s",
                                                             floorBytes, base::formatDuration(window)));
}

bool isTransientFault(const base::Error& err) {
  if (base::errors::is(err, base::ErrorKind::Canceled) || base::errors::is(err, base::ErrorKind::DeadlineExceeded) ||
      base::errors::as<diskError>(err) || base::errors::as<corruptFileError>(err)) {
    return false;
  }
  if (base::errors::as<answerError>(err) || base::errors::as<stallError>(err)) return true;
  if (const auto* status = base::errors::as<httpStatusError>(err)) return statusMayPass(status->status);
  // The connection's own faults: a reset, a cut body, a silence, a garbled head. A certificate
  // that fails stays failing.
  return base::errors::as<sys::UrlError>(err) && !base::errors::as<sys::TlsError>(err);
}

std::optional<std::chrono::seconds> retryAfterOf(const base::Error& err) {
  const auto* status = base::errors::as<httpStatusError>(err);
  return status ? status->retryAfter : std::nullopt;
}

}  // namespace launcher
