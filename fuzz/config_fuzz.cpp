// The published configuration: decoding, validation, the targets derived from it, and the
// masking of every text that may reach a log, with the oracle that no auth key survives Redact.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "base/json.h"
#include "base/redact.h"
#include "fuzz_check.h"
#include "network/forward.h"
#include "publication/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(!base::containsAuthKey(base::Redact(text)));
  const auto config = base::json::decode<launcher::Config>(text);
  if (!config) {
    FUZZ_CHECK(!base::containsAuthKey(base::Redact(config.error().message())));
    return 0;
  }
  const base::Error invalid = launcher::Validate(*config);
  FUZZ_CHECK(!base::containsAuthKey(base::Redact(base::Sprintf("%v", invalid))));
  const auto targets = launcher::Targets(config->Lintwax.UrlRewrites, config->Lintwax.PortRewrites);
  for (const auto& target : targets) (void)launcher::targetPort(target);
  const std::string encoded = base::json::encode(*config);
  FUZZ_CHECK(!base::containsAuthKey(base::Redact(encoded)));
  return 0;
}
