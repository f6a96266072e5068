// The client manifest: decoding and validation, with the oracles that every file of a valid
// manifest lands inside the client folder and that its digest is written back in its one form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "filesync/game_folder.h"
#include "fuzz_check.h"
#include "publication/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = base::json::decode<launcher::Manifest>(text);
  if (!manifest || launcher::validateManifest(*manifest)) return 0;
  const std::string folder = "/jogo/cliente";
  for (const auto& file : manifest->Files) {
    FUZZ_CHECK(insideFolder(folder, launcher::manifestTarget(folder, file.Path)));
    // A valid entry's digest is written back as 64 lower-case digits that read as the same digest.
    const std::string hex = file.SHA256.text();
    FUZZ_CHECK(hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_CHECK(launcher::Sha256Hex(hex) == file.SHA256);
  }
  return 0;
}
