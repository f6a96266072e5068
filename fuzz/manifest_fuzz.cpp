// The client manifest: decoding and validation, with the oracle that every file of a valid
// manifest lands inside the client folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz_check.h"
#include "launcher/download.h"
#include "launcher/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = base::json::decode<launcher::Manifest>(text);
  if (!manifest || launcher::validateManifest(*manifest)) return 0;
  const std::string folder = "/jogo/cliente";
  for (const auto& file : manifest->Files) FUZZ_CHECK(insideFolder(folder, launcher::manifestTarget(folder, file.Path)));
  return 0;
}
