// Lines between the launcher and the router: events it reads and commands it writes. A line
// that decodes must encode to a line that decodes again to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "routerproto/routerproto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto event = routerproto::DecodeEvent(line)) {
    const std::string encoded = routerproto::EncodeLine(*event);
    const auto again = routerproto::DecodeEvent(encoded);
    FUZZ_CHECK(again && routerproto::EncodeLine(*again) == encoded);
  }
  if (const auto command = routerproto::DecodeCommand(line)) {
    const std::string encoded = routerproto::EncodeLine(*command);
    const auto again = routerproto::DecodeCommand(encoded);
    FUZZ_CHECK(again && routerproto::EncodeLine(*again) == encoded);
  }
  return 0;
}
