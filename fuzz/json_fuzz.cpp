// JSON records with every kind of member: what decodes encodes to a text that decodes to the
// same encoding.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"

namespace {

struct Inner {
  std::string Name;
  std::uint16_t Port = 0;
  static constexpr auto fields() {
    return std::tuple{base::json::field("name", &Inner::Name), base::json::field("port", &Inner::Port)};
  }
};

struct Record {
  std::string Text;
  bool Flag = false;
  std::int64_t Count = 0;
  double Scale = 0;
  std::optional<Inner> One;
  std::vector<Inner> Many;
  std::map<std::string, std::string> Labels;
  static constexpr auto fields() {
    return std::tuple{base::json::field("text", &Record::Text),
                      base::json::field("flag", &Record::Flag),
                      base::json::field("count", &Record::Count),
                      base::json::field("scale", &Record::Scale),
                      base::json::field("one", &Record::One, base::json::omitempty),
                      base::json::field("many", &Record::Many),
                      base::json::field("labels", &Record::Labels)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = base::json::decode<Record>(text);
  if (!record) return 0;
  const std::string encoded = base::json::encode(*record);
  const auto again = base::json::decode<Record>(encoded);
  FUZZ_CHECK(again && base::json::encode(*again) == encoded);
  return 0;
}
