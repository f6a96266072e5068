#include "launcher/manifest_names.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/strings.h"
#include "sys/file_names.h"

namespace launcher {
namespace {

bool isReservedDeviceName(std::string_view segment) {
  // Windows opens the device for these names whatever extension follows; it counts the
  // superscript digits of Latin-1 as digits of COM and LPT.
  static constexpr std::array<std::string_view, 30> kReserved = {
      "con",  "prn",  "aux",  "nul",  "conin$", "conout$",   "com1",      "com2",      "com3",      "com4",
      "com5", "com6", "com7", "com8", "com9",   "com\u00b9", "com\u00b2", "com\u00b3", "lpt1",      "lpt2",
      "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",      "lpt9",      "lpt\u00b9", "lpt\u00b2", "lpt\u00b3"};
  const std::string stem = base::toLowerAscii(segment.substr(0, segment.find('.')));
  return std::ranges::find(kReserved, stem) != kReserved.end();
}

// Names Windows cannot create or silently changes; refused everywhere so a manifest behaves the
// same on every player's machine.
bool windowsUnsafeSegment(std::string_view segment) {
  static constexpr std::string_view kForbidden = ":?*<>|\"";
  if (segment.ends_with('.') || segment.ends_with(' ')) return true;
  const bool badByte = std::ranges::any_of(segment, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return kForbidden.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7f;
  });
  return badByte || isReservedDeviceName(segment);
}

enum class Use { File, Folder };

struct Claim {
  Use use;
  const std::string* owner;  // the entry that claimed the name first
};

}  // namespace

bool windowsUnsafePath(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (windowsUnsafeSegment(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

const std::string* findNameClash(const std::vector<ManifestFile>& files) {
  // Every name an entry takes, as Windows compares names: its folders, which other entries may
  // share, and its file, which nobody may.
  std::map<std::string, Claim> claims;
  const auto claim = [&claims](std::string name, Use use, const std::string& owner) {
    const auto [it, fresh] = claims.try_emplace(std::move(name), Claim{use, &owner});
    return fresh || (use == Use::Folder && it->second.use == Use::Folder);
  };
  for (const ManifestFile& file : files) {
    const std::string upper = sys::upcaseFileName(file.Path);
    bool clear = true;
    for (std::size_t slash = upper.find('/'); clear && slash != std::string::npos; slash = upper.find('/', slash + 1)) {
      clear = claim(upper.substr(0, slash), Use::Folder, file.Path);
    }
    if (!clear || !claim(upper, Use::File, file.Path)) return &file.Path;
  }
  // The part file a download writes must be free as well; the entry in its way is named.
  for (const ManifestFile& file : files) {
    const auto taken = claims.find(sys::upcaseFileName(file.Path + std::string(kPartSuffix)));
    if (taken != claims.end()) return taken->second.owner;
  }
  return nullptr;
}

}  // namespace launcher
