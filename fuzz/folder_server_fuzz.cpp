// The folder server's reading of a request target and a range: a target it accepts names a
// file inside the folder, and a range start it accepts is the number written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "request_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string folder = "/srv/pub";
  if (const auto file = publish::FileForTarget(folder, text)) FUZZ_CHECK(insideFolder(folder, *file));
  if (const auto start = publish::RangeStart(text)) {
    FUZZ_CHECK(text == "bytes=" + std::to_string(*start) + "-" || text.starts_with("bytes=0"));
  }
  return 0;
}
