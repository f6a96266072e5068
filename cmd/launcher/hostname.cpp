/*
 * Gives the installation a stable node name by reading it back from the state folder, or by
 * drawing and saving a random one.
 */
#include "hostname.h"

#include <array>
#include <cstdint>

#include "base/files.h"
#include "base/hex.h"
#include "base/strings.h"
#include "sys/crypto.h"
#include "sys/files.h"

namespace launchercmd {

base::Result<std::string> persistedHostname(std::string_view stateDir) {
  const std::string file = base::joinPath(stateDir, "hostname.txt");
  // An unreadable file and a blank one both fall through to a new name.
  if (auto saved = base::readFile(file)) {
    const std::string_view name = base::trimSpace(*saved);
    if (!name.empty()) return std::string(name);
  }
  std::array<std::uint8_t, 3> suffix{};
  if (base::Error err = sys::randomBytes(suffix)) return base::fail(err);
  // Three bytes give six digits: 01 23 45 becomes "tavuro-android-012345".
  std::string name = std::string(kHostnamePrefix) + base::hexEncode(suffix);
  (void)sys::replaceFile(file, name, base::kOwnerOnlyFile);
  return name;
}

}  // namespace launchercmd
