#include "publication/document_fetch.h"

#include "base/files.h"
#include "base/format.h"
#include "sys/http.h"

namespace launcher {
namespace {

std::string withFreshQuery(const std::string& url) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return url + (url.find('?') == std::string::npos ? "?t=" : "&t=") + std::to_string(now.count());
}

}  // namespace

bool isHTTPSource(std::string_view source) { return source.starts_with("http://") || source.starts_with("https://"); }

base::Result<std::string> fetchDocument(const base::Context& ctx, const std::string& source, const FetchLimits& limits,
                                        Caching caching) {
  if (!isHTTPSource(source)) return base::readFile(source);
  const sys::HttpRequest request{.url = caching == Caching::CachingBypassed ? withFreshQuery(source) : source,
                                 .totalTimeout = limits.timeout};
  auto response = sys::httpGet(ctx, request, limits.maxBytes);
  if (!response) return base::fail(sys::withoutUrl(response.error()));
  if (const int status = response->head.status; status != 200) {
    return base::fail(base::Error::withRecord(documentStatusError{status}, base::Sprintf("HTTP %d", status)));
  }
  return std::move(response->body);
}

}  // namespace launcher
