// JSON records with every kind of member. Decoding, which follows the parser's events, gives what
// the plain reference of json_reference.h gives (values, error texts, unknown keys), also into a
// record that already holds values; read from a stream, it decodes as it does from memory; and what
// decodes encodes to a text that decodes to the same encoding.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "json_reference.h"

namespace {

struct Inner {
  std::string Name;
  std::uint16_t Port = 0;
  std::optional<bool> Action;
  static constexpr auto fields() {
    return std::tuple{base::json::field("name", &Inner::Name), base::json::field("port", &Inner::Port),
                      base::json::field("ação", &Inner::Action)};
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
  std::map<std::string, Inner> Places;
  std::vector<std::vector<int>> Grid;
  static constexpr auto fields() {
    return std::tuple{base::json::field("text", &Record::Text),
                      base::json::field("flag", &Record::Flag),
                      base::json::field("count", &Record::Count),
                      base::json::field("scale", &Record::Scale),
                      base::json::field("one", &Record::One, base::json::omitempty),
                      base::json::field("many", &Record::Many),
                      base::json::field("labels", &Record::Labels),
                      base::json::field("places", &Record::Places),
                      base::json::field("grid", &Record::Grid)};
  }
};

// A record with values before decoding, which absent, null and repeated keys must leave or restore.
Record filled() {
  Record record;
  record.Text = "antes";
  record.Count = 7;
  record.One = Inner{"um", 1, true};
  record.Labels = {{"a", "1"}};
  record.Places = {{"p", Inner{"lugar", 2, std::nullopt}}};
  return record;
}

void sameAsReference(std::string_view text, Record start) {
  const auto tree = reference::parse(text);
  Record decoded = start;
  const base::Error err = base::json::decode(text, decoded);
  if (!tree) {
    FUZZ_CHECK(err && base::errors::as<base::json::SyntaxError>(err) != nullptr);
    FUZZ_CHECK(base::json::unknownKeys<Record>(text).empty());
    return;
  }
  Record expected = start;
  const std::string want = reference::decode(*tree, expected, "");
  FUZZ_CHECK(err.message() == want);
  if (!err) FUZZ_CHECK(base::json::encode(decoded) == base::json::encode(expected));
  std::vector<std::string> unknown;
  reference::unknownKeys<Record>(*tree, "", unknown);
  FUZZ_CHECK(base::json::unknownKeys<Record>(text) == unknown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sameAsReference(text, Record{});
  sameAsReference(text, filled());
  const auto record = base::json::decode<Record>(text);
  // Read from a stream as the parser goes, the text decodes alike, failures placed alike.
  for (const auto end : {base::json::TextEnd::Whole, base::json::TextEnd::MayBeCut}) {
    std::istringstream in{std::string(text)};
    const auto streamed = base::json::decode<Record>(base::Context::background(), in, end);
    FUZZ_CHECK(streamed.has_value() == record.has_value());
    if (!record) FUZZ_CHECK(streamed.error().message() == record.error().message());
    if (record) FUZZ_CHECK(base::json::encode(*streamed) == base::json::encode(*record));
  }
  if (!record) return 0;
  const std::string encoded = base::json::encode(*record);
  const auto again = base::json::decode<Record>(encoded);
  FUZZ_CHECK(again && base::json::encode(*again) == encoded);
  return 0;
}
